#pragma once

#include "values/json_value.h"

#include <QString>

// Reading sample data and checking regular expressions with Python's own parsers, for the
// editor's helper dialogs. Answers are JSON records; no operation throws, and a missing
// interpreter or an unexpected failure comes back as {"ok": false, "error": text}.
namespace orvane::python {

using Json = orvane::Json;

// Reads `text` as JSON and, when that fails, as a Python literal (ast.literal_eval).
//   Failure: {"ok": false, "error": the literal reader's message}.
//   Success: {"ok": true, "value": the value (tuples and sets as lists, parts without a JSON
//     form as their str() text), "shape": shape}, where a shape is
//     {"type": "dict", "count": n, "entries": [[str(key), shape], ...]} for a dict,
//     {"type": "list", "count": n, "items": [shape of the first `list_limit` elements]} for a
//     list, and {"type": Python type name, "text": str(value)} for anything else.
Json read_sample_data(const QString& text, int list_limit);

// Reads `text` as read_sample_data does and calls `func_name(data, path)` defined by
// `extractor_source` (run in a fresh namespace) on it.
//   {"ok": true, "found": false} when the function returns None;
//   {"ok": true, "found": true, "type": Python type name, "text": text} otherwise, the text
//     being JSON with two spaces of indentation (non-ASCII kept) for a dict or list, and
//     str() for anything else;
//   {"ok": false, "error": text} when the data cannot be read or the function fails.
Json extract_from_sample(const QString& text, const QString& path, const QString& extractor_source,
                         const QString& func_name);

// Compiles a pattern with Python's re module.
//   {"ok": true, "groups": number of capture groups} or {"ok": false, "error": the message}.
Json check_regex(const QString& pattern);

} // namespace orvane::python
