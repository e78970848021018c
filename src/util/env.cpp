/*
 * Reads environment variables as text or as whole numbers within bounds, with an unset variable
 * treated like an empty one.
 */
#include "util/env.h"

#include <cstdlib>

#include "util/text.h"

namespace vantorel {

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int64_t envNumber(const char* name, int64_t fallback, int64_t least, int64_t most) {
  int64_t number;
  if (parseInt64(envText(name), number) && number >= least && number <= most)
    return number;
  return fallback;
}

}  // namespace vantorel
