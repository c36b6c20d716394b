// Editing commands of the canvas view that the keys, the context menu and the clear button
// call.
#include "core/graphics/canvas_node.h"
#include "core/graphics/container_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/simple_node_item.h"
#include "utils/printing.h"

#include <QGraphicsScene>

namespace orvane {

void NodeGraphicsView::delete_selected_nodes() {
    if (!scene())
        return;
    // Sorted by kind before anything is deleted: a deleted item must not be looked at again.
    QList<QGraphicsItem*> function_nodes, loops, multithreads;
    for (QGraphicsItem* item : scene()->selectedItems()) {
        if (item->type() == graphics_type::SIMPLE_NODE)
            function_nodes << item;
        else if (item->type() == graphics_type::LOOP_NODE)
            loops << item;
        else if (item->type() == graphics_type::MULTITHREAD_NODE)
            multithreads << item;
    }
    for (const QList<QGraphicsItem*>* nodes : {&function_nodes, &loops, &multithreads})
        for (QGraphicsItem* node : *nodes)
            delete_node(node);
}

void NodeGraphicsView::delete_node(QGraphicsItem* item) {
    if (!item)
        return;
    QString name;
    release_container(item);
    if (CanvasNode* node = as_canvas_node(item)) {
        node->remove_all_connections();
        name = node->display_name();
        // A deleted member must not stay listed by its group: that would be a dangling pointer.
        if (node->_parent_group) {
            node->_parent_group->remove_node(item);
            node->_parent_group = nullptr;
        }
    }
    if (QGraphicsScene* s = item->scene()) {
        // A joint drag under way (Delete pressed with the button held) must not move the item
        // once it is gone.
        if (CanvasNode* dragged = as_canvas_node(s->mouseGrabberItem()))
            dragged->_selected_items_initial_pos.remove(item);
        s->removeItem(item);
    }
    print(QStringLiteral("已删除节点：") + (name.isEmpty() ? QStringLiteral("未知节点") : name));
    delete item;
}

} // namespace orvane
