#include "core/engine/run_order.h"

#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"

#include <QHash>
#include <QQueue>

namespace orvane {

QList<CanvasNode*> dependency_order(const QList<CanvasNode*>& nodes) {
    QHash<const CanvasNode*, int> in_degree;
    in_degree.reserve(nodes.size());
    for (CanvasNode* node : nodes)
        in_degree.insert(node, 0);

    for (CanvasNode* node : nodes)
        for (PortItem* port : node->input_ports)
            for (ConnectionItem* wire : port->connections)
                if (wire->end_port == port && wire->start_port &&
                    in_degree.contains(wire->start_port->parent_node))
                    ++in_degree[node];

    QQueue<CanvasNode*> ready;
    for (CanvasNode* node : nodes)
        if (in_degree.value(node) == 0)
            ready.enqueue(node);

    QList<CanvasNode*> order;
    order.reserve(nodes.size());
    while (!ready.isEmpty()) {
        CanvasNode* node = ready.dequeue();
        order << node;
        for (PortItem* port : node->output_ports)
            for (ConnectionItem* wire : port->connections) {
                if (wire->start_port != port || !wire->end_port)
                    continue;
                CanvasNode* target = wire->end_port->parent_node;
                auto it = in_degree.find(target);
                if (it != in_degree.end() && --it.value() == 0)
                    ready.enqueue(target);
            }
    }
    return order;
}

} // namespace orvane
