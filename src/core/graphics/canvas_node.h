#pragma once

#include "core/graphics/graphics_types.h"
#include "utils/themed_item.h"

#include <QList>
#include <QRectF>
#include <QString>

class QGraphicsItem;
class QGraphicsScene;

// What every canvas node has in common (function node, loop, multithread node): an identity,
// its input and output ports, a name to show in messages and the rectangle its ports sit on.
// Ports point at their node through this interface; the concrete item is reached with
// node_cast<SimpleNodeItem>(node) and the like.
namespace orvane {

class PortItem;
class SimpleNodeItem;

class CanvasNode : public ThemedItem {
public:
    CanvasNode();
    ~CanvasNode() override = default;
    CanvasNode(const CanvasNode&) = delete;
    CanvasNode& operator=(const CanvasNode&) = delete;

    // Unique among all nodes created in this process; not kept across save and load.
    const qint64 node_id;
    QList<PortItem*> input_ports;  // child items, in parameter order
    QList<PortItem*> output_ports; // child items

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
};

// The canvas node behind a scene item, or nullptr when the item is not a node.
CanvasNode* as_canvas_node(QGraphicsItem* item);

template <typename T> T* node_cast(CanvasNode* node) {
    return node ? qgraphicsitem_cast<T*>(node->graphics_item()) : nullptr;
}

// Every function node of a scene, in the scene's item order.
QList<SimpleNodeItem*> get_function_nodes(const QGraphicsScene* scene);

} // namespace orvane
