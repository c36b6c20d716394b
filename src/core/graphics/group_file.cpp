#include "core/graphics/group_file.h"

#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <QSet>

namespace orvane {

ParamValue build_group_document(const QString& group_name, const QList<QGraphicsItem*>& members,
                                const QGraphicsScene* scene) {
    ParamValue nodes = ParamValue::array();
    QSet<qint64> written;
    for (QGraphicsItem* item : members) {
        auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item);
        if (!node)
            continue;
        const QPointF pos = node->scenePos();
        ParamValue entry = {{"id", node->node_id},
                            {"type", node->name.toStdString()},
                            {"x", static_cast<double>(pos.x())},
                            {"y", static_cast<double>(pos.y())}};
        if (node->param_values.is_object() && !node->param_values.empty())
            entry["param_values"] = node->param_values;
        nodes.push_back(std::move(entry));
        written.insert(node->node_id);
    }

    ParamValue connections = ParamValue::array();
    if (scene) {
        for (QGraphicsItem* item : scene->items()) {
            auto* wire = qgraphicsitem_cast<ConnectionItem*>(item);
            if (!wire || !wire->end_port)
                continue;
            const qint64 from = wire->start_port->parent_node->node_id;
            const qint64 to = wire->end_port->parent_node->node_id;
            if (!written.contains(from) || !written.contains(to))
                continue;
            connections.push_back({{"from_node", from},
                                   {"from_port", wire->start_port->port_name.toStdString()},
                                   {"to_node", to},
                                   {"to_port", wire->end_port->port_name.toStdString()}});
        }
    }

    ParamValue document = ParamValue::object();
    document["group_name"] = group_name.toStdString();
    document["nodes"] = std::move(nodes);
    document["connections"] = std::move(connections);
    return document;
}

} // namespace orvane
