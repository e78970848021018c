#pragma once

#include <string>
#include <vector>

namespace vantorel {

// `rows` laid out the way the tool aligns tables: every column but the last
// as wide as its widest cell in characters plus two blanks, a cell that
// holds a tab or a line feed acting as it would in tab-separated text.
std::string alignTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace vantorel
