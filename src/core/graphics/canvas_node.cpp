/*
 * Gives each node an id from a process-wide counter at construction and keeps it in a live table
 * until destruction, which is how commands find a node again by id. Ports are looked up by name
 * with a linear scan. Item changes keep the node's wires, its group and its on-canvas bounds in
 * step with it. The joint drag runs across three handlers. The press records the start position of
 * every selected item when the node's group is selected; each move shifts them all by the offset
 * from the press point; the release resets the drag state.
 */
#include "core/graphics/canvas_node.h"

#include "core/graphics/canvas_bounds.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <atomic>

namespace orvane {

namespace {
qint64 next_node_id() {
    static std::atomic<qint64> counter{0};
    // Ids start at 1, so the default 0 of a WireRef matches no live node.
    return ++counter;
}

// Nodes alive in this process by id; items live on the GUI thread, and so does this.
QHash<qint64, CanvasNode*>& live_nodes() {
    static QHash<qint64, CanvasNode*> nodes;
    return nodes;
}
} // namespace

CanvasNode::CanvasNode() : node_id(next_node_id()) {
    live_nodes().insert(node_id, this);
}

CanvasNode::~CanvasNode() {
    live_nodes().remove(node_id);
}

CanvasNode* CanvasNode::find(qint64 id) {
    // An unknown or deleted id gives the table's default value, nullptr.
    return live_nodes().value(id);
}

PortItem* CanvasNode::input_port(const QString& port_name) const {
    for (PortItem* port : input_ports)
        if (port->port_name == port_name)
            return port;
    return nullptr;
}

PortItem* CanvasNode::output_port(const QString& port_name) const {
    for (PortItem* port : output_ports)
        if (port->port_name == port_name)
            return port;
    return nullptr;
}

void CanvasNode::remove_all_connections() {
    for (const QList<PortItem*>* ports : {&input_ports, &output_ports}) {
        for (PortItem* port : *ports) {
            // The loop runs over a copy, so it stays valid if removing a wire changes the port's
            // own list.
            const QList<ConnectionItem*> wires = port->connections;
            for (ConnectionItem* wire : wires)
                wire->remove_connection();
        }
    }
}

void CanvasNode::update_port_positions() {
    for (PortItem* port : input_ports)
        port->update_position();
    for (PortItem* port : output_ports)
        port->update_position();
}

void CanvasNode::update_wire_positions() {
    for (const QList<PortItem*>* ports : {&input_ports, &output_ports})
        for (PortItem* port : *ports)
            for (ConnectionItem* wire : port->connections)
                wire->update_position();
}

void CanvasNode::_follow_item_change(int change) {
    if (change == QGraphicsItem::ItemPositionHasChanged) {
        update_wire_positions();
        // During a joint drag the move handler refits the group once per mouse move, so the group
        // is not refitted here for every item.
        if (_parent_group && !_dragging)
            _parent_group->on_node_moved(graphics_item());
        keep_on_canvas(graphics_item());
    } else if (change == QGraphicsItem::ItemSceneChange) {
        update_port_positions();
    } else if (change == QGraphicsItem::ItemSceneHasChanged) {
        keep_on_canvas(graphics_item());
    }
}

bool CanvasNode::_joint_drag_press(QGraphicsSceneMouseEvent* event) {
    QGraphicsScene* scene = graphics_item()->scene();
    // Only a left press on a node in a scene, whose group is not being dragged by its header and
    // is not moving its members, can start a joint drag.
    if (event->button() != Qt::LeftButton || !scene || !_parent_group ||
        _parent_group->is_header_dragging() || _in_group_drag)
        return false;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    // The drag is joint only when the group item itself is part of the selection.
    if (!selected.contains(_parent_group->group_item()))
        return false;
    _dragging = true;
    _last_mouse_pos = event->scenePos();
    _selected_items_initial_pos.clear();
    for (QGraphicsItem* item : selected)
        _selected_items_initial_pos.insert(item, item->pos());
    event->accept();
    return true;
}

bool CanvasNode::_joint_drag_move(QGraphicsSceneMouseEvent* event) {
    if (_in_group_drag || !_dragging || !(event->buttons() & Qt::LeftButton) || !_last_mouse_pos)
        return false;
    // The offset is measured from the press point, which is never updated, and each item is set to
    // its start plus that offset, so errors don't add up. A press at (100,50) then a move to
    // (130,60) puts every item at its start plus (30,10); the next move to (135,60) gives (35,10).
    const QPointF delta = event->scenePos() - *_last_mouse_pos;
    if (!delta.isNull()) {
        for (auto it = _selected_items_initial_pos.cbegin();
             it != _selected_items_initial_pos.cend(); ++it)
            it.key()->setPos(it.value() + delta);
        if (_parent_group)
            _parent_group->on_node_moved(graphics_item());
    }
    event->accept();
    return true;
}

bool CanvasNode::_joint_drag_release(QGraphicsSceneMouseEvent* event) {
    // Without a joint drag in progress the release is left to the item's default handling.
    if (!_dragging)
        return false;
    _dragging = false;
    _last_mouse_pos.reset();
    _selected_items_initial_pos.clear();
    event->accept();
    return true;
}

CanvasNode* as_canvas_node(QGraphicsItem* item) {
    // The cheap type check filters out non-node items before the dynamic_cast.
    if (!item || !is_node_type(item->type()))
        return nullptr;
    return dynamic_cast<CanvasNode*>(item);
}

QList<SimpleNodeItem*> get_function_nodes(const QGraphicsScene* scene) {
    QList<SimpleNodeItem*> nodes;
    if (!scene)
        return nodes;
    for (QGraphicsItem* item : scene->items())
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item))
            nodes << node;
    return nodes;
}

} // namespace orvane
