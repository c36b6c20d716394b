/*
 * Maps the three container catalogue names to their item classes and to their "added" messages.
 * place_container chains the steps: create_container_item picks the class by exact name match, the
 * scene takes the item through addItem, and a line built from the prefix, the separator and
 * shown_name is printed. An unknown name gives nullptr or an empty prefix at each step.
 * release_container acts only on loops, detaching every member before the loop goes.
 */
#include "core/graphics/container_factory.h"

#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QGraphicsScene>

namespace orvane {

namespace {
const QString RANGE_LOOP_NAME = QStringLiteral("区间循环");
const QString LIST_LOOP_NAME = QStringLiteral("List 循环");
const QString MULTITHREAD_NAME = QStringLiteral("多线程处理");
} // namespace

bool is_container_name(const QString& name) {
    return name == RANGE_LOOP_NAME || name == LIST_LOOP_NAME || name == MULTITHREAD_NAME;
}

ContainerNodeItem* create_container_item(const QString& name, const QPointF& scene_pos) {
    // Matching is plain string equality, so a name with extra blanks is not treated as a
    // container.
    if (name == RANGE_LOOP_NAME)
        return new RangeLoopNodeItem(name, scene_pos.x(), scene_pos.y());
    if (name == LIST_LOOP_NAME)
        return new ListLoopNodeItem(name, scene_pos.x(), scene_pos.y());
    if (name == MULTITHREAD_NAME)
        return new MultithreadNodeItem(name, scene_pos.x(), scene_pos.y());
    return nullptr;
}

QString container_added_prefix(const QString& name) {
    if (name == RANGE_LOOP_NAME)
        return QStringLiteral("已添加区间循环节点");
    if (name == LIST_LOOP_NAME)
        return QStringLiteral("已添加 List 循环节点");
    if (name == MULTITHREAD_NAME)
        return QStringLiteral("已添加多线程处理节点");
    return QString();
}

QGraphicsItem* place_container(QGraphicsScene* scene, const QString& name,
                               const QPointF& scene_pos, const QString& separator) {
    if (!scene)
        return nullptr;
    ContainerNodeItem* item = create_container_item(name, scene_pos);
    if (!item)
        return nullptr;
    scene->addItem(item);
    print(container_added_prefix(name) + separator + shown_name(name));
    return item;
}

void release_container(QGraphicsItem* item) {
    if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item)) {
        // The members are walked from a local list, not from the loop's own list, which
        // remove_node may alter.
        const QList<SimpleNodeItem*> members = loop->nodes();
        for (SimpleNodeItem* member : members)
            loop->remove_node(member);
    }
}

} // namespace orvane
