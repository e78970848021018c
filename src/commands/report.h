#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantorel {

// One JSON output record: member name to text.
using Record = std::map<std::string, std::string>;
// A table: the header row, then the data rows, each as wide as the header.
using Table = std::vector<std::vector<std::string>>;

// Where a command puts what it has to say for one panel (or for none, for
// the registry and raw commands). In text mode tables and messages go out at
// once, shown safely; in JSON mode they become records that the entry
// prints together at the end. The entry makes one report per panel served.
class Report {
 public:
  // `panel` names the records of this report ("" for none); `write`
  // receives the text output as it is made.
  Report(bool jsonOut, std::string panel, std::function<void(const std::string&)> write);

  // Whether --json was given.
  bool json() const { return json_; }

  // Paint the cells of state and status columns (text mode on a terminal).
  void useColour(bool on) { colour_ = on; }

  // Print `rows` as aligned columns, or record each data row with the
  // header's names in lower case.
  void table(const Table& rows);

  // Print or record one result message; nothing in a dry run, where no
  // result came about.
  void done(const std::string& message);

  // As `done`, with `details` beside the message: in JSON mode members of
  // its record, in text mode the line `detailLine` below it.
  void done(const std::string& message, const Record& details, const std::string& detailLine);

  // Print or record one line of a dry run's plan ("would ..."), as `done`
  // prints results.
  void planned(const std::string& message);

  // Append a record of the caller's own shape (JSON mode only).
  void record(const Record& rec);

  // Hand every record from now on to `sink` as it is made instead of
  // keeping it (a command whose records go out as they come).
  void sendRecords(std::function<void(const Record&)> sink) { sink_ = std::move(sink); }

  // Write `text` to standard output as it is.
  void print(const std::string& text);

  // Make the exit status 1 without an error of its own (alert findings).
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

  // The records made so far, handed over and forgotten.
  std::vector<Record> takeRecords();

 private:
  // Keep `rec`, or hand it to the sink.
  void keep(const Record& rec);

  bool json_;
  std::string panel_;
  std::function<void(const std::string&)> write_;
  std::vector<Record> records_;
  std::function<void(const Record&)> sink_;
  bool failed_ = false;
  bool colour_ = false;
};

}  // namespace vantorel
