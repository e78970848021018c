#pragma once

namespace vantorel {

// "vantorel vX.Y.Z": the version line, the version taken from the build.
extern const char* const kVersionLine;

// The usage text, printed for no command or an unknown one.
extern const char* const kUsage;

}  // namespace vantorel
