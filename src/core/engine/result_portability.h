#pragma once

#include <QString>

// Results travel from a generated script back to the editor as JSON, and Python has values that
// JSON cannot hold as they are: maps with keys that are not text (tuples, numbers, None), sets,
// bytes, complex numbers, decimals, arbitrary objects. Every script hands its results through
// the one Python helper defined here, so that such a value comes back as the text Python shows
// for it (str) instead of failing the block that every other result travels in.
namespace orvane {

// Python definitions (they import what they need under names of their own):
//   _orvane_portable(value) -> the value itself when JSON holds it exactly (lists and tuples,
//       maps with text keys, text, numbers, booleans, None), else _orvane_shown(value).
//   _orvane_shown(value) -> str(value); when even that fails (a __repr__ that raises), a text
//       naming the type and the failure: "<{type} 对象，无法显示：{error}>". Never raises, so a
//       log line or a result cannot fail the node it describes.
//   _orvane_clock() -> seconds of a monotonic clock, for the run time of each node.
QString portable_result_code();

// Only _orvane_shown, for scripts that show results but never send them back (the exported
// script).
QString shown_value_code();

} // namespace orvane
