#pragma once

#include "core/engine/batch_executor.h"
#include "core/nodes/param_value.h"

#include <QList>

class QGraphicsItem;
class QGraphicsScene;

// The run driver behind the toolbar's run and stop commands: chooses how to run what the
// canvas holds, marks every node's status, reports every result on the console and stores it
// on its node. Runs on the GUI thread and blocks it until the child process has ended.
namespace orvane {

class CanvasNode;
class SimpleNodeItem;

// Runs the scene's graph: a plain run, or, when the scene holds containers, the loop run
// followed by every multithread node, or the multithread nodes alone.
// True when the run went through and nothing in it failed (an empty canvas counts as success);
// nodes that failed also carry the "error" status.
bool run_graph(QGraphicsScene* scene);
// Runs are synchronous, so stopping only says so.
void stop_graph();

// The plain run; true when every node succeeded.
bool execute_graph(const QList<SimpleNodeItem*>& nodes,
                   int timeout_seconds = BATCH_TIMEOUT_SECONDS);
// The plain run after checking that the embedded interpreter is present.
bool execute_graph_embedded(const QList<SimpleNodeItem*>& nodes,
                            int timeout_seconds = BATCH_TIMEOUT_SECONDS);

// {embedded_python, embedded_info, error}.
Json check_execution_environment();

// The function nodes and loop items of `items` in dependency order.
QList<CanvasNode*> topological_sort(const QList<QGraphicsItem*>& items);

// The text printed as the trace of a failure inside the editor.
QString failure_trace(const std::exception& e);

} // namespace orvane
