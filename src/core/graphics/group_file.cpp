/*
 * Builds the JSON document of one node group. Each member is turned into its file record according
 * to its kind, and the ids written along the way are collected. Only wires whose two ends both
 * fall among those ids are kept. The records come from the item_records builders, so the graph
 * loader reads them the way it reads graph files. Members of any other kind get no record and are
 * only reported by display name through left_out.
 */
#include "core/graphics/group_file.h"

#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/item_records.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <QSet>

namespace orvane {

ParamValue build_group_document(const QString& group_name, const QList<QGraphicsItem*>& members,
                                const QGraphicsScene* scene, QStringList* left_out) {
    ParamValue nodes = ParamValue::array();
    ParamValue loops = ParamValue::array();
    ParamValue threads = ParamValue::array();
    // Ids of every node whose record is in the document, including a loop's inner nodes when they
    // are not members themselves; the wire filter below tests both ends against this set.
    QSet<qint64> written;
    for (QGraphicsItem* item : members) {
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item)) {
            nodes.push_back(function_node_record(node));
            written.insert(node->node_id);
        } else if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item)) {
            // The loop's member nodes travel inside its record, grouped or not: a loop without
            // them would run nothing.
            loops.push_back(loop_node_record(loop));
            written.insert(loop->node_id);
            for (const SimpleNodeItem* inner : loop->nodes())
                written.insert(inner->node_id);
        } else if (auto* thread = qgraphicsitem_cast<MultithreadNodeItem*>(item)) {
            threads.push_back(thread_node_record(thread));
            written.insert(thread->node_id);
        } else if (left_out) {
            const CanvasNode* other = as_canvas_node(item);
            *left_out << (other ? other->display_name() : QStringLiteral("未知项"));
        }
    }

    ParamValue connections = ParamValue::array();
    if (scene) {
        // Every wire of the scene is examined, not only wires of members; with a null scene the
        // document still gets an empty connections array.
        for (QGraphicsItem* item : scene->items()) {
            auto* wire = qgraphicsitem_cast<ConnectionItem*>(item);
            // A wire that is still being dragged has no end port and is never written.
            if (!wire || !wire->end_port)
                continue;
            const qint64 from = wire->start_port->parent_node->node_id;
            const qint64 to = wire->end_port->parent_node->node_id;
            // A wire is kept only when both ends were written, so a wire from a member to a node
            // outside the group is dropped and the loaded group has no dangling wire.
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
    // A group of function nodes keeps the file it always had.
    if (!loops.empty())
        document["loop_nodes"] = std::move(loops);
    if (!threads.empty())
        document["thread_nodes"] = std::move(threads);
    return document;
}

} // namespace orvane
