// The canvas's context menus, one per kind of thing under the mouse, and the node-create
// pop-up that a right-click on empty canvas or Space opens.
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/graphics_types.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/node_group.h"
#include "core/graphics/simple_node_item.h"
#include "utils/printing.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

namespace orvane {

namespace {

// A port, a container's name or a group's name field stands for the node or group it belongs
// to; anything else (a wire) stands for itself.
QGraphicsItem* menu_target(QGraphicsItem* item) {
    // Walks up from the hit item through its parents, and the first node or group wins; a port on
    // a node therefore yields that node.
    for (QGraphicsItem* it = item; it; it = it->parentItem())
        if (is_node_type(it->type()) || it->type() == graphics_type::NODE_GROUP)
            return it;
    // When no node or group is found (empty canvas or a wire), the result is null and
    // contextMenuEvent opens the node-create pop-up.
    return nullptr;
}

// The node with that id while it is still on this scene.
QGraphicsItem* live_node(const QGraphicsScene* scene, qint64 id) {
    // Looks the node up again by id, so a node deleted after the menu was built gives null rather
    // than a dangling pointer; a node that sits on another scene also gives null.
    CanvasNode* node = CanvasNode::find(id);
    QGraphicsItem* item = node ? node->graphics_item() : nullptr;
    return item && item->scene() == scene ? item : nullptr;
}

} // namespace

// Shows the menu for what is under the mouse. A null menu sends a right-click on empty space to
// the create pop-up, placed at the click mapped into scene coordinates.
void NodeGraphicsView::contextMenuEvent(QContextMenuEvent* event) {
    // No menu in the middle of another gesture: its release would never reach the view.
    if (_panning || _selecting || temp_connection ||
        (QGuiApplication::mouseButtons() & ~Qt::RightButton)) {
        event->accept();
        return;
    }
    QMenu* menu = build_context_menu(itemAt(event->pos()));
    if (!menu) {
        _show_node_create_menu(event->globalPos(), mapToScene(event->pos()));
        event->accept();
        return;
    }
    // exec blocks in its own event loop until an entry is chosen or the menu closes; the menu is
    // deleted right after.
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}

// The caller owns the returned menu. The result is null when nothing under the mouse maps to a
// node or a group.
QMenu* NodeGraphicsView::build_context_menu(QGraphicsItem* item) {
    QGraphicsItem* target = menu_target(item);
    if (!target)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    if (auto* group = qgraphicsitem_cast<NodeGroup*>(target))
        _fill_group_menu(menu, group);
    else
        _fill_node_menu(menu, target);
    return menu;
}

// counted is true only when the right-clicked node is part of a multi-selection; the entries then
// act on the whole selection. For example, with 3 nodes selected, right-clicking one of them
// offers the 3-node delete, while right-clicking an unselected node offers the single delete. The
// handlers capture the node id rather than the pointer, because the menu's event loop can delete
// items.
void NodeGraphicsView::_fill_node_menu(QMenu* menu, QGraphicsItem* target) {
    const qint64 target_id = as_canvas_node(target)->node_id;
    const QList<QGraphicsItem*> selected = _selected_nodes();
    const int n = selected.size();
    const bool counted = n > 1 && target->isSelected();
    auto add = [this, menu](const QString& text, auto action) {
        connect(menu->addAction(text), &QAction::triggered, this, action);
    };
    // live_node may return null here, and delete_node returns at once on null.
    auto delete_target = [this, target_id] {
        if (deletion_confirmed(1))
            delete_node(live_node(scene(), target_id));
    };
    // The count passed to the confirmation is taken again when the entry is chosen, not when the
    // menu was built.
    auto delete_selected = [this] {
        if (deletion_confirmed(int(_selected_nodes().size())))
            delete_selected_nodes();
    };
    const QString delete_selected_text = QStringLiteral("删除 (%1个节点)").arg(n);

    // A multithread node gets only a delete entry.
    if (target->type() == graphics_type::MULTITHREAD_NODE) {
        if (counted)
            add(delete_selected_text, delete_selected);
        else
            add(QStringLiteral("删除"), delete_target);
        return;
    }

    // Each debug handler casts to the type it needs, so a node that has meanwhile become something
    // else, or is gone, is skipped.
    const bool is_loop = target->type() == graphics_type::LOOP_NODE;
    QMenu* debug_menu = menu->addMenu(QStringLiteral("🔍 调试"));
    debug_menu->setToolTipsVisible(true);
    QAction* single = debug_menu->addAction(QStringLiteral("⚡ 单节点调试"));
    QAction* breakpoint = debug_menu->addAction(QStringLiteral("🐛 断点调试"));
    if (is_loop) {
        single->setToolTip(QStringLiteral("仅调试该循环节点，使用属性面板的循环配置"));
        breakpoint->setToolTip(QStringLiteral("调试该循环节点及其上游依赖节点"));
        connect(single, &QAction::triggered, this, [this, target_id] {
            if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(live_node(scene(), target_id)))
                _debug_single_loop_node(loop);
        });
        connect(breakpoint, &QAction::triggered, this, [this, target_id] {
            if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(live_node(scene(), target_id)))
                _debug_breakpoint_loop(loop);
        });
    } else {
        single->setToolTip(QStringLiteral("仅调试该节点，使用属性面板的输入值"));
        breakpoint->setToolTip(QStringLiteral("调试该节点及其上游依赖路径上的所有节点"));
        connect(single, &QAction::triggered, this, [this, target_id] {
            if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(live_node(scene(), target_id)))
                _debug_single_node(node);
        });
        connect(breakpoint, &QAction::triggered, this, [this, target_id] {
            if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(live_node(scene(), target_id)))
                _debug_breakpoint(node);
        });
    }
    menu->addSeparator();

    // Loops get neither entry. The invert label counts the nodes that would become selected: with
    // 5 nodes and 2 selected it shows 3. It appears only when some, but not all, nodes are
    // selected.
    if (!is_loop) {
        int all_nodes = 0;
        for (QGraphicsItem* item : scene()->items())
            if (is_node_type(item->type()))
                ++all_nodes;
        if (n >= 1)
            add(QStringLiteral("打组 (%1个节点)").arg(n), [this] { group_selected_nodes(); });
        if (n > 0 && n < all_nodes)
            add(QStringLiteral("反选节点 (%1个)").arg(all_nodes - n),
                [this] { invert_selection(); });
    }
    // The state is captured before the toggle and recorded as one node edit; a toggle that matches
    // the current state records nothing.
    if (auto* function = qgraphicsitem_cast<SimpleNodeItem*>(target)) {
        QAction* thumbnail =
            menu->addAction(QStringLiteral("🖼 在节点上显示预览缩略图"));
        thumbnail->setCheckable(true);
        thumbnail->setChecked(function->shows_thumbnail());
        connect(thumbnail, &QAction::toggled, this, [this, target_id](bool shown) {
            auto* node = qgraphicsitem_cast<SimpleNodeItem*>(live_node(scene(), target_id));
            if (!node || node->shows_thumbnail() == shown)
                return;
            const ParamValue before = node_state(node);
            node->set_shows_thumbnail(shown);
            record_node_edit(node, before, QStringLiteral("show_thumbnail"),
                             shown ? QStringLiteral("显示预览缩略图")
                                   : QStringLiteral("隐藏预览缩略图"));
        });
    }
    // In both branches duplicate_selected_nodes copies the current selection, not just the
    // right-clicked node.
    if (counted) {
        add(delete_selected_text, delete_selected);
        add(QStringLiteral("复制并粘贴 (%1个节点)").arg(n), [this] { duplicate_selected_nodes(); });
    } else {
        add(QStringLiteral("删除"), delete_target);
        add(QStringLiteral("复制并粘贴"), [this] { duplicate_selected_nodes(); });
    }
}

// Each entry runs only if the group is still among the scene's items; disband removes the group
// from its scene first, so a disbanded group fails this check.
void NodeGraphicsView::_fill_group_menu(QMenu* menu, NodeGroup* group) {
    // The group may be gone by the time an entry is chosen (disbanded with its last member).
    auto add = [this, menu, group](const QString& text, auto action) {
        connect(menu->addAction(text), &QAction::triggered, this, [this, group, action] {
            if (scene() && scene()->items().contains(group))
                action(group);
        });
    };
    add(QStringLiteral("选中全部节点"), [](NodeGroup* g) {
        const QList<QGraphicsItem*> members = g->nodes();
        for (QGraphicsItem* member : members)
            member->setSelected(true);
        print(QStringLiteral("已选中组内 %1 个节点").arg(members.size()));
    });
    menu->addSeparator();
    add(QStringLiteral("解散组"), [](NodeGroup* g) { disband_group_recorded(g); });
    add(QStringLiteral("重命名"), [](NodeGroup* g) { g->start_rename(); });
    add(QStringLiteral("组保存为JSON"), [](NodeGroup* g) { g->save_group_to_json(); });
}

// If the cursor is outside the viewport, the pop-up opens at the viewport's centre instead.
void NodeGraphicsView::_show_node_menu_at_cursor() {
    QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(pos))
        pos = viewport()->rect().center();
    _show_node_create_menu(viewport()->mapToGlobal(pos), mapToScene(pos));
}

// Only emits the request; whatever is connected to the signal shows the pop-up.
void NodeGraphicsView::_show_node_create_menu(const QPoint& global_pos, const QPointF& scene_pos) {
    Q_EMIT node_create_menu_requested(global_pos, scene_pos);
}

// A null placement records nothing; the item, or null, goes back to the caller.
QGraphicsItem* NodeGraphicsView::place_picked_node(const QString& name, const QPointF& scene_pos) {
    QGraphicsItem* item = place_library_node(scene(), name, scene_pos, PlacementLine::AsciiColon);
    if (item)
        record_added_nodes(scene(), {item}, QStringLiteral("添加节点"));
    return item;
}

} // namespace orvane
