/*
 * Places catalogue entries on a scene and finds free spots for them. place_library_node looks the
 * name up in the local node library and hands containers to place_container. For any other entry
 * it builds a function node, adds it, sets up its ports and prints the added line.
 * free_node_position steps a point down the diagonal until no node's corner crowds it.
 */
#include "core/graphics/node_factory.h"

#include "core/graphics/container_factory.h"
#include "core/graphics/graphics_types.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QtMath>

namespace orvane {

QString placement_separator(PlacementLine line) {
    return line == PlacementLine::AsciiColon ? QStringLiteral(": ") : QStringLiteral("：");
}

QGraphicsItem* place_library_node(QGraphicsScene* scene, const QString& name,
                                  const QPointF& scene_pos, PlacementLine line) {
    // A null scene or empty name returns nullptr before the catalogue is consulted.
    if (!scene || name.isEmpty())
        return nullptr;
    const NodeFunctionPtr* function = node_catalogue().LOCAL_NODE_LIBRARY.find(name);
    if (!function)
        return nullptr;
    // Containers are catalogue entries too, but their own factory builds them; it receives the
    // same separator.
    if (is_container_name(name))
        return place_container(scene, name, scene_pos, placement_separator(line));
    auto* node = new SimpleNodeItem(name, *function, scene_pos.x(), scene_pos.y());
    scene->addItem(node);
    node->setup_ports();
    print(QStringLiteral("已添加节点") + placement_separator(line) + shown_name(name));
    return node;
}

QPointF free_node_position(const QGraphicsScene* scene, const QPointF& wanted) {
    QPointF spot = wanted;
    if (!scene)
        return spot;
    QList<QPointF> corners;
    // Only top-left corners (scenePos) are compared, not whole rectangles, so a large node does
    // not block spots that lie inside it.
    for (QGraphicsItem* item : scene->items())
        if (is_node_type(item->type()))
            corners << item->scenePos();
    auto taken = [&corners](const QPointF& point) {
        for (const QPointF& corner : corners)
            if (qAbs(corner.x() - point.x()) < PLACEMENT_STEP &&
                qAbs(corner.y() - point.y()) < PLACEMENT_STEP)
                return true;
        return false;
    };
    // Example: with nodes at (0,0) and (40,40), wanted (10,10) is within 40 of (0,0), (50,50) is
    // within 40 of (40,40), and (90,90) is free.
    while (taken(spot))
        spot += QPointF(PLACEMENT_STEP, PLACEMENT_STEP);
    return spot;
}

} // namespace orvane
