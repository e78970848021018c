/*
 * Joins string literals at compile time, so the build must define VANTOREL_VERSION as a quoted
 * string.
 */
#include "app/usage.h"

namespace vantorel {

const char* const kVersionLine = "vantorel v" VANTOREL_VERSION;

}  // namespace vantorel
