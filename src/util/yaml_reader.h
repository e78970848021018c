#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "util/err.h"

namespace vantorel {

// `text`, one YAML document, as the JSON value it writes: mappings as
// objects (keys are texts, each given once), sequences as arrays, and
// scalars read by YAML 1.2's core schema: a quoted or block scalar, or one
// tagged !!str, is a text; a plain one is null (~, null or nothing), a truth
// value (true, false), a number (decimal, 0x hexadecimal, 0o octal) or else
// a text, so `writeYAML`'s output reads back as the value it was made from.
// A local tag without a value (`k: !name`) is the text "!name". Fails with
// "line N: cause" (N counted from 1) on malformed YAML, a key given twice, a
// key that is not a text, a tag it does not know, a number JSON cannot hold
// (.inf, .nan), more than one document, and nesting deeper than
// kMaxNesting. An empty text is null.
Result<nlohmann::json> readYAML(const std::string& text);

}  // namespace vantorel
