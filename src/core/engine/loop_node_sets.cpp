#include "core/engine/loop_node_sets.h"

#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/python_literal.h"

#include <QQueue>
#include <QSet>

namespace orvane {

CanvasNode* wire_source(const ConnectionItem* wire) {
    return wire && wire->start_port ? wire->start_port->parent_node : nullptr;
}

bool starts_at(const ConnectionItem* wire, const CanvasNode* container, const QString& port_name) {
    return wire && wire->start_port && wire->start_port->parent_node == container &&
           wire->start_port->port_name == port_name;
}

bool starts_at_loop_port(const ConnectionItem* wire, const QString& port_name) {
    return node_cast<LoopNodeItem>(wire_source(wire)) && wire->start_port->port_name == port_name;
}

QList<SimpleNodeItem*> _direct_nodes(const CanvasNode* container, const QString& port_name,
                                     const QList<SimpleNodeItem*>& nodes) {
    QList<SimpleNodeItem*> direct;
    for (SimpleNodeItem* node : nodes) {
        if (static_cast<const CanvasNode*>(node) == container || direct.contains(node))
            continue;
        bool fed = false;
        for (PortItem* port : node->input_ports)
            for (ConnectionItem* wire : port->connections)
                fed = fed || starts_at(wire, container, port_name);
        if (fed)
            direct << node;
    }
    return direct;
}

QList<SimpleNodeItem*> _downstream_closure(const QList<SimpleNodeItem*>& start,
                                           const QList<SimpleNodeItem*>& nodes) {
    const QSet<SimpleNodeItem*> allowed(nodes.begin(), nodes.end());
    QList<SimpleNodeItem*> closure = start;
    QSet<SimpleNodeItem*> seen(start.begin(), start.end());
    QQueue<SimpleNodeItem*> queue;
    for (SimpleNodeItem* node : start)
        queue.enqueue(node);
    while (!queue.isEmpty()) {
        SimpleNodeItem* node = queue.dequeue();
        for (PortItem* port : node->output_ports) {
            for (ConnectionItem* wire : port->connections) {
                if (!wire->end_port)
                    continue;
                auto* target = node_cast<SimpleNodeItem>(wire->end_port->parent_node);
                if (!target || !allowed.contains(target) || seen.contains(target))
                    continue;
                seen.insert(target);
                closure << target;
                queue.enqueue(target);
            }
        }
    }
    return closure;
}

QList<SimpleNodeItem*> _upstream_closure(const QList<SimpleNodeItem*>& start) {
    QList<SimpleNodeItem*> closure = start;
    QSet<SimpleNodeItem*> seen(start.begin(), start.end());
    QQueue<SimpleNodeItem*> queue;
    for (SimpleNodeItem* node : start)
        queue.enqueue(node);
    while (!queue.isEmpty()) {
        SimpleNodeItem* node = queue.dequeue();
        for (PortItem* port : node->input_ports) {
            for (ConnectionItem* wire : port->connections) {
                auto* source = node_cast<SimpleNodeItem>(wire_source(wire));
                if (!source || seen.contains(source))
                    continue;
                seen.insert(source);
                closure << source;
                queue.enqueue(source);
            }
        }
    }
    return closure;
}

TiedNodes nodes_tied_to(const CanvasNode* container, const QList<SimpleNodeItem*>& nodes) {
    TiedNodes tied;
    tied.iteration_nodes = _upstream_closure(
        _downstream_closure(_direct_nodes(container, ITERATION_PORT, nodes), nodes));
    tied.result_nodes = _upstream_closure(
        _downstream_closure(_direct_nodes(container, AGGREGATE_PORT, nodes), nodes));
    return tied;
}

bool _has_async_nodes(const QList<SimpleNodeItem*>& nodes) {
    for (const SimpleNodeItem* node : nodes) {
        if (ASYNC_NODE_TYPES.contains(node->name))
            return true;
        if (!node->is_custom_node || node->source_code.isEmpty())
            continue;
        for (const QString& pattern : ASYNC_CODE_PATTERNS)
            if (node->source_code.contains(pattern, Qt::CaseSensitive))
                return true;
    }
    return false;
}

QString name_list(const QList<SimpleNodeItem*>& nodes) {
    ParamValue names = ParamValue::array();
    for (const SimpleNodeItem* node : nodes)
        names.push_back(node->name.toStdString());
    return to_python_display(names);
}

} // namespace orvane
