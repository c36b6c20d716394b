#pragma once

#include "core/nodes/param_value.h"

#include <QString>

// The settings of a multithread node: the list it iterates over (as JSON text), how many
// worker threads run at once and in which order the results are handed on.
namespace orvane {

struct MultithreadSettings {
    static inline const QString ORDER_INPUT = QStringLiteral("按输入顺序");
    static inline const QString ORDER_COMPLETION = QStringLiteral("按完成顺序");

    QString input_list = QStringLiteral("[]");
    int thread_count = 4;
    QString return_order = ORDER_INPUT;
    // The most interpreters a run may start at once, whatever thread_count says (0: no limit).
    // Not part of the graph: a run sets it from the program's settings.
    int thread_limit = 0;

    // Checking setters; they never print. A list is stored as its JSON text, a string only when
    // it is valid JSON; anything else stores "[]".
    void set_input_list(const ParamValue& value);
    // Integers (and what converts to one) clamped to at least 1; anything else stores 4.
    void set_thread_count(const ParamValue& value);
    // Completion order when the value says so, else input order.
    void set_return_order(const ParamValue& value);

    // The parsed input list; an empty list when the text does not parse.
    ParamValue parsed_input_list() const;
};

} // namespace orvane
