/*
 * Builds a GraphSnapshot from a scene in one sweep over its items. Function nodes, loops and
 * multithread nodes each become their own kind of snapshot, and each id is appended to item_order
 * in the order that scene->items() yields them. SnapshotBuilder gives each finished wire one entry
 * in graph.wires, whichever of its ports meets it first, and every port records indexes into that
 * list.
 */
#include "core/graphics/graph_snapshot_builder.h"

#include "config/thread_limit.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/model/model_snapshot.h"

#include <QGraphicsScene>
#include <QHash>

namespace orvane {

namespace {

class SnapshotBuilder {
public:
    GraphSnapshot graph;

    void add_ports(VertexSnapshot& vertex, const CanvasNode& node) {
        // The vertex id is the node's node_id, the same id the wire entries use for their ends.
        vertex.id = ItemId(node.node_id);
        vertex.inputs.reserve(node.input_ports.size());
        for (const PortItem* port : node.input_ports)
            vertex.inputs << port_of(port);
        vertex.outputs.reserve(node.output_ports.size());
        for (const PortItem* port : node.output_ports)
            vertex.outputs << port_of(port);
    }

private:
    QHash<const ConnectionItem*, int> _wire_index;

    // Example: a wire from A's output to B's input is met first at A, gets index 0 and is
    // appended. When B's input lists it, the hash returns 0 again, so both ports share one entry.
    PortSnapshot port_of(const PortItem* port) {
        PortSnapshot snapshot;
        snapshot.name = port->port_name;
        snapshot.wires.reserve(port->connections.size());
        for (const ConnectionItem* wire : port->connections) {
            // A wire still being dragged has no end port and is left out.
            if (!wire->start_port || !wire->end_port)
                continue;
            auto it = _wire_index.find(wire);
            if (it == _wire_index.end()) {
                it = _wire_index.insert(wire, int(graph.wires.size()));
                graph.wires.append(
                    {ItemId(wire->start_port->parent_node->node_id), wire->start_port->port_name,
                     ItemId(wire->end_port->parent_node->node_id), wire->end_port->port_name});
            }
            snapshot.wires << it.value();
        }
        return snapshot;
    }
};

} // namespace

GraphSnapshot snapshot_of_scene(const QGraphicsScene* scene) {
    SnapshotBuilder builder;
    // A null scene gives an empty snapshot, without run settings.
    if (!scene)
        return builder.graph;
    GraphSnapshot& graph = builder.graph;
    take_run_settings(graph);
    for (QGraphicsItem* item : scene->items()) {
        // Ports, wires and other items match no branch and are skipped; wires reach the snapshot
        // through their ports.
        if (const auto* node = qgraphicsitem_cast<const SimpleNodeItem*>(item)) {
            FunctionNodeSnapshot snapshot;
            builder.add_ports(snapshot, *node);
            snapshot.name = node->name;
            snapshot.function = node->func;
            snapshot.param_values = node->param_values;
            snapshot.is_custom_node = node->is_custom_node;
            snapshot.source_code = node->source_code;
            graph.item_order << snapshot.id;
            graph.nodes << std::move(snapshot);
        } else if (const auto* loop = qgraphicsitem_cast<const LoopNodeItem*>(item)) {
            LoopSnapshot snapshot;
            builder.add_ports(snapshot, *loop);
            snapshot.name = loop->loop_name();
            snapshot.settings = loop->settings();
            // Members are listed by id only; each member's own snapshot comes from its own item in
            // the sweep.
            for (const SimpleNodeItem* member : loop->nodes())
                snapshot.members << ItemId(member->node_id);
            graph.item_order << snapshot.id;
            graph.loops << std::move(snapshot);
        } else if (const auto* threads = qgraphicsitem_cast<const MultithreadNodeItem*>(item)) {
            MultithreadSnapshot snapshot;
            builder.add_ports(snapshot, *threads);
            snapshot.name = threads->node_name();
            snapshot.settings = threads->settings();
            // The item's thread limit is replaced by the value from multithread_limit().
            snapshot.settings.thread_limit = multithread_limit();
            graph.item_order << snapshot.id;
            graph.multithread << std::move(snapshot);
        }
    }
    return graph;
}

} // namespace orvane
