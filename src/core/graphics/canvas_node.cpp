#include "core/graphics/canvas_node.h"

#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <atomic>

namespace orvane {

namespace {
qint64 next_node_id() {
    static std::atomic<qint64> counter{0};
    return ++counter;
}
} // namespace

CanvasNode::CanvasNode() : node_id(next_node_id()) {}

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

CanvasNode* as_canvas_node(QGraphicsItem* item) {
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
