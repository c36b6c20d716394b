#pragma once

#include "core/nodes/param_value.h"

#include <QHash>
#include <QList>
#include <QString>

// The run of a graph holding containers (loops, multithread nodes), step by step as the run plan
// orders it: nodes that run once, one at a time; every container running its element nodes once
// per iteration value and collecting one result per iteration, then its result nodes. A loop's
// iterations normally run all in one child process (batch mode); loops whose nodes wait on
// outside work run one batch per iteration (sequential mode); when batch mode fails, each
// iteration runs node by node (fallback mode).
namespace orvane {

struct PreviewRequest;

class RunLoop;
class RunMultithread;
class RunNode;

inline constexpr int LOOP_SCRIPT_TIMEOUT_SECONDS = 300;
inline constexpr int LOOP_NODE_TIMEOUT_SECONDS = 30;

// Runs a graph holding containers. True when nothing failed. Failures are printed, never
// thrown. `loop_lines` prints the loop run's own head and phase lines.
bool execute_graph_with_loops(const QList<RunNode*>& nodes, const QList<RunLoop*>& loops,
                              const QList<RunMultithread*>& multithread = {},
                              bool loop_lines = true);

// Runs one loop with every function node of the graph; returns the per-iteration results.
ParamValue execute_loop(RunLoop* loop, const QList<RunNode*>& all_nodes);

// Runs one node in the editor (built-in nodes by a local call, custom nodes in their own
// child process), with arguments from the wires whose sources are loops or nodes of `feeding`
// with a result, else from its parameter values. Stores the result and the status; throws the
// node's failure. The seconds the call took go to `seconds`.
ParamValue _execute_node(RunNode* node, const QList<RunNode*>& feeding,
                         const ParamValue& iteration_value = ParamValue(),
                         double* seconds = nullptr);

// Marks the node skipped (with its console line) when a node it depends on failed, or when the
// run stops at its first failure and one happened; true then, and the node must not be called.
bool _skip_when_blocked(RunNode* node, const QString& indent = QStringLiteral("  "));

// Writes the results of the nodes wired into a loop's inputs into its settings.
void _apply_external_inputs(RunLoop* loop);

// The nodes that failed in some iteration of a loop, each with its last failure's message.
using NodeFailures = QHash<RunNode*, QString>;

// The three ways of running a loop's iterations over its run set. Each prints a line for every
// failed iteration and records the failing nodes in `failures`.
ParamValue _execute_loop_batch(RunLoop* loop, const QList<RunNode*>& run_set,
                               const ParamValue& iterator_values, NodeFailures* failures = nullptr);
ParamValue _execute_loop_sequential(RunLoop* loop, const QList<RunNode*>& run_set,
                                    const QList<RunNode*>& iteration_nodes,
                                    const ParamValue& iterator_values,
                                    NodeFailures* failures = nullptr);
ParamValue _execute_single_iteration(const RunLoop* loop, const QList<RunNode*>& run_set,
                                     const QList<RunNode*>& all_nodes,
                                     const ParamValue& iterator_value,
                                     NodeFailures* failures = nullptr);

// The loop script for a run set given in run order, its result block marked with `token`;
// with `previews`, it also makes the previews of the first iterations.
QString _build_loop_script(const RunLoop* loop, const QList<RunNode*>& ordered_nodes,
                           const ParamValue& iterator_values, const QString& token,
                           const PreviewRequest* previews = nullptr);

} // namespace orvane
