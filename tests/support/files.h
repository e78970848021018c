#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace fake {

// The whole content of the file at `path`, byte for byte; "" when it cannot
// be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace fake
