#pragma once

namespace vantorel {

// "vantorel vX.Y.Z": the version line, the version taken from the build.
extern const char* const kVersionLine;

}  // namespace vantorel
