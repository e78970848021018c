#pragma once

#include <sys/stat.h>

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

// The mode bits of the file at `path` (permissions with set-id and sticky
// bits); 0 when it cannot be read.
inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace fake
