// The one file compiled with the places of the built program and of the
// source tree (tests/support/CMakeLists.txt sets them on it alone).
#include "support/runner.h"

namespace fake {

const char* programPath() {
  return VANTOREL_PROGRAM;
}

const std::string& sourceDir() {
  static const std::string dir = VANTOREL_SOURCES;
  return dir;
}

}  // namespace fake
