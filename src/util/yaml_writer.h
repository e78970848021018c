#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantorel {

// `value` as one YAML document, ending with a line feed: objects as block
// mappings in the order of their members, arrays as block sequences (empty
// ones as [] and {}), null as ~. A text is written plain when YAML reads it
// back as that text, as a literal block (|) when it spans lines and ends
// with exactly one line feed, and double-quoted otherwise, so no text reads
// back as a number, a truth value or null.
std::string writeYAML(const nlohmann::json& value);

}  // namespace vantorel
