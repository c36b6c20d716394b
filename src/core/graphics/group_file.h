#pragma once

#include "core/nodes/param_value.h"

#include <QList>
#include <QString>

class QGraphicsItem;
class QGraphicsScene;

// The group file: a group's function nodes and the finished wires among them, as one JSON
// document ("group_name", "nodes", "connections") that the graph loader reads back as one new
// group.
namespace orvane {

// Loop and multithread members are left out, with their wires: a file entry names a node by its
// catalogue name, and a container has none (graph files keep containers).
ParamValue build_group_document(const QString& group_name, const QList<QGraphicsItem*>& members,
                                const QGraphicsScene* scene);

} // namespace orvane
