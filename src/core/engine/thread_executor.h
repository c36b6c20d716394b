#pragma once

#include "core/engine/iteration_scripts.h"
#include "core/engine/stop_token.h"
#include "core/nodes/param_value.h"

#include <QList>
#include <QMutex>
#include <QString>

// The multithread run: the chain of nodes behind a multithread node's iteration port runs once
// per element of its input list, one child process per element, from a pool of worker threads;
// the per-element results become the node's aggregated result, in input or completion order,
// and the nodes behind its aggregated-result port then run once with that list.
namespace orvane {

struct ChildResult;
class RunMultithread;
class RunNode;
struct ContainerPlan;

inline constexpr int THREAD_SCRIPT_TIMEOUT_SECONDS = 300;

// Runs one multithread node with every function node of the canvas; returns the per-element
// results in their final order. Blocks the calling thread until every element has finished.
ParamValue execute_multithreaded_node(RunMultithread* item, const QList<RunNode*>& all_nodes);
// The same for a multithread node whose element and result nodes the run plan gave.
ParamValue execute_planned_multithread(RunMultithread* item, const QList<RunNode*>& all_nodes,
                                       const ContainerPlan& plan);

// The one console lock of the process: a message printed under it is never interleaved with
// another one printed under it.
QMutex& console_lock();

// Prints one console message while holding the console lock. Any thread.
void _safe_print(const QString& text, const QString& type = QStringLiteral("info"));

// The element scripts of a multithread node, one per element of `items`, in input order, for
// the iteration nodes given in run order; their result blocks are marked with `token`.
QStringList _build_thread_scripts(const RunMultithread* item, const QList<RunNode*>& ordered_nodes,
                                  const ParamValue& items, const QString& token);

// What one element's script gave back: its result and the failures of its nodes, each
// {node: "node_{K}", error}.
struct ElementResult {
    ParamValue result;
    ParamValue errors = ParamValue::array();
    ParamValue times = ParamValue::object(); // seconds per "node_{K}"
};

// Runs one element script in the interpreter (worker thread); returns what the element gave
// back or throws EngineError. The script file is removed in every case.
ElementResult _run_script(const QString& python_exe, const QString& script, const QString& token,
                          int timeout_seconds = THREAD_SCRIPT_TIMEOUT_SECONDS,
                          const StopToken* stop = nullptr);

// What one element's interpreter run gave back, read as _run_script reads it; throws EngineError
// (RunStopped when it was stopped).
ElementResult _element_result(const ChildResult& child, const QString& token, int timeout_seconds);

// Runs the nodes fed by the aggregated-result port once, with the aggregated list.
void _execute_thread_result_nodes(RunMultithread* item, const QList<RunNode*>& result_nodes,
                                  const QList<RunNode*>& all_nodes);

} // namespace orvane
