#include "util/columns.h"

#include <algorithm>

#include "util/colour.h"
#include "util/text.h"

namespace vantorel {

namespace {

// One cell of the aligning writer: its text and its width in characters.
struct Cell {
  std::string text;
  size_t width;
};
using Lines = std::vector<std::vector<Cell>>;

// Column alignment as a tab-stop writer does it: a cell that ends in a tab
// belongs to a column whose width is set by the block of adjacent lines that
// have a cell there; the last cell of a line takes no part.
class Aligner {
 public:
  explicit Aligner(Lines lines) : lines_(std::move(lines)) {}

  std::string run() {
    format(0, lines_.size());
    return out_;
  }

 private:
  static constexpr size_t kPadding = 2;

  void writeLines(size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; ++i) {
      const auto& line = lines_[i];
      for (size_t j = 0; j < line.size(); ++j) {
        out_ += line[j].text;
        if (j < widths_.size() && widths_[j] > line[j].width)
          out_.append(widths_[j] - line[j].width, ' ');
      }
      out_ += '\n';
    }
  }

  void format(size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t row = line0; row < line1; ++row) {
      if (column + 1 >= lines_[row].size())
        continue;
      writeLines(line0, row);
      line0 = row;
      size_t width = 0;
      for (; row < line1; ++row) {
        if (column + 1 >= lines_[row].size())
          break;
        width = std::max(width, lines_[row][column].width + kPadding);
      }
      widths_.push_back(width);
      format(line0, row);
      widths_.pop_back();
      line0 = row;
      if (row == line1)
        break;
      --row;  // the loop's increment moves past the line that ended the block
    }
    writeLines(line0, line1);
  }

  Lines lines_;
  std::vector<size_t> widths_;
  std::string out_;
};

}  // namespace

std::string alignTable(const std::vector<std::vector<std::string>>& rows) {
  // Join cells with tabs and rows with newlines, then split again, so that a
  // tab or newline inside a cell acts as it would in the joined text.
  std::string text;
  for (const auto& row : rows) {
    for (size_t j = 0; j < row.size(); ++j)
      text += (j ? "\t" : "") + row[j];
    text += '\n';
  }
  Lines lines;
  std::vector<Cell> line;
  std::string cell;
  for (char c : text) {
    if (c == '\t' || c == '\n') {
      line.push_back({cell, shownWidth(cell)});
      cell.clear();
      if (c == '\n') {
        lines.push_back(std::move(line));
        line.clear();
      }
    } else {
      cell += c;
    }
  }
  return Aligner(std::move(lines)).run();
}

}  // namespace vantorel
