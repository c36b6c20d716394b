#pragma once

#include "core/nodes/param_value.h"

#include <QString>
#include <optional>

// Reading the JSON that Python's json.dumps writes. Python writes NaN, Infinity and -Infinity
// for such floats, which strict JSON readers refuse; here they become the float values, so one
// node returning nan does not make a whole result block unreadable.
namespace orvane {

// The decoded value, or nullopt with the reader's message in `error`.
std::optional<ParamValue> parse_python_json(const QString& text, QString* error = nullptr);

} // namespace orvane
