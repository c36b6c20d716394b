#pragma once

#include "core/nodes/param_value.h"

#include <QPointF>

// The file records of the canvas nodes: one function node, one loop container with its member
// nodes, one multithread node. Graph files and group files write the same records, so that the
// graph loader reads both the same way.
namespace orvane {

class LoopNodeItem;
class MultithreadNodeItem;
class SimpleNodeItem;

// {"id", "type": catalogue name, "x", "y", "param_values" (only when not empty)}.
ParamValue function_node_record(const SimpleNodeItem* node);
// {"id", "type": "loop", "loop_type", "loop_name", "x", "y", the range and list settings,
// "inner_nodes": a function node record per member}.
ParamValue loop_node_record(const LoopNodeItem* loop);
// {"id", "type": "multithread", "node_name", "x", "y", "input_list", "thread_count",
// "return_order"}.
ParamValue thread_node_record(const MultithreadNodeItem* node);

} // namespace orvane
