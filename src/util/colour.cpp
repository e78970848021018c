#include "util/colour.h"

#include <cstring>

#include "util/text.h"

namespace vantorel {

namespace {

const char* const kRed = "\x1b[31m";
const char* const kYellow = "\x1b[33m";
const char* const kGreen = "\x1b[32m";
const char* const kReset = "\x1b[0m";

// The colour of a state word, nullptr for none. The first word decides, so
// that "down: no answer" is red like "down".
const char* colourOf(const std::string& cell) {
  std::string word = lower(cell.substr(0, cell.find_first_of(" :")));
  for (const char* red : {"error", "failed", "down", "alert", "unhealthy", "dead"})
    if (word == red)
      return kRed;
  for (const char* yellow : {"running", "idle", "pending", "queued", "restarting"})
    if (word == yellow)
      return kYellow;
  for (const char* green : {"done", "active", "up", "ok", "healthy"})
    if (word == green)
      return kGreen;
  return nullptr;
}

}  // namespace

std::string paintState(const std::string& cell) {
  const char* colour = colourOf(cell);
  return colour ? colour + cell + kReset : cell;
}

size_t shownWidth(std::string_view text) {
  // Only our own colour sequences can be here: cells from peers have their
  // control characters made visible before they are painted.
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find('m', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    plain += text[i];
  }
  return charCount(plain);
}

}  // namespace vantorel
