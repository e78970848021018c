#pragma once

#include <string>

#include "commands/once_run.h"

namespace vantorel {

// The completion script for `shell` (bash, zsh or fish), made from the
// command table; "" for another shell. The scripts ask
// `vantorel completion panels` for the panel names as they complete.
std::string completionScript(const std::string& shell);

// completion bash|zsh|fish prints the script; completion panels prints the
// names of the registry's panels, one a line.
void runCompletion(const OnceRun& run);

}  // namespace vantorel
