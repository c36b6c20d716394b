// The canvas's context menus and the commands behind them and behind Ctrl+G, Ctrl+D and Space.
#include "canvas_fixture.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_group.h"
#include "core/graphics/range_loop_node_item.h"
#include "test_support.h"
#include "ui/modal_answerer.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QUndoStack>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The menu's entries top to bottom, a submenu as its title, separators left out.
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// Depth-first search. Each action's own text is checked before its submenu, and submenus are
// searched in order, so a debug submenu entry is found from the top menu. Returns nullptr when
// nothing matches.
QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = entry(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// Collects each item that qgraphicsitem_cast accepts as T, in scene.items() order.
template <typename T> QList<T*> items_of(QGraphicsScene& scene) {
    QList<T*> found;
    for (QGraphicsItem* item : scene.items())
        if (auto* typed = qgraphicsitem_cast<T*>(item))
            found << typed;
    return found;
}

// Counts wires by item type alone, whatever ports they join.
int wire_count(QGraphicsScene& scene) {
    int n = 0;
    for (QGraphicsItem* item : scene.items())
        n += item->type() == ConnectionItem::Type;
    return n;
}

// Four function nodes in a row, a range loop and a multithread node below them.
struct MenuCanvas : CanvasFixture {
    // Indexes 0 to 3 in the data rows refer to these nodes; 4 is loop and 5 is threads, following
    // the list built in the test.
    QList<SimpleNodeItem*> nodes;
    RangeLoopNodeItem* loop = nullptr;
    MultithreadNodeItem* threads = nullptr;

    MenuCanvas() {
        for (int i = 0; i < 4; ++i)
            nodes << add_node(two_in_one_out(QStringLiteral("节点%1").arg(i)), 200.0 * i, 0);
        loop = new RangeLoopNodeItem(QStringLiteral("区间循环"), 0, 300);
        scene.addItem(loop);
        threads = new MultithreadNodeItem(QStringLiteral("多线程处理"), 500, 300);
        scene.addItem(threads);
    }
    // The caller owns the menu; a null result means the item gets no menu, as in the empty-canvas
    // row.
    std::unique_ptr<QMenu> menu_for(QGraphicsItem* item) {
        return std::unique_ptr<QMenu>(view.build_context_menu(item));
    }
};

} // namespace

class TestCanvasCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { enter_temporary_working_dir(); }
    // Each test starts from a freshly reset node library.
    void init() { reset_node_library(); }

    void menu_entries_follow_the_target_and_the_selection_data() {
        // Each row gives the item clicked, the indexes to select first and the top-level entries
        // expected, with submenus given by title.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("expected");
        const QString debug = QStringLiteral("🔍 调试");
        // A function node (only) can show a thumbnail of its preview.
        const QString thumbnail = QStringLiteral("🖼 在节点上显示预览缩略图");
        QTest::newRow("function node, nothing selected")
            << "node0" << QList<int>{}
            << QStringList{debug, thumbnail, QStringLiteral("删除"), QStringLiteral("复制并粘贴")};
        // Six nodes on the canvas: four function nodes, the loop and the multithread node.
        QTest::newRow("selected node of three")
            << "node0" << QList<int>{0, 1, 2}
            << QStringList{debug,
                           QStringLiteral("打组 (3个节点)"),
                           QStringLiteral("反选节点 (3个)"),
                           thumbnail,
                           QStringLiteral("删除 (3个节点)"),
                           QStringLiteral("复制并粘贴 (3个节点)")};
        // The group and invert entries follow the selection even when the clicked node lies
        // outside it, while delete and duplicate fall back to the single clicked node.
        QTest::newRow("unselected node beside three")
            << "node3" << QList<int>{0, 1, 2}
            << QStringList{
                   debug,     QStringLiteral("打组 (3个节点)"), QStringLiteral("反选节点 (3个)"),
                   thumbnail, QStringLiteral("删除"),           QStringLiteral("复制并粘贴")};
        // The invert count is the six items minus the one selected: 6 − 1 = 5.
        QTest::newRow("the only selected node")
            << "node0" << QList<int>{0}
            << QStringList{
                   debug,     QStringLiteral("打组 (1个节点)"), QStringLiteral("反选节点 (5个)"),
                   thumbnail, QStringLiteral("删除"),           QStringLiteral("复制并粘贴")};
        // With all six items selected there is nothing left to invert, so that entry is gone.
        QTest::newRow("everything selected: no invert")
            << "node0" << QList<int>{0, 1, 2, 3, 4, 5}
            << QStringList{debug, QStringLiteral("打组 (6个节点)"), thumbnail,
                           QStringLiteral("删除 (6个节点)"),
                           QStringLiteral("复制并粘贴 (6个节点)")};
        // A loop offers debug, delete and duplicate, but no group, invert or thumbnail entries.
        QTest::newRow("loop") << "loop" << QList<int>{}
                              << QStringList{debug, QStringLiteral("删除"),
                                             QStringLiteral("复制并粘贴")};
        // The loop's port resolves to the loop, whose selection of {loop, node 0} gives counts of
        // 2.
        QTest::newRow("loop's input port stands for the loop")
            << "loop port" << QList<int>{4, 0}
            << QStringList{debug, QStringLiteral("删除 (2个节点)"),
                           QStringLiteral("复制并粘贴 (2个节点)")};
        // The multithread node offers only a delete entry.
        QTest::newRow("multithread node")
            << "threads" << QList<int>{5, 0} << QStringList{QStringLiteral("删除 (2个节点)")};
        QTest::newRow("unselected multithread node")
            << "threads" << QList<int>{0} << QStringList{QStringLiteral("删除")};
        // A null target yields no menu at all.
        QTest::newRow("empty canvas") << "nothing" << QList<int>{} << QStringList{};
    }

    void menu_entries_follow_the_target_and_the_selection() {
        QFETCH(QString, target);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, expected);
        MenuCanvas canvas;
        // The order here fixes the meaning of the indexes used in the data rows.
        QList<QGraphicsItem*> all{canvas.nodes[0], canvas.nodes[1], canvas.nodes[2],
                                  canvas.nodes[3], canvas.loop,     canvas.threads};
        for (int index : selected)
            all[index]->setSelected(true);
        QGraphicsItem* item = nullptr;
        // "nodeN" picks nodes[N] from the text after the four-letter prefix. Any other unknown
        // target leaves item null, which is the empty-canvas case.
        if (target.startsWith(QStringLiteral("node")))
            item = canvas.nodes[target.mid(4).toInt()];
        else if (target == QStringLiteral("loop"))
            item = canvas.loop;
        else if (target == QStringLiteral("loop port"))
            item = canvas.loop->input_ports.first();
        else if (target == QStringLiteral("threads"))
            item = canvas.threads;
        std::unique_ptr<QMenu> menu = canvas.menu_for(item);
        if (expected.isEmpty()) {
            QVERIFY(!menu);
            return;
        }
        QVERIFY(menu);
        QCOMPARE(entries(menu.get()), expected);
        // Any menu that opens with the debug entry must hold exactly the two debug modes in its
        // first action's submenu.
        if (expected.first() == QStringLiteral("🔍 调试"))
            QCOMPARE(entries(menu->actions().first()->menu()),
                     (QStringList{QStringLiteral("⚡ 单节点调试"), QStringLiteral("🐛 断点调试")}));
    }

    // The thumbnail entry is a switch of the clicked node, one undo step each way.
    void thumbnail_entry_switches_the_node() {
        MenuCanvas canvas;
        CanvasHistory history(&canvas.scene, nullptr);
        SimpleNodeItem* node = canvas.nodes[1];
        // Rebuilds the menu on each call and detaches the thumbnail action from it, so the action
        // outlives the menu that is destroyed when the lambda returns. Returns an empty pointer if
        // the entry is missing.
        const auto thumbnail_action = [&canvas, node] {
            std::unique_ptr<QMenu> menu = canvas.menu_for(node);
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("🖼 在节点上显示预览缩略图")) {
                    action->setParent(nullptr);
                    return std::unique_ptr<QAction>(action);
                }
            return std::unique_ptr<QAction>();
        };
        std::unique_ptr<QAction> action = thumbnail_action();
        // The node starts without a thumbnail, so the checkable entry starts unchecked.
        QVERIFY(action && action->isCheckable() && !action->isChecked());
        action->trigger();
        QVERIFY(node->shows_thumbnail());
        QVERIFY(!canvas.nodes[0]->shows_thumbnail());
        // A freshly built menu must show the node's new state.
        action = thumbnail_action();
        QVERIFY(action->isChecked());
        // The single toggle is exactly one undo command, which undo and redo then flip.
        QCOMPARE(history.stack()->count(), 1);
        history.stack()->undo();
        QVERIFY(!node->shows_thumbnail());
        history.stack()->redo();
        QVERIFY(node->shows_thumbnail());
    }

    void delete_entries_delete_the_target_or_the_selection() {
        MenuCanvas canvas;
        for (int i = 0; i < 3; ++i)
            canvas.nodes[i]->setSelected(true);
        SimpleNodeItem* fourth = canvas.nodes[3];
        // The fourth node is outside the selection, so the plain entry deletes only it and leaves
        // the three selected nodes.
        entry(canvas.menu_for(fourth).get(), QStringLiteral("删除"))->trigger();
        QCOMPARE(items_of<SimpleNodeItem>(canvas.scene).size(), 3);
        // Exactly one line is printed, naming the deleted node.
        QCOMPARE(canvas.sink.lines, QStringList{QStringLiteral("已删除节点：节点3")});

        // Clicking a selected node offers the counted entry, which deletes all three. The loop is
        // left in place.
        entry(canvas.menu_for(canvas.nodes[1]).get(), QStringLiteral("删除 (3个节点)"))->trigger();
        QVERIFY(items_of<SimpleNodeItem>(canvas.scene).isEmpty());
        QCOMPARE(items_of<LoopNodeItem>(canvas.scene).size(), 1);
    }

    void deleting_a_loop_from_its_menu_keeps_its_members() {
        MenuCanvas canvas;
        // Node 0 becomes a member of the loop before the loop is deleted.
        canvas.loop->add_node(canvas.nodes[0]);
        entry(canvas.menu_for(canvas.loop).get(), QStringLiteral("删除"))->trigger();
        QVERIFY(items_of<LoopNodeItem>(canvas.scene).isEmpty());
        // The member survives the loop and stays in the same scene.
        QCOMPARE(canvas.nodes[0]->scene(), &canvas.scene);
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("已删除节点：区间循环"));
    }

    void debug_entries_name_the_clicked_node() {
        MenuCanvas canvas;
        canvas.nodes[0]->setSelected(true);
        canvas.nodes[1]->setSelected(true);
        QSignalSpy spy(&canvas.view, &NodeGraphicsView::debug_requested);
        // Gives node 1 a result so the last check can see it cleared.
        canvas.nodes[1]->result = ParamValue(7);
        // The command carries the clicked node's id, not the selection's: single-node debugging
        // names node 1, and breakpoint debugging from node 0's menu names node 0.
        entry(canvas.menu_for(canvas.nodes[1]).get(), QStringLiteral("⚡ 单节点调试"))->trigger();
        entry(canvas.menu_for(canvas.nodes[0]).get(), QStringLiteral("🐛 断点调试"))->trigger();
        entry(canvas.menu_for(canvas.loop).get(), QStringLiteral("⚡ 单节点调试"))->trigger();
        entry(canvas.menu_for(canvas.loop).get(), QStringLiteral("🐛 断点调试"))->trigger();
        QCOMPARE(spy.size(), 4);
        // From a loop's menu the same two entries emit the loop variants of the commands, with the
        // loop's id.
        const QList<std::pair<DebugCommand, qint64>> expected{
            {DebugCommand::SingleNode, canvas.nodes[1]->node_id},
            {DebugCommand::Breakpoint, canvas.nodes[0]->node_id},
            {DebugCommand::SingleLoopNode, canvas.loop->node_id},
            {DebugCommand::BreakpointLoop, canvas.loop->node_id}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(spy[i][0].value<DebugCommand>(), expected[i].first);
            QCOMPARE(spy[i][1].toLongLong(), expected[i].second);
        }
        QVERIFY(canvas.nodes[1]->result.is_null()); // reset before the debugger runs
    }

    void duplicate_copies_the_selection_and_the_wires_among_it() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 200, 0);
        SimpleNodeItem* outside = canvas.add_node(two_in_one_out(QStringLiteral("丙")), 400, 0);
        // A nested value, used to check that the copy gets an equal parameter map.
        a->param_values["a"] = ParamValue::parse("[1, {\"k\": 2}]");
        // The a→b wire lies inside the selection; the outside→a wire crosses its boundary.
        connect_ports(a->output_ports[0], b->input_ports[1]);
        connect_ports(outside->output_ports[0], a->input_ports[0]);
        // A non-idle status, which must not carry over to the copy.
        a->set_status(NodeStatus::Success);
        a->setSelected(true);
        b->setSelected(true);
        // R is the right edge of the unselected node, the furthest right on the canvas; S.right is
        // the right edge of the selection.
        const qreal rightmost = outside->sceneBoundingRect().right();
        const qreal selection_right = b->sceneBoundingRect().right();

        // Ctrl+D on the viewport runs the duplicate command.
        QTest::keyClick(canvas.viewport(), Qt::Key_D, Qt::ControlModifier);

        const QList<SimpleNodeItem*> nodes = items_of<SimpleNodeItem>(canvas.scene);
        QCOMPARE(nodes.size(), 5);
        // Copies are told apart from the originals by selection, because duplicating selects the
        // copies and deselects the originals.
        SimpleNodeItem* a_copy = nullptr;
        SimpleNodeItem* b_copy = nullptr;
        for (SimpleNodeItem* node : nodes) {
            if (node->isSelected() && node->name == QStringLiteral("甲"))
                a_copy = node;
            if (node->isSelected() && node->name == QStringLiteral("乙"))
                b_copy = node;
        }
        QVERIFY(a_copy && b_copy && !a->isSelected() && !b->isSelected());
        // dx = R − S.right + 100 puts the copies 100 units past everything. For example, with R =
        // 520 and S.right = 320, dx = 300.
        const qreal dx = rightmost - selection_right + 100;
        QCOMPARE(a_copy->scenePos(), a->scenePos() + QPointF(dx, 0));
        QCOMPARE(b_copy->scenePos(), b->scenePos() + QPointF(dx, 0));
        QCOMPARE(a_copy->param_values, a->param_values);
        QCOMPARE(a_copy->get_status(), NodeStatus::Idle);
        // The wire between the two is copied, the wire from outside is not.
        QCOMPARE(wire_count(canvas.scene), 3);
        QCOMPARE(a_copy->output_ports[0]->connections.size(), 1);
        QCOMPARE(a_copy->output_ports[0]->connections[0]->end_port, b_copy->input_ports[1]);
        QVERIFY(a_copy->input_ports[0]->connections.isEmpty());
        QCOMPARE(canvas.sink.lines, QStringList{QStringLiteral("已复制并粘贴 2 个节点")});
    }

    void duplicate_offset_rule_data() {
        QTest::addColumn<qreal>("other_right"); // right edge of an unselected node; 0 = none
        QTest::addColumn<qreal>("expected_dx"); // from the copied node's right edge; 0 = R
        // A lone node is itself the rightmost, so R = S.right and dx = 100.
        QTest::newRow("rightmost node: copy 100 to the right of it") << qreal(0) << qreal(100);
        // This value is computed in the test from the other node's actual bounding rectangle.
        QTest::newRow("a node further right") << qreal(1000) << qreal(); // computed below
        // Everything left of x = 0: the right edge counts from 0.
        QTest::newRow("left of the origin") << qreal(-1) << qreal(0);
    }

    void duplicate_offset_rule() {
        QFETCH(qreal, other_right);
        QFETCH(qreal, expected_dx);
        CanvasFixture canvas;
        SimpleNodeItem* node = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        // The selected node's right edge, taken at its starting position.
        const qreal right = node->sceneBoundingRect().right();
        if (other_right > 0) {
            // Added at (0, 200) and then moved to x = other_right, so R comes from the moved node.
            SimpleNodeItem* other = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 0, 200);
            other->setPos(other_right, 200);
            expected_dx = other->sceneBoundingRect().right() - right + 100; // R - S.right + 100
        } else if (other_right < 0) {
            // Moving the node to −500 leaves every node left of 0, so R counts as 0 and the copy's
            // right edge lands at 100. For a right edge of −380, dx = 480.
            node->setPos(-500, 0);
            expected_dx = 100 - node->sceneBoundingRect().right(); // copy's right edge at 100
        }
        node->setSelected(true);
        canvas.view.duplicate_selected_nodes();
        SimpleNodeItem* copy = nullptr;
        for (SimpleNodeItem* item : items_of<SimpleNodeItem>(canvas.scene))
            if (item->isSelected())
                copy = item;
        QVERIFY(copy);
        QCOMPARE(copy->scenePos(), node->scenePos() + QPointF(expected_dx, 0));
    }

    void duplicate_copies_containers_without_members() {
        CanvasFixture canvas;
        auto* range = new RangeLoopNodeItem(QStringLiteral("区间循环"), 0, 0);
        canvas.scene.addItem(range);
        // Start −5, end 99 and step 7 are the values the copy must report.
        range->set_settings(LoopSettings{QStringLiteral("range"), -5, 99, 7, QStringLiteral("[]")});
        // The member is added inside the range loop; the copy must come without it.
        range->add_node(canvas.add_node(two_in_one_out(QStringLiteral("甲")), 20, 60));
        auto* list = new ListLoopNodeItem(QStringLiteral("List 循环"), 0, 400);
        canvas.scene.addItem(list);
        list->set_list_data(ParamValue("[\"a\", 18446744073709551617]"));
        auto* threads = new MultithreadNodeItem(QStringLiteral("多线程"), 0, 700);
        canvas.scene.addItem(threads);
        threads->set_input_list(ParamValue("[1, 2]"));
        threads->set_thread_count(ParamValue(9));
        threads->set_return_order(ParamValue("按完成顺序"));
        for (QGraphicsItem* item : QList<QGraphicsItem*>{range, list, threads})
            item->setSelected(true);

        canvas.view.duplicate_selected_nodes();

        QList<LoopNodeItem*> loops = items_of<LoopNodeItem>(canvas.scene);
        // The range and list loops plus their two copies; the multithread node and its copy are
        // not counted here.
        QCOMPARE(loops.size(), 4);
        for (LoopNodeItem* loop : loops) {
            // Only the copies are selected after duplicating.
            if (!loop->isSelected())
                continue;
            if (loop->is_range_loop()) {
                QVERIFY(qgraphicsitem_cast<RangeLoopNodeItem*>(loop));
                QCOMPARE(loop->range_start(), -5);
                QCOMPARE(loop->range_end(), 99);
                QCOMPARE(loop->range_step(), 7);
                QVERIFY(loop->nodes().isEmpty());
            } else {
                QVERIFY(qgraphicsitem_cast<ListLoopNodeItem*>(loop));
                QCOMPARE(loop->list_data(), list->list_data());
            }
        }
        MultithreadNodeItem* threads_copy = nullptr;
        // Any multithread item other than the original is the copy.
        for (MultithreadNodeItem* item : items_of<MultithreadNodeItem>(canvas.scene))
            if (item != threads)
                threads_copy = item;
        QVERIFY(threads_copy);
        QCOMPARE(threads_copy->node_name(), QStringLiteral("多线程"));
        QCOMPARE(threads_copy->input_list(), QStringLiteral("[1, 2]"));
        QCOMPARE(threads_copy->thread_count(), 9);
        QCOMPARE(threads_copy->return_order(), QStringLiteral("按完成顺序"));
        // The count covers the three containers only; the range loop's member is not included.
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("已复制并粘贴 3 个节点"));
    }

    void duplicate_with_nothing_selected_says_so() {
        CanvasFixture canvas;
        canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        // With nothing selected, nothing is copied and a single hint is printed.
        canvas.view.duplicate_selected_nodes();
        QCOMPARE(items_of<SimpleNodeItem>(canvas.scene).size(), 1);
        QCOMPARE(canvas.sink.lines, QStringList{QStringLiteral("请先选择要复制的节点")});
    }

    void group_command() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 200, 0);
        SimpleNodeItem* c = canvas.add_node(two_in_one_out(QStringLiteral("丙")), 400, 0);

        // With an empty selection, only a hint is printed.
        canvas.view.group_selected_nodes();
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("请至少选择一个节点进行打组"));

        a->setSelected(true);
        b->setSelected(true);
        // Ctrl+G groups the selection; the new group takes over the selection from its members.
        QTest::keyClick(canvas.viewport(), Qt::Key_G, Qt::ControlModifier);
        QList<NodeGroup*> groups = items_of<NodeGroup>(canvas.scene);
        QCOMPARE(groups.size(), 1);
        NodeGroup* first = groups.first();
        QCOMPARE(first->group_name(), QStringLiteral("组 1"));
        QVERIFY(first->isSelected() && !a->isSelected() && !b->isSelected());
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("已创建节点组，包含 2 个节点"));

        // A selection holding a group is refused.
        c->setSelected(true);
        // box() queues the button used to answer the next modal message box, and boxes records
        // each box as "title|text". QTRY_VERIFY waits until the answer has been given.
        ModalAnswerer answers;
        answers.box(QMessageBox::Ok);
        // The group is still selected from the previous step, alongside c, so grouping is refused
        // with one box and no new group is made.
        canvas.view.group_selected_nodes();
        QTRY_VERIFY(answers.done());
        QCOMPARE(answers.boxes,
                 QStringList{QStringLiteral("不支持组嵌套|当前版本不支持将多个组嵌套在一起。\n"
                                            "请解散现有组或选择单个节点进行打组。")});
        QCOMPARE(items_of<NodeGroup>(canvas.scene).size(), 1);

        // Members of another group: No leaves everything, Yes moves them and the old group,
        // emptied, disbands itself.
        canvas.scene.clearSelection();
        // a and b already belong to the first group and c does not, so the box counts 2 nodes.
        for (SimpleNodeItem* node : {a, b, c})
            node->setSelected(true);
        // Answering No leaves the first group as it was, still holding a and b.
        answers.box(QMessageBox::No);
        canvas.view.group_selected_nodes();
        QTRY_VERIFY(answers.done());
        QCOMPARE(answers.boxes.last(),
                 QStringLiteral("节点已分组|有 2 个节点已经在组中。\n是否将这些节点移动到新组？"));
        QCOMPARE(items_of<NodeGroup>(canvas.scene), QList<NodeGroup*>{first});
        QVERIFY(first->contains_node(a) && first->contains_node(b));

        // Answering Yes moves a and b out, and the first group, now empty, disbands; one group of
        // three remains.
        answers.box(QMessageBox::Yes);
        canvas.view.group_selected_nodes();
        QTRY_VERIFY(answers.done());
        groups = items_of<NodeGroup>(canvas.scene);
        QCOMPARE(groups.size(), 1);
        // The remaining group may be the old object or a new one, but it must hold all three
        // nodes.
        QVERIFY(groups.first() != first || first->nodes().size() == 3);
        QCOMPARE(groups.first()->nodes().size(), 3);
        // The old group went before the new one was counted.
        QCOMPARE(groups.first()->group_name(), QStringLiteral("组 1"));
        QVERIFY(canvas.sink.lines.contains(QStringLiteral("组 '组 1' 已解散")));
    }

    void second_group_is_numbered_two() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        // Each group is created from a separate selection of one node.
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 400, 0);
        a->setSelected(true);
        canvas.view.group_selected_nodes();
        canvas.scene.clearSelection();
        b->setSelected(true);
        canvas.view.group_selected_nodes();
        QStringList names;
        for (NodeGroup* group : items_of<NodeGroup>(canvas.scene))
            names << group->group_name();
        // Sorted because scene.items() need not follow creation order.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("组 1"), QStringLiteral("组 2")}));
    }

    void group_menu_entries() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 200, 0);
        // Built directly from two nodes and a name, without going through the view's command.
        auto* group = new NodeGroup({a, b}, QStringLiteral("组 1"));
        canvas.scene.addItem(group);
        std::unique_ptr<QMenu> menu(canvas.view.build_context_menu(group));
        QCOMPARE(entries(menu.get()),
                 (QStringList{QStringLiteral("选中全部节点"), QStringLiteral("解散组"),
                              QStringLiteral("重命名"), QStringLiteral("组保存为JSON")}));
        // Selecting all members prints how many were selected.
        entry(menu.get(), QStringLiteral("选中全部节点"))->trigger();
        QVERIFY(a->isSelected() && b->isSelected());
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("已选中组内 2 个节点"));

        // Dissolving clears each member's _parent_group and removes the group from the scene.
        entry(menu.get(), QStringLiteral("解散组"))->trigger();
        QVERIFY(items_of<NodeGroup>(canvas.scene).isEmpty());
        QVERIFY(!a->_parent_group && !b->_parent_group);
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("组 '组 1' 已解散"));
        // The menu outlives the group: its entries do nothing now.
        entry(menu.get(), QStringLiteral("重命名"))->trigger();
    }

    void invert_selection_leaves_groups_alone() {
        MenuCanvas canvas;
        // The group holds node 3 and is selected together with node 0.
        auto* group = new NodeGroup({canvas.nodes[3]}, QStringLiteral("组"));
        canvas.scene.addItem(group);
        group->setSelected(true);
        canvas.nodes[0]->setSelected(true);
        // Inverting flips nodes and containers only: node 0 is deselected, the other five become
        // selected, and the group keeps its selection.
        canvas.view.invert_selection();
        QVERIFY(!canvas.nodes[0]->isSelected());
        for (QGraphicsItem* item : QList<QGraphicsItem*>{
                 canvas.nodes[1], canvas.nodes[2], canvas.nodes[3], canvas.loop, canvas.threads})
            QVERIFY(item->isSelected());
        QVERIFY(group->isSelected());
    }

    void space_asks_for_the_pop_up() {
        CanvasFixture canvas;
        QSignalSpy spy(&canvas.view, &NodeGraphicsView::node_create_menu_requested);
        // With the cursor outside the view, the requested position falls back to the viewport
        // centre, sent both in global and in scene coordinates.
        QCursor::setPos(canvas.view.mapToGlobal(QPoint(-500, -500))); // outside the view
        QTest::keyClick(canvas.viewport(), Qt::Key_Space);
        QCOMPARE(spy.size(), 1);
        const QPoint centre = canvas.viewport()->rect().center();
        QCOMPARE(spy[0][0].toPoint(), canvas.viewport()->mapToGlobal(centre));
        QCOMPARE(spy[0][1].toPointF(), canvas.view.mapToScene(centre));

        // In the middle of a rubber band the keys wait.
        QTest::mousePress(canvas.viewport(), Qt::LeftButton, {}, QPoint(600, 600));
        QTest::keyClick(canvas.viewport(), Qt::Key_Space);
        QTest::mouseRelease(canvas.viewport(), Qt::LeftButton, {}, QPoint(620, 620));
        QCOMPARE(spy.size(), 1);
    }

    void keys_typed_into_a_group_name_stay_there() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        auto* group = new NodeGroup({a}, QStringLiteral("组"));
        canvas.scene.addItem(group);
        QSignalSpy spy(&canvas.view, &NodeGraphicsView::node_create_menu_requested);
        // The view has focus when start_rename opens the name editor, which must then receive the
        // keys.
        canvas.view.setFocus();
        group->start_rename();
        // End moves to the end of the name, so typing " A" turns "组" into "组 A"; the space goes
        // into the name and never opens the pop-up.
        QTest::keyClick(canvas.viewport(), Qt::Key_End);
        QTest::keyClicks(canvas.viewport(), QStringLiteral(" A"));
        QCOMPARE(spy.size(), 0);
        QCOMPARE(group->group_name(), QStringLiteral("组 A"));
    }
};

QTEST_MAIN(TestCanvasCommands)
#include "test_canvas_commands.moc"
