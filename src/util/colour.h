#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// `cell` of a state or status column wrapped in the terminal colour of its
// meaning (red for error, failed, down and alerts; yellow for running and
// idle; green for done, active, up and ok), or unchanged when it means none
// of these.
std::string paintState(const std::string& cell);

// The number of characters of `text` a terminal shows: colour sequences
// take no room.
size_t shownWidth(std::string_view text);

}  // namespace vantorel
