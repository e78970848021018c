#pragma once

#include <string>

#include "util/err.h"

namespace vantorel {

// Secrets read from standard input instead of the command line, where
// other users of the machine could see them in the process list.

// One line of standard input without its line end ("\n", "\r\n" or a lone
// "\r" at its end). Fails when standard input ends before any byte came.
Result<std::string> readSecretLine();

// Ask for a secret on the terminal: `prompt` on standard error, the answer
// read from standard input with echo off (the terminal shows only the line
// end). Fails as `readSecretLine`.
Result<std::string> promptSecret(const std::string& prompt);

}  // namespace vantorel
