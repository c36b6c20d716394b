#include "core/graphics/placeholder_node.h"

#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "utils/printing.h"

#include <QGraphicsScene>

namespace orvane {

namespace {

// A wire of a node being rebuilt, by port names: the far port when it belongs to another node,
// or the name of the node's own output port for a wire from the node to itself (those ports are
// destroyed and made again).
struct WireEnd {
    QString own_port;
    PortItem* far = nullptr;
    QString own_output; // a wire from the node to itself: its output port
};

// Every wire of the node, seen from its input ports first, then from its output ports (wires to
// itself are listed once, from the input side).
QList<WireEnd> wire_ends(const SimpleNodeItem* node, bool inputs) {
    QList<WireEnd> ends;
    const QList<PortItem*>& ports = inputs ? node->input_ports : node->output_ports;
    for (const PortItem* port : ports) {
        for (const ConnectionItem* wire : port->connections) {
            PortItem* far = inputs ? wire->start_port : wire->end_port;
            if (far && far->parent_node == node) {
                if (inputs)
                    ends.append({port->port_name, nullptr, far->port_name});
                continue;
            }
            ends.append({port->port_name, far, QString()});
        }
    }
    return ends;
}

void delete_ports(SimpleNodeItem* node) {
    const QList<PortItem*> ports = node->input_ports + node->output_ports;
    node->input_ports.clear();
    node->output_ports.clear();
    for (PortItem* port : ports) {
        if (QGraphicsScene* scene = port->scene())
            scene->removeItem(port);
        delete port;
    }
}

void upgrade(SimpleNodeItem* node, const NodeFunctionPtr& function) {
    const QList<WireEnd> inputs = wire_ends(node, true);
    const QList<WireEnd> outputs = wire_ends(node, false);
    node->remove_all_connections();
    delete_ports(node);

    node->func = function;
    node->is_custom_node = function->is_custom;
    node->source_code = function->is_custom ? function->source : QString();
    // The values the file or the user gave win over the function's defaults.
    const ParamValue stored = node->param_values;
    node->param_values = ParamValue::object();
    node->setToolTip(QString());
    node->setup_ports();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        node->param_values[it.key()] = it.value();

    QStringList dropped;
    auto reconnect = [&](PortItem* from, PortItem* to, const QString& missing_port) {
        if (!from || !to) {
            dropped << missing_port;
            return;
        }
        connect_ports(from, to);
    };
    for (const WireEnd& end : inputs) {
        PortItem* own = node->input_port(end.own_port);
        if (!end.far)
            reconnect(node->output_port(end.own_output), own,
                      own ? end.own_output : end.own_port);
        else if (end.far->scene() == node->scene())
            reconnect(end.far, own, end.own_port);
    }
    for (const WireEnd& end : outputs)
        if (end.far->scene() == node->scene())
            reconnect(node->output_port(end.own_port), end.far, end.own_port);
    dropped.removeDuplicates();
    for (const QString& port_name : std::as_const(dropped))
        colored_print(QStringLiteral("警告：节点 '%1' 没有端口 '%2'，连到它的连线已移除")
                          .arg(node->name, port_name),
                      QStringLiteral("warning"));
    node->update_theme();
}

} // namespace

bool is_placeholder(const SimpleNodeItem* node) {
    return node && !node->func;
}

QString missing_type_message(const QString& type) {
    return QStringLiteral("缺少节点类型 '%1'：节点库中没有这个节点，请先加载或导入它").arg(type);
}

void setup_placeholder_ports(SimpleNodeItem* node, const QStringList& inputs,
                             const QStringList& outputs) {
    QRectF r = node->rect();
    r.setHeight(SimpleNodeItem::height_for_inputs(int(inputs.size())));
    node->setRect(r);
    const int input_count = int(inputs.size());
    for (int i = 0; i < input_count; ++i)
        node->input_ports.append(new PortItem(node, PortKind::Input, inputs.at(i), i, input_count));
    const int output_count = int(outputs.size());
    for (int i = 0; i < output_count; ++i)
        node->output_ports.append(
            new PortItem(node, PortKind::Output, outputs.at(i), i, output_count));
    node->setToolTip(missing_type_message(node->name));
    node->update_theme();
}

int upgrade_placeholders(const QList<QGraphicsItem*>& items, const QString& type) {
    const NodeFunctionPtr function = get_node_function(type);
    if (!function)
        return 0;
    QList<SimpleNodeItem*> placeholders;
    for (QGraphicsItem* item : items)
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item);
            is_placeholder(node) && node->name == type)
            placeholders << node;
    // A wire between two placeholders of the type is rebuilt by each in turn: the first
    // connects its new port to the other's old one, the second moves it to its own new port.
    for (SimpleNodeItem* node : std::as_const(placeholders))
        upgrade(node, function);
    return int(placeholders.size());
}

} // namespace orvane
