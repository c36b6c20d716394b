#pragma once

#include "core/engine/batch_executor.h"
#include "core/engine/graph_snapshot.h"
#include "core/engine/run_observer.h"
#include "core/engine/stop_token.h"
#include "core/nodes/param_value.h"

#include <QList>

// The run driver behind the toolbar's run command and `orvane run`: chooses how to run a graph,
// marks every node's status, reports every result on the console and to the observer. Blocks
// the calling thread until the run has ended; the window calls it on a worker thread.
namespace orvane {

class RunGraph;
class RunVertex;
class RunNode;

enum class RunOutcome { Succeeded, Failed, Stopped };

// Runs a copy of the graph: a plain run, or, when it holds containers, the loop run followed by
// every multithread node, or the multithread nodes alone. Succeeded when the run went through
// and nothing in it failed (an empty graph counts as success). When `stop` is asked for, every
// child process of the run ends, nothing further starts, nodes that did not finish go back to
// idle and "⏹ 运行已停止" is printed: the run is Stopped.
RunOutcome run_graph(const GraphSnapshot& graph, RunObserver* observer = nullptr,
                     const StopToken* stop = nullptr);

// The same on a working copy already made. Throws RunStopped.
bool run_graph(RunGraph& graph);

// The plain run; true when every node succeeded.
bool execute_graph(const QList<RunNode*>& nodes, int timeout_seconds = BATCH_TIMEOUT_SECONDS);
// The plain run after checking that the embedded interpreter is present.
bool execute_graph_embedded(const QList<RunNode*>& nodes,
                            int timeout_seconds = BATCH_TIMEOUT_SECONDS);

// {embedded_python, embedded_info, error}.
Json check_execution_environment();

// The function nodes and loops among `vertices` in dependency order.
QList<RunVertex*> topological_sort(const QList<RunVertex*>& vertices);

// The text printed as the trace of a failure inside the editor.
QString failure_trace(const std::exception& e);

} // namespace orvane
