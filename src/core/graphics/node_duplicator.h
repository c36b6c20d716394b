#pragma once

#include <QList>
#include <QPointF>

class QGraphicsItem;
class QGraphicsScene;

// Copying nodes on the canvas: function nodes with their parameter values, loops with their
// settings (without members), multithread nodes with theirs, and the wires among the copied
// nodes. Statuses, results and group or loop membership are not copied.
namespace orvane {

// How far the copies of `nodes` move: their common right edge lands 100 to the right of the
// rightmost node of the scene (at least 50 to the right of where they are).
QPointF duplicate_offset(const QGraphicsScene* scene, const QList<QGraphicsItem*>& nodes);

// Copies the nodes (function nodes, loops, multithread nodes; anything else is skipped) into the
// scene at their positions plus `offset`, and the finished wires that run between two of them.
// The copies, in the order of `nodes`.
QList<QGraphicsItem*> duplicate_nodes(QGraphicsScene* scene, const QList<QGraphicsItem*>& nodes,
                                      const QPointF& offset);

} // namespace orvane
