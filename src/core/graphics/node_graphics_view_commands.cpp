// Editing commands of the canvas view that the keys, the context menu and the clear button
// call.
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/container_factory.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/node_duplicator.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/node_group.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QMessageBox>
#include <QSet>

namespace orvane {

// Keeps only the selected items whose type is_node_type accepts, so groups and wires are left out;
// with no scene the list is empty, which callers also treat as "nothing selected".
QList<QGraphicsItem*> NodeGraphicsView::_selected_nodes() const {
    QList<QGraphicsItem*> nodes;
    if (scene())
        for (QGraphicsItem* item : scene()->selectedItems())
            if (is_node_type(item->type()))
                nodes << item;
    return nodes;
}

void NodeGraphicsView::delete_selected_nodes() {
    if (!scene())
        return;
    // Sorted by kind before anything is deleted: a deleted item must not be looked at again.
    QList<QGraphicsItem*> function_nodes, loops, multithreads;
    // Items of any other type (groups, wires) are never collected here, so they survive this
    // command.
    for (QGraphicsItem* item : scene()->selectedItems()) {
        if (item->type() == graphics_type::SIMPLE_NODE)
            function_nodes << item;
        else if (item->type() == graphics_type::LOOP_NODE)
            loops << item;
        else if (item->type() == graphics_type::MULTITHREAD_NODE)
            multithreads << item;
    }
    // When the recorded removal returns true it has handled the whole selection, and the per-node
    // loop below is skipped.
    if (remove_nodes_recorded(scene(), function_nodes + loops + multithreads,
                              QStringLiteral("删除节点")))
        return;
    // Fallback order: every function node first, then loops, then multithread nodes, each going
    // through delete_node.
    for (const QList<QGraphicsItem*>* nodes : {&function_nodes, &loops, &multithreads})
        for (QGraphicsItem* node : *nodes)
            delete_node(node);
}

// Removes one item: it first tries remove_nodes_recorded on a one-item list and stops there if
// that returns true, and a null item returns at once. Otherwise it goes step by step: release the
// container, drop the connections, unlink the item from its group, take it off the scene, print
// and delete. The item must not be touched after the final delete.
void NodeGraphicsView::delete_node(QGraphicsItem* item) {
    if (!item || remove_nodes_recorded(item->scene(), {item}, QStringLiteral("删除节点")))
        return;
    // Stays empty for an item that is not a canvas node; the print then uses the unknown-node
    // text.
    QString name;
    release_container(item);
    if (CanvasNode* node = as_canvas_node(item)) {
        node->remove_all_connections();
        name = node->display_name();
        // A deleted member must not stay listed by its group: that would be a dangling pointer.
        if (node->_parent_group) {
            // The group's remove_node may disband the group when this was its last live member;
            // the back-link is cleared here as well.
            node->_parent_group->remove_node(item);
            node->_parent_group = nullptr;
        }
    }
    if (QGraphicsScene* s = item->scene()) {
        // A joint drag under way (Delete pressed with the button held) must not move the item
        // once it is gone.
        if (CanvasNode* dragged = as_canvas_node(s->mouseGrabberItem()))
            dragged->_selected_items_initial_pos.remove(item);
        // The item leaves the scene before the delete below, so the scene keeps no pointer to
        // freed memory.
        s->removeItem(item);
    }
    print(QStringLiteral("已删除节点：") + (name.isEmpty() ? QStringLiteral("未知节点") : shown_name(name)));
    delete item;
}

// Toggles every node item on the scene, so the selected nodes become unselected and the others
// become selected; groups and wires keep their state.
void NodeGraphicsView::invert_selection() {
    if (!scene())
        return;
    for (QGraphicsItem* item : scene()->items())
        if (is_node_type(item->type()))
            item->setSelected(!item->isSelected());
}

// Copies the selection at an offset that duplicate_offset works out, moves the selection onto the
// copies and records the copies as one added-nodes step.
void NodeGraphicsView::duplicate_selected_nodes() {
    const QList<QGraphicsItem*> selected = _selected_nodes();
    // Also covers a missing scene, because _selected_nodes is empty then; scene() is non-null
    // below.
    if (selected.isEmpty()) {
        print(QStringLiteral("请先选择要复制的节点"));
        return;
    }
    const QList<QGraphicsItem*> copies =
        duplicate_nodes(scene(), selected, duplicate_offset(scene(), selected));
    for (QGraphicsItem* node : selected)
        node->setSelected(false);
    for (QGraphicsItem* copy : copies)
        copy->setSelected(true);
    record_added_nodes(scene(), copies, QStringLiteral("复制节点"));
    print(QStringLiteral("已复制并粘贴 %1 个节点").arg(copies.size()));
}

void NodeGraphicsView::group_selected_nodes() {
    if (!scene())
        return;
    for (QGraphicsItem* item : scene()->selectedItems()) {
        if (item->type() == graphics_type::NODE_GROUP) {
            QMessageBox::warning(this, QStringLiteral("不支持组嵌套"),
                                 QStringLiteral("当前版本不支持将多个组嵌套在一起。\n"
                                                "请解散现有组或选择单个节点进行打组。"));
            return;
        }
    }
    QList<QGraphicsItem*> nodes = _selected_nodes();
    if (nodes.isEmpty()) {
        print(QStringLiteral("请至少选择一个节点进行打组"));
        return;
    }
    QList<qint64> node_ids;
    for (QGraphicsItem* item : nodes)
        node_ids << as_canvas_node(item)->node_id;
    GroupEditRecorder recorder(scene(), node_ids, QStringLiteral("创建组"));
    QList<QGraphicsItem*> grouped;
    for (QGraphicsItem* item : nodes)
        if (as_canvas_node(item)->_parent_group)
            grouped << item;
    if (!grouped.isEmpty()) {
        // The default answer is No, so dismissing the dialog leaves the nodes in their old groups.
        const auto answer = QMessageBox::question(
            this, QStringLiteral("节点已分组"),
            QStringLiteral("有 %1 个节点已经在组中。\n是否将这些节点移动到新组？")
                .arg(grouped.size()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // The question ran an event loop: take only what is still selected on the canvas.
        const QList<QGraphicsItem*> selected_now = _selected_nodes();
        const QSet<QGraphicsItem*> still_selected(selected_now.cbegin(), selected_now.cend());
        nodes.erase(
            std::remove_if(nodes.begin(), nodes.end(),
                           [&](QGraphicsItem* item) { return !still_selected.contains(item); }),
            nodes.end());
        if (nodes.isEmpty())
            return;
        // Leaving an old group may disband that group if it empties.
        for (QGraphicsItem* item : nodes)
            if (NodeGroupLink* old_group = as_canvas_node(item)->_parent_group)
                old_group->remove_node(item);
    }
    // The number in the default name is the count of groups on the scene plus one: with 2 groups
    // the new one is numbered 3.
    int group_count = 0;
    for (QGraphicsItem* item : scene()->items())
        if (item->type() == graphics_type::NODE_GROUP)
            ++group_count;
    auto* group = new NodeGroup(nodes, QStringLiteral("组 %1").arg(group_count + 1));
    scene()->addItem(group);
    for (QGraphicsItem* item : nodes)
        item->setSelected(false);
    group->setSelected(true);
    print(QStringLiteral("已创建节点组，包含 %1 个节点").arg(nodes.size()));
    recorder.commit();
}

// The node's result and status are cleared before the request goes out, so what is shown
// afterwards comes only from this run.
void NodeGraphicsView::_debug_single_node(SimpleNodeItem* node) {
    node->result = ParamValue();
    node->reset_status();
    Q_EMIT debug_requested(DebugCommand::SingleNode, node->node_id);
}

void NodeGraphicsView::_debug_breakpoint(SimpleNodeItem* node) {
    node->result = ParamValue();
    node->reset_status();
    Q_EMIT debug_requested(DebugCommand::Breakpoint, node->node_id);
}

// The loop's execution state is reset before the request is emitted, as for function nodes.
void NodeGraphicsView::_debug_single_loop_node(LoopNodeItem* loop) {
    loop->reset_execution_state();
    Q_EMIT debug_requested(DebugCommand::SingleLoopNode, loop->node_id);
}

void NodeGraphicsView::_debug_breakpoint_loop(LoopNodeItem* loop) {
    loop->reset_execution_state();
    Q_EMIT debug_requested(DebugCommand::BreakpointLoop, loop->node_id);
}

} // namespace orvane
