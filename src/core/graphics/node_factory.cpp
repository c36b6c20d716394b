#include "core/graphics/node_factory.h"

#include "core/graphics/container_factory.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "utils/printing.h"

#include <QGraphicsScene>

namespace orvane {

QGraphicsItem* place_library_node(QGraphicsScene* scene, const QString& name,
                                  const QPointF& scene_pos) {
    if (!scene || name.isEmpty())
        return nullptr;
    const NodeFunctionPtr* function = node_catalogue().LOCAL_NODE_LIBRARY.find(name);
    if (!function)
        return nullptr;
    if (is_container_name(name))
        return place_container(scene, name, scene_pos);
    auto* node = new SimpleNodeItem(name, *function, scene_pos.x(), scene_pos.y());
    scene->addItem(node);
    node->setup_ports();
    print(QStringLiteral("已添加节点：") + name);
    return node;
}

} // namespace orvane
