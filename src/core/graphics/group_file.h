#pragma once

#include "core/nodes/param_value.h"

#include <QList>
#include <QString>
#include <QStringList>

class QGraphicsItem;
class QGraphicsScene;

// The group file: a group's members and the finished wires among them, as one JSON document
// ("group_name", "nodes", "connections", and "loop_nodes" and "thread_nodes" when the group
// holds containers) that the graph loader reads back as one new group. Containers are written
// with the records of graph files: a loop with its member nodes, a multithread node with its
// settings.
namespace orvane {

// The document; `left_out` receives the display name of every member that has no record (none
// of the node kinds above), and stays empty when the file holds the whole group.
ParamValue build_group_document(const QString& group_name, const QList<QGraphicsItem*>& members,
                                const QGraphicsScene* scene, QStringList* left_out = nullptr);

} // namespace orvane
