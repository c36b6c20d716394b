#pragma once

#include "core/engine/graph_executor.h"
#include "core/engine/graph_snapshot.h"
#include "core/engine/run_observer.h"
#include "core/engine/stop_token.h"
#include "core/nodes/param_value.h"

#include <QList>

// Debugging from the canvas: runs function nodes one at a time inside the editor (built-in
// nodes by a local call, custom nodes in their own child process) and reports every step on the
// console. Single-node debugging runs one node with its panel values; breakpoint debugging runs
// everything upstream of a node first, passing results along the wires. The loop commands run
// the nodes upstream of a loop, hand their results to its settings and list its iteration
// values, without running the loop's own nodes. Each command returns true on success.
namespace orvane {

class RunLoop;
class RunNode;
class RunVertex;

class DebugExecutor {
public:
    static bool debug_single_node(RunNode* node);
    static bool debug_breakpoint(RunNode* target, const QList<RunNode*>& all_nodes);
    // `all_items` (function nodes and loops) may be empty: then nothing upstream runs.
    static bool debug_single_loop_node(RunLoop* loop, const QList<RunVertex*>& all_items);
    static bool debug_breakpoint_loop(RunLoop* loop, const QList<RunVertex*>& all_items);

    // The node's stored values, by parameter in port order; parameters without one are left out.
    static ParamValue _prepare_node_inputs(const RunNode* node);
    // Per input port: the result of the first wire whose start node is in `executed` and has a
    // result, else the stored value, else nothing.
    static ParamValue _prepare_node_inputs_with_connections(const RunNode* node,
                                                            const QList<RunNode*>& executed);
    // Dependency order of the nodes, counting only wires between them.
    static QList<RunNode*> _topological_sort(const QList<RunNode*>& nodes);
    // The target and every function node of `all_nodes` it depends on, in dependency order,
    // the target last.
    static QList<RunNode*> _get_upstream_nodes(RunNode* target, const QList<RunNode*>& all_nodes);
    // The function nodes a loop depends on, through other loops too, in dependency order.
    static QList<RunNode*> _get_loop_upstream_nodes(RunLoop* loop,
                                                    const QList<RunVertex*>& all_items);
    // Hands the results of upstream nodes wired into the loop's inputs to its settings.
    static void _apply_inputs_to_loop_node(RunLoop* loop, const QList<RunNode*>& upstream);
};

bool debug_single_node(RunNode* node);
bool debug_breakpoint(RunNode* target, const QList<RunNode*>& all_nodes);
bool debug_single_loop_node(RunLoop* loop, const QList<RunVertex*>& all_items);
bool debug_breakpoint_loop(RunLoop* loop, const QList<RunVertex*>& all_items);

enum class DebugCommand { SingleNode, Breakpoint, SingleLoopNode, BreakpointLoop };

// One debug command on a copy of the graph, as the canvas starts it: the target (a function node
// for the first two commands, a loop for the others) is reset first, the command gets every
// function node (and loop) of the copy. Blocks until the command has ended; Failed when the
// target is missing or of the wrong kind. When `stop` is asked for, the running child ends,
// nothing further runs, nodes still running go back to idle and the command is Stopped.
RunOutcome run_debug_command(const GraphSnapshot& graph, DebugCommand command, ItemId target,
                             RunObserver* observer = nullptr, const StopToken* stop = nullptr);

} // namespace orvane
