#pragma once

#include "core/graphics/graphics_types.h"
#include "utils/themed_item.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

class QGraphicsItem;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;

// What every canvas node has in common (function node, loop, multithread node): an identity,
// its input and output ports, a name to show in messages and the rectangle its ports sit on.
// Ports point at their node through this interface; the concrete item is reached with
// node_cast<SimpleNodeItem>(node) and the like.
namespace orvane {

class NodeGroupLink;
class PortItem;
class SimpleNodeItem;

class CanvasNode : public ThemedItem {
public:
    CanvasNode();
    ~CanvasNode() override;
    CanvasNode(const CanvasNode&) = delete;
    CanvasNode& operator=(const CanvasNode&) = delete;

    // Unique among all nodes created in this process; not kept across save and load.
    const qint64 node_id;
    // The node with that id while it exists, else nullptr.
    static CanvasNode* find(qint64 id);
    QList<PortItem*> input_ports;  // child items, in parameter order
    QList<PortItem*> output_ports; // child items

    // Group membership and the joint drag: pressing a node whose group is selected drags the
    // whole selection along.
    NodeGroupLink* _parent_group = nullptr; // maintained by the group
    bool _dragging = false;
    std::optional<QPointF> _last_mouse_pos;
    QHash<QGraphicsItem*, QPointF> _selected_items_initial_pos;
    bool _in_group_drag = false; // set by the group while it moves its members

    virtual QGraphicsItem* graphics_item() = 0;
    const QGraphicsItem* graphics_item() const {
        return const_cast<CanvasNode*>(this)->graphics_item();
    }
    // The rectangle, in the node's own coordinates, whose left and right edges carry the ports.
    virtual QRectF port_rect() const = 0;
    // The name used in console lines: a container's loop name when it has one, else `name`.
    virtual QString display_name() const = 0;

    PortItem* input_port(const QString& port_name) const;
    PortItem* output_port(const QString& port_name) const;
    // Removes every wire of every input port, then of every output port.
    void remove_all_connections();
    // Re-places every port after the node's rectangle or scene changed.
    void update_port_positions();
    // Redraws every wire of every port after the node moved.
    void update_wire_positions();

protected:
    // What every node does when it moved (wires follow, the group refits) or is about to change
    // scene (ports are placed again); other changes are left to the item.
    void _follow_item_change(int change);

    // The joint drag's share of the item's mouse handlers; each returns true when it took the
    // event, and the item's default handling runs otherwise.
    bool _joint_drag_press(QGraphicsSceneMouseEvent* event);
    bool _joint_drag_move(QGraphicsSceneMouseEvent* event);
    bool _joint_drag_release(QGraphicsSceneMouseEvent* event);
};

// The canvas node behind a scene item, or nullptr when the item is not a node.
CanvasNode* as_canvas_node(QGraphicsItem* item);

template <typename T> T* node_cast(CanvasNode* node) {
    return node ? qgraphicsitem_cast<T*>(node->graphics_item()) : nullptr;
}

// Every function node of a scene, in the scene's item order.
QList<SimpleNodeItem*> get_function_nodes(const QGraphicsScene* scene);

} // namespace orvane
