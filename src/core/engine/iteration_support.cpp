/*
 * Thin wrappers that tie the loop and multithread runs to the batch executor, the source scanners
 * and the engine's ordering. It also holds iteration_elements, which reproduces how Python
 * iterates over a parameter value.
 */
#include "core/engine/iteration_support.h"

#include "core/engine/batch_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/graph_executor.h"
#include "core/engine/run_graph.h"
#include "core/nodes/node_source_scanners.h"
#include "utils/printing.h"

namespace orvane {

QString node_run_source(const RunNode* node) {
    return BatchGraphExecutor::node_source(node);
}

std::optional<QString> function_name_of(const QString& source) {
    return extract_func_name(source);
}

QStringList imports_of(const QString& source) {
    return extract_imports(source);
}

QList<RunNode*> function_nodes_in_order(const QList<RunNode*>& nodes) {
    QList<RunNode*> ordered;
    // topological_sort also returns loops; only function nodes are kept, in the order the sort
    // gives.
    for (RunVertex* item : topological_sort({nodes.begin(), nodes.end()}))
        if (auto* node = node_cast<RunNode>(item))
            ordered << node;
    return ordered;
}

ParamValue iteration_elements(const ParamValue& value) {
    ParamValue elements = ParamValue::array();
    // A list is returned unchanged. The empty array built above is used only by the map, text and
    // falsy branches.
    if (value.is_array())
        return value;
    if (value.is_object()) {
        // A map yields its keys, in the order the value's iterator visits them.
        for (auto it = value.begin(); it != value.end(); ++it)
            elements.push_back(it.key());
        return elements;
    }
    if (value.is_string()) {
        // Splitting is done by code point, so a character outside the basic plane stays one
        // element and is not split into two UTF-16 halves. "ab" gives ["a", "b"].
        for (const uint code_point : QString::fromStdString(value.get<std::string>()).toUcs4())
            elements.push_back(
                QString::fromUcs4(reinterpret_cast<const char32_t*>(&code_point), 1).toStdString());
        return elements;
    }
    // null, false, 0 and 0.0 yield no elements. true throws "'bool' object is not iterable", 2.5
    // throws with 'float', and 5 throws with 'int'.
    const bool falsy = value.is_null() || (value.is_boolean() && !value.get<bool>()) ||
                       (value.is_number() && value.get<double>() == 0);
    if (falsy)
        return elements;
    const char* type = value.is_boolean() ? "bool" : value.is_number_float() ? "float" : "int";
    throw EngineError(QStringLiteral("'%1' object is not iterable").arg(QLatin1String(type)));
}

QString batch_interpreter() {
    // A new batch executor is built on every call, and only its python_exe is read.
    return BatchGraphExecutor().python_exe;
}

QString rule_line(QChar c, int length) {
    return QString(length, c);
}

void print_run_failure(const std::exception& e) {
    colored_print(QStringLiteral("\n运行出错：") + failure_text(e), QStringLiteral("error"));
    colored_print(failure_trace(e), QStringLiteral("error"));
}

} // namespace orvane
