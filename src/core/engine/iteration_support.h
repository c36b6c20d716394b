#pragma once

#include "core/nodes/param_value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

// Small pieces the loop and multithread runs share: where a node's run source comes from, the
// scanners over it, the run order restricted to function nodes, the elements a container
// iterates over, the interpreter of element runs and the console line of a failure's trace.
namespace orvane {

class RunNode;

// A custom node's own source, else the built-in run source under the node's name, else the
// source its function record carries. Throws EngineError when there is none.
QString node_run_source(const RunNode* node);

// The function a source defines at its left margin, or none.
std::optional<QString> function_name_of(const QString& source);

// The modules a source imports at its left margin.
QStringList imports_of(const QString& source);

// Function nodes in the engine's dependency order (nodes on a cycle of wires are left out).
QList<RunNode*> function_nodes_in_order(const QList<RunNode*>& nodes);

// The elements Python iterates over for a value: a list's items, a map's keys, a text's
// characters; null, false and 0 give none. Throws EngineError for other values, which Python
// cannot iterate either.
ParamValue iteration_elements(const ParamValue& value);

// The interpreter of element runs, checked to exist (throws InterpreterNotFoundError).
QString batch_interpreter();

// "=" or "-" lines of the console.
QString rule_line(QChar c, int length);

// Prints "\n运行出错：{e}" and the failure's trace, both as errors.
void print_run_failure(const std::exception& e);

} // namespace orvane
