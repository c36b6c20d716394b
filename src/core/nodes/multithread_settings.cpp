/*
 * Implements the multithread setters, which silently replace unusable input with defaults instead
 * of warning, and parses the stored list text back into a value.
 */
#include "core/nodes/multithread_settings.h"

#include "core/nodes/container_values.h"

#include <algorithm>
#include <limits>

namespace orvane {

void MultithreadSettings::set_input_list(const ParamValue& value) {
    if (value.is_array()) {
        input_list = json_text(value);
    } else if (value.is_string() &&
               parse_json_text(QString::fromStdString(value.get<std::string>()))) {
        input_list = QString::fromStdString(value.get<std::string>());
    } else {
        input_list = QStringLiteral("[]");
    }
}

void MultithreadSettings::set_thread_count(const ParamValue& value) {
    const std::optional<qint64> converted = container_int(value);
    if (!converted) {
        thread_count = 4;
        return;
    }
    // No upper limit beyond what the field holds.
    thread_count = int(std::clamp<qint64>(*converted, 1, std::numeric_limits<int>::max()));
}

void MultithreadSettings::set_return_order(const ParamValue& value) {
    // Anything other than exactly the completion string, including null or other text, falls back
    // to input order.
    const bool completion =
        value.is_string() && QString::fromStdString(value.get<std::string>()) == ORDER_COMPLETION;
    return_order = completion ? ORDER_COMPLETION : ORDER_INPUT;
}

ParamValue MultithreadSettings::parsed_input_list() const {
    std::optional<ParamValue> parsed = parse_json_text(input_list);
    return parsed ? std::move(*parsed) : ParamValue::array();
}

} // namespace orvane
