#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantorel {

// Readers that turn decoded panel answers into cells and numbers. A missing
// member reads as null, and null as the absent value.

// The cell text of `value`: "" for null, numbers in plain digits (never an
// exponent), texts unchanged, anything else in its default text form.
std::string str(const nlohmann::json& value);

// `value` as a number: numbers themselves; texts trimmed, one trailing "%"
// dropped, then read as a decimal number (0 when that fails); anything else 0.
double num(const nlohmann::json& value);

// Whether `num` finds a number in `value` rather than giving 0 for want of one.
bool readsAsNumber(const nlohmann::json& value);

// Texts unchanged; anything else as compact JSON, null as "null".
std::string compact(const nlohmann::json& value);

// The object elements of `value` when it is an array, in order; otherwise an
// empty list.
std::vector<nlohmann::json> list(const nlohmann::json& value);

// Member `key` of `object`, or null when `object` is not an object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, const std::string& key);

// Sort `objects` by `str` of member `key`, greatest text first; objects with
// equal keys keep their order.
void newestFirst(std::vector<nlohmann::json>& objects, const std::string& key);

}  // namespace vantorel
