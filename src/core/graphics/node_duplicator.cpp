/*
 * Copies canvas nodes in two passes. The first pass rebuilds each supported node by its kind at
 * its scene position plus the offset, adds it to the scene and records an original-to-copy map.
 * The second pass redraws each finished wire leaving an original between the copies, but only when
 * its far end was copied too. duplicate_offset picks that offset from the scene's rightmost node.
 */
#include "core/graphics/node_duplicator.h"

#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/graphics_types.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/placeholder_node.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <QHash>

namespace orvane {

namespace {

QGraphicsItem* copy_function_node(const SimpleNodeItem* node, const QPointF& pos,
                                  QGraphicsScene* scene) {
    // The copy shares the original's type name and function pointer.
    auto* copy = new SimpleNodeItem(node->name, node->func, pos.x(), pos.y());
    scene->addItem(copy);
    if (is_placeholder(node)) {
        // A node whose type is missing: the copy gets the same ports, so its wires come along.
        QStringList inputs, outputs;
        for (const PortItem* port : node->input_ports)
            inputs << port->port_name;
        for (const PortItem* port : node->output_ports)
            outputs << port->port_name;
        setup_placeholder_ports(copy, inputs, outputs);
    } else {
        copy->setup_ports();
    }
    // Values are written key by key over the copy's param_values, so a key the original lacks
    // keeps the copy's value.
    for (auto it = node->param_values.begin(); it != node->param_values.end(); ++it)
        copy->param_values[it.key()] = it.value();
    return copy;
}

QGraphicsItem* copy_loop(const LoopNodeItem* loop, const QPointF& pos, QGraphicsScene* scene) {
    LoopNodeItem* copy = nullptr;
    // The kind is chosen from the loop_type string: anything other than "list" becomes a range
    // loop.
    if (loop->loop_type() == QStringLiteral("list"))
        copy = new ListLoopNodeItem(loop->loop_name(), pos.x(), pos.y());
    else
        copy = new RangeLoopNodeItem(loop->loop_name(), pos.x(), pos.y());
    scene->addItem(copy);
    // Members are not carried over, so the copy starts with no member nodes.
    copy->set_settings(loop->settings()); // the copy keeps its own kind
    return copy;
}

QGraphicsItem* copy_multithread_node(const MultithreadNodeItem* node, const QPointF& pos,
                                     QGraphicsScene* scene) {
    auto* copy = new MultithreadNodeItem(node->node_name(), pos.x(), pos.y());
    scene->addItem(copy);
    // Each setting goes back through the checking setters; by the setters' rules, every value they
    // could have stored is one they keep unchanged.
    copy->set_input_list(ParamValue(node->input_list().toStdString()));
    copy->set_thread_count(ParamValue(node->thread_count()));
    copy->set_return_order(ParamValue(node->return_order().toStdString()));
    return copy;
}

} // namespace

// rightmost starts at 0, so the offset is measured from x = 0 or beyond, even when every node lies
// to the left of it.
QPointF duplicate_offset(const QGraphicsScene* scene, const QList<QGraphicsItem*>& nodes) {
    qreal rightmost = 0;
    if (scene)
        for (QGraphicsItem* item : scene->items())
            if (is_node_type(item->type()))
                rightmost = qMax(rightmost, item->sceneBoundingRect().right());
    // A default QRectF is null, so the first node's rect replaces it rather than being united with
    // the origin.
    QRectF selection;
    for (QGraphicsItem* node : nodes)
        selection = selection.isNull() ? node->sceneBoundingRect()
                                       : selection.united(node->sceneBoundingRect());
    // Only x moves. For example, a rightmost edge of 800 and a selection edge of 500 give 800 -
    // 500 + 100 = 400, and a selection that already holds the rightmost node gives 100.
    return QPointF(qMax(rightmost - selection.right() + 100, qreal(50)), 0);
}

QList<QGraphicsItem*> duplicate_nodes(QGraphicsScene* scene, const QList<QGraphicsItem*>& nodes,
                                      const QPointF& offset) {
    QList<QGraphicsItem*> copies;
    if (!scene)
        return copies;
    QList<std::pair<CanvasNode*, CanvasNode*>> pairs; // original, copy; in the given order
    QHash<const CanvasNode*, CanvasNode*> copy_of;
    for (QGraphicsItem* item : nodes) {
        const QPointF pos = item->scenePos() + offset;
        QGraphicsItem* copy = nullptr;
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item))
            copy = copy_function_node(node, pos, scene);
        else if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item))
            copy = copy_loop(loop, pos, scene);
        else if (auto* multithread = qgraphicsitem_cast<MultithreadNodeItem*>(item))
            copy = copy_multithread_node(multithread, pos, scene);
        if (!copy)
            continue;
        copies << copy;
        // Both sides go through as_canvas_node, because the map is looked up with the wires'
        // parent_node pointers.
        pairs.append(std::make_pair(as_canvas_node(item), as_canvas_node(copy)));
        copy_of.insert(pairs.last().first, pairs.last().second);
    }
    // Wires are made only after every copy exists, so a wire to a node later in `nodes` still
    // finds its copy.
    for (const auto& [original, copy] : pairs) {
        // Only output ports are scanned, so each wire between copied nodes is made once.
        for (const PortItem* output : original->output_ports) {
            for (const ConnectionItem* wire : output->connections) {
                // Unfinished wires are skipped.
                if (!wire->end_port)
                    continue;
                CanvasNode* end_copy = copy_of.value(wire->end_port->parent_node);
                // Wires to nodes outside the copied set are dropped; only internal wiring is
                // reproduced.
                if (!end_copy)
                    continue;
                // Ports are found again by name on the copy; a name the copy lacks skips that
                // wire.
                PortItem* start = copy->output_port(output->port_name);
                PortItem* end = end_copy->input_port(wire->end_port->port_name);
                if (start && end)
                    connect_ports(start, end);
            }
        }
    }
    return copies;
}

} // namespace orvane
