#pragma once

#include <string>

namespace vantorel {

// The manual page vantorel(1) in troff, made from the command table: a
// section per command, the global options, the environment, the files,
// the exit status and examples.
std::string manPage(const std::string& version);

}  // namespace vantorel
