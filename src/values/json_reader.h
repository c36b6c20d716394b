#pragma once

#include "values/json_value.h"

#include <optional>
#include <string>
#include <string_view>

// Reads JSON text the way Python's json module does, so a value means the same in a graph file,
// an editor and a node result: NaN, Infinity and -Infinity are floats, a float beyond the range
// of a double is inf or -inf, an integer of any size stays exact. It never throws, never
// recurses per nesting level, and refuses values nested deeper than MAX_VALUE_DEPTH.
namespace orvane {

// The value, or nullopt with a message in `error` (Python's wording: what was expected, then
// "line L column C (char N)").
std::optional<Json> read_json(std::string_view text, std::string* error = nullptr);

} // namespace orvane
