#pragma once

#include <QPointF>
#include <QString>

class QGraphicsItem;
class QGraphicsScene;

// Making and unmaking loop and multithread containers on the canvas: the catalogue names that
// stand for containers, their creation for a drop, a tree double-click or the node pop-up, and
// what deleting one must undo first.
namespace orvane {

class ContainerNodeItem;

// Whether a catalogue name stands for a container: "区间循环", "List 循环" or "多线程处理".
bool is_container_name(const QString& name);

// A new container for such a name with its top-left corner at `scene_pos`, not yet in a scene;
// nullptr for any other name.
ContainerNodeItem* create_container_item(const QString& name, const QPointF& scene_pos);

// The start of the line printed when the container of that name has been placed, e.g.
// "已添加区间循环节点" (the caller adds its colon and the name).
QString container_added_prefix(const QString& name);

// Creates the container, adds it to the scene and prints "已添加区间循环节点：{name}" (or the
// list loop's or multithread node's line; `separator` replaces the full-width colon). nullptr
// for a name that is not a container's.
QGraphicsItem* place_container(QGraphicsScene* scene, const QString& name,
                               const QPointF& scene_pos,
                               const QString& separator = QStringLiteral("："));

// Before a container is deleted: a loop lets all its members go (they stay on the canvas as
// free nodes). Does nothing for other items.
void release_container(QGraphicsItem* item);

} // namespace orvane
