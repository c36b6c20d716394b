#pragma once

#include "core/nodes/param_value.h"

#include <QString>
#include <optional>

// Reading the JSON that Python's json.dumps writes: NaN, Infinity and -Infinity are floats,
// integers of any size stay exact, and nothing nested deeper than MAX_VALUE_DEPTH is accepted.
namespace orvane {

// The decoded value, or nullopt with the reader's message in `error`.
std::optional<ParamValue> parse_python_json(const QString& text, QString* error = nullptr);

} // namespace orvane
