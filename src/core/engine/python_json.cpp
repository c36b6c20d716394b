/*
 * Converts the text to a standard string for read_json, and fills `error` with the reader's
 * message only when decoding fails and a place for it was given.
 */
#include "core/engine/python_json.h"

#include "values/json_reader.h"

namespace orvane {

std::optional<ParamValue> parse_python_json(const QString& text, QString* error) {
    std::string message;
    std::optional<ParamValue> value = read_json(text.toStdString(), &message);
    if (!value && error)
        *error = QString::fromStdString(message);
    return value;
}

} // namespace orvane
