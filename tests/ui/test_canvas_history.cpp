/*
 * Checks the window's undo history by performing each kind of canvas edit the way a user would,
 * then requiring that it left exactly one command on the stack and that repeated undo and redo
 * bring back the canvas exactly as it was before and after the edit. canvas_state turns the scene
 * into a graph document plus a list of groups, with every array sorted so that comparisons do not
 * depend on item order. Before each test, init builds a new window, lays out a fixed base canvas
 * through build_base and clears the history, so every test starts with an empty stack; cleanup
 * destroys the window. Further tests cover restored nodes, catalogue renames, shortcut focus,
 * interrupted wire drags and overwrite loading.
 */
#include "config/settings.h"
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/container_name_editor.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/node_group.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "modal_answerer.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "ui/widgets/draggable_node_tree.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>
#include <algorithm>
#include <functional>

using namespace orvane;

namespace {

// Arrays in no meaningful order (the scene's item order changes when items come back) are
// compared sorted.
Json canonical(const Json& value) {
    // Objects are rebuilt key by key with each value canonicalised; values that are neither
    // objects nor arrays are returned as they are.
    if (value.is_object()) {
        Json result = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            result[it.key()] = canonical(it.value());
        return result;
    }
    if (!value.is_array())
        return value;
    std::vector<Json> items;
    for (const Json& item : value)
        items.push_back(canonical(item));
    // Sorting by each item's serialised text gives a total order, so two arrays holding the same
    // items in any order become equal; duplicates stay next to each other.
    std::sort(items.begin(), items.end(),
              [](const Json& a, const Json& b) { return write_json(a) < write_json(b); });
    Json result = Json::array();
    for (Json& item : items)
        result.push_back(std::move(item));
    return result;
}

// The user's view of the canvas: what a graph file holds, and every group with its members.
Json canvas_state(QGraphicsScene* scene) {
    // The graph document does not show grouping, so groups are collected separately and stored
    // under their own key.
    Json state = canonical(build_graph_document(scene));
    Json groups = Json::array();
    for (QGraphicsItem* item : scene->items())
        if (auto* group = dynamic_cast<NodeGroup*>(item)) {
            Json ids = Json::array();
            for (QGraphicsItem* member : group->nodes())
                ids.push_back(as_canvas_node(member)->node_id);
            groups.push_back({{"name", group->group_name().toStdString()}, {"ids", ids}});
        }
    // canonical also sorts each group's id list, so member order does not matter.
    state["canvas_groups"] = canonical(groups);
    return state;
}

} // namespace

// Every kind of canvas edit through the real window: one command each, undone and redone
// several times, the canvas equal to what it was before and after.
class TestCanvasHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<OrvaneWindow> window;
    // Ids rather than pointers: edits delete and restore items, and the tests look them up again
    // with find.
    qint64 a_id = 0, p_id = 0, member_id = 0, loop_id = 0, thread_id = 0;
    // Holds the graph files written by the load tests; it is removed together with the test
    // object.
    QTemporaryDir dir;

    template <typename T> T* find(qint64 id) { return node_cast<T>(CanvasNode::find(id)); }
    QUndoStack* stack() { return window->history->stack(); }
    // Turns scene coordinates into viewport points for QTest mouse events.
    QPoint at(const QPointF& scene_pos) { return window->view->mapFromScene(scene_pos); }
    QWidget* viewport() { return window->view->viewport(); }
    NodeGroup* group_of(qint64 id) {
        // A node's group is read from its _parent_group and is null when the node is not in a
        // group.
        return dynamic_cast<NodeGroup*>(CanvasNode::find(id)->_parent_group);
    }
    void select_only(const QList<qint64>& ids) {
        window->scene->clearSelection();
        for (qint64 id : ids)
            CanvasNode::find(id)->graphics_item()->setSelected(true);
    }
    void drag(QPoint from, QPoint to) {
        // The midpoint move makes sure the view sees movement between the press and the final
        // position.
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), (from + to) / 2);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    }
    void type(QWidget* widget, const QString& keys) {
        // Each character goes through toLatin1, so only Latin-1 keys can be typed this way; the
        // strings used here are digits and ASCII letters.
        for (const QChar ch : keys)
            QTest::keyClick(widget, ch.toLatin1());
    }

    // A canvas with a bit of everything, made without recording: two wired function nodes in
    // a group, a range loop with a member, a multithread node.
    void build_base() {
        QGraphicsScene* scene = window->scene;
        auto* a = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(scene, QStringLiteral("整数"), QPointF(0, 0)));
        // The integer node starts with value "5" and is wired to the print node's "data" input, so
        // deleting it also has to bring back a wire.
        a->param_values["value"] = "5";
        auto* p = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(scene, QStringLiteral("打印节点"), QPointF(250, 0)));
        connect_ports(a->output_port(QStringLiteral("output")),
                      p->input_port(QStringLiteral("data")));
        // Both function nodes go into "组 1", the group that the disband, rename and group-drag
        // edits change.
        scene->addItem(new NodeGroup({a, p}, QStringLiteral("组 1")));
        auto* loop = qgraphicsitem_cast<LoopNodeItem*>(
            place_library_node(scene, QStringLiteral("区间循环"), QPointF(0, 250)));
        auto* member = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(scene, QStringLiteral("字符串"), QPointF(40, 320)));
        // The string node becomes a member of the loop.
        loop->add_node(member);
        auto* thread = qgraphicsitem_cast<MultithreadNodeItem*>(
            place_library_node(scene, QStringLiteral("多线程处理"), QPointF(500, 250)));
        a_id = a->node_id;
        p_id = p->node_id;
        member_id = member->node_id;
        loop_id = loop->node_id;
        thread_id = thread->node_id;
        // Clearing after the build keeps the setup off the stack, so a test's first edit is
        // command 1.
        window->history->clear();
    }

    using Edit = std::function<void(TestCanvasHistory*)>;
    // A function-level static so the data function and the test see the same table with the same
    // indices; each entry's text becomes its row name.
    static const QList<std::pair<const char*, Edit>>& edits() {
        static const QList<std::pair<const char*, Edit>> table = {
            {"drop from the node tree",
             [](TestCanvasHistory* t) {
                 QMimeData mime;
                 mime.setText(QStringLiteral("字符串"));
                 // Scene point (600, 0) is clear of the base nodes, so the drop lands on empty
                 // canvas.
                 const QPoint point = t->at(QPointF(600, 0));
                 QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
                 QApplication::sendEvent(t->viewport(), &enter);
                 // The drop follows a drag-enter event, as in a real drag.
                 QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, {});
                 QApplication::sendEvent(t->viewport(), &drop);
             }},
            {"double-click in the node tree",
             [](TestCanvasHistory* t) {
                 QTreeWidgetItem* entry = t->window->node_tree
                                              ->findItems(QStringLiteral("字符串"),
                                                          Qt::MatchExactly | Qt::MatchRecursive)
                                              .value(0);
                 // A failing QVERIFY here only leaves the lambda; the test then stops by checking
                 // currentTestFailed.
                 QVERIFY(entry);
                 Q_EMIT t->window->node_tree->itemDoubleClicked(entry, 0);
             }},
            {"node picked in the search pop-up",
             [](TestCanvasHistory* t) {
                 QVERIFY(t->window->view->place_picked_node(QStringLiteral("List 循环"),
                                                            QPointF(700, 500)));
             }},
            {"Delete key on a wired group member",
             [](TestCanvasHistory* t) {
                 // The node is both wired and in a group, so the command has to bring back the
                 // wire and the group membership as well.
                 t->select_only({t->a_id});
                 t->window->view->setFocus();
                 QTest::keyClick(t->window->view, Qt::Key_Delete);
             }},
            {"Delete key on a loop member",
             [](TestCanvasHistory* t) {
                 t->select_only({t->member_id});
                 QTest::keyClick(t->window->view, Qt::Key_Delete);
             }},
            {"Delete key on a loop and the whole group",
             [](TestCanvasHistory* t) {
                 // Deleting all of a group's members together with a loop is recorded as one
                 // command.
                 t->select_only({t->loop_id, t->a_id, t->p_id});
                 QTest::keyClick(t->window->view, Qt::Key_Delete);
             }},
            {"clear canvas",
             [](TestCanvasHistory* t) {
                 testing::ModalAnswerer answerer;
                 // The clear button asks for confirmation first; the Yes answer is queued before
                 // the click.
                 answerer.box(QMessageBox::Yes);
                 t->window->view->clear_btn->click();
                 QVERIFY(answerer.done());
             }},
            {"drag of one node",
             [](TestCanvasHistory* t) {
                 auto* node = t->find<MultithreadNodeItem>(t->thread_id);
                 // An offset of (60, 60) from the node's position lands inside its body rather
                 // than on a port.
                 const QPointF grip = node->scenePos() + QPointF(60, 60);
                 t->drag(t->at(grip), t->at(grip + QPointF(80, 40)));
             }},
            {"drag of a selected group",
             [](TestCanvasHistory* t) {
                 NodeGroup* group = t->group_of(t->a_id);
                 // Just inside the group's top-left corner, so the drag takes hold of the group
                 // rather than one of its nodes.
                 const QPointF header = group->sceneBoundingRect().topLeft() + QPointF(8, 8);
                 t->drag(t->at(header), t->at(header + QPointF(60, 90)));
             }},
            {"wire drawn between two ports",
             [](TestCanvasHistory* t) {
                 PortItem* from =
                     t->find<LoopNodeItem>(t->loop_id)->output_port(QStringLiteral("迭代值"));
                 PortItem* to =
                     t->find<SimpleNodeItem>(t->member_id)->input_port(QStringLiteral("value"));
                 // Dragging from the loop's "迭代值" output to the member's "value" input creates one
                 // wire.
                 t->drag(t->at(from->get_center_scene_pos()), t->at(to->get_center_scene_pos()));
             }},
            {"wire removed at its input port",
             [](TestCanvasHistory* t) {
                 PortItem* input =
                     t->find<SimpleNodeItem>(t->p_id)->input_port(QStringLiteral("data"));
                 // Clicking the print node's "data" input removes the wire coming from the integer
                 // node.
                 QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                                   t->at(input->get_center_scene_pos()));
             }},
            {"parameter typed in the panel",
             [](TestCanvasHistory* t) {
                 t->select_only({t->a_id});
                 auto* field = qobject_cast<QLineEdit*>(
                     t->window->property_panel->param_editor(QStringLiteral("value")));
                 QVERIFY(field);
                 field->setFocus();
                 // Two keystrokes must still make only one command.
                 t->type(field, QStringLiteral("42"));
             }},
            {"loop setting edited",
             [](TestCanvasHistory* t) {
                 t->select_only({t->loop_id});
                 QList<QAbstractSpinBox*> spins =
                     t->window->property_panel->param_area->findChildren<QAbstractSpinBox*>();
                 QVERIFY(!spins.isEmpty());
                 spins.first()->setFocus();
                 // Two steps up must still make only one command.
                 QTest::keyClick(spins.first(), Qt::Key_Up);
                 QTest::keyClick(spins.first(), Qt::Key_Up);
             }},
            {"multithread setting edited",
             [](TestCanvasHistory* t) {
                 t->select_only({t->thread_id});
                 auto* order = t->window->property_panel->param_area->findChild<QComboBox*>();
                 QVERIFY(order);
                 // Moving the first combo box in the multithread settings to index 1 changes the
                 // setting.
                 order->setCurrentIndex(1);
             }},
            {"container renamed in its header",
             [](TestCanvasHistory* t) {
                 auto* loop = t->find<LoopNodeItem>(t->loop_id);
                 t->window->view->setFocus();
                 loop->name_editor()->start_editing();
                 // Typed into the view, which passes the keys on to the header's name editor.
                 t->type(t->window->view, QStringLiteral("xy"));
                 // Clearing the focus item ends the editing, which is when the rename gets
                 // recorded.
                 t->window->scene->setFocusItem(nullptr);
             }},
            {"duplicate",
             [](TestCanvasHistory* t) {
                 // The integer and print nodes are duplicated together with their wire.
                 t->select_only({t->a_id, t->p_id});
                 t->window->view->duplicate_selected_nodes();
             }},
            {"group",
             [](TestCanvasHistory* t) {
                 t->select_only({t->loop_id, t->thread_id});
                 // The loop and the multithread node form a new group.
                 t->window->view->group_selected_nodes();
             }},
            {"disband", [](TestCanvasHistory* t) { disband_group_recorded(t->group_of(t->a_id)); }},
            {"group renamed",
             [](TestCanvasHistory* t) {
                 QLineEdit* field = t->group_of(t->a_id)->name_field();
                 // selectAll makes the typed text replace the group name instead of adding to it.
                 field->selectAll();
                 t->type(field, QStringLiteral("ab"));
             }},
            {"increment load",
             [](TestCanvasHistory* t) {
                 const QString path = t->dir.filePath(QStringLiteral("more.json"));
                 QString error;
                 // Two nodes and one wire between them; loading adds them as one command.
                 const Json document = {
                     {"nodes", Json::array({{{"id", 1}, {"type", "整数"}, {"x", 0.0}, {"y", 0.0}},
                                            {{"id", 2}, {"type", "打印节点"}, {"x", 200.0}}})},
                     {"connections", Json::array({{{"from_node", 1},
                                                   {"from_port", "output"},
                                                   {"to_node", 2},
                                                   {"to_port", "data"}}})}};
                 QVERIFY(write_graph_file(path, document, &error));
                 // An incremental load must add to the canvas and record one command.
                 QVERIFY(t->window->load_graph_file(path, GraphLoadMode::Increment, false));
             }},
        };
        return table;
    }

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void init() {
        reset_node_library();
        // Deleting without the question the window asks by default (that question is tested
        // with the settings' effects).
        settings().set(QStringLiteral("nodes.confirm_node_deletion"), false);
        // Each test gets a new window, built after the setting is changed so the window uses it.
        window = std::make_unique<OrvaneWindow>();
        window->resize(1400, 900);
        window->show();
        // The window has to be shown, exposed and active before focus and key events reach its
        // widgets.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        build_base();
        // Centred near the base nodes so that every mapped point falls inside the viewport.
        window->view->centerOn(QPointF(300, 250));
        window->view->setFocus();
    }
    // Destroying the window here means every data row begins with a newly built canvas.
    void cleanup() { window.reset(); }

    void every_edit_is_one_command_that_undoes_and_redoes_data() {
        QTest::addColumn<int>("edit");
        // One data row per table entry, named by the entry's text.
        for (int i = 0; i < edits().size(); ++i)
            QTest::newRow(edits().at(i).first) << i;
    }
    void every_edit_is_one_command_that_undoes_and_redoes() {
        QFETCH(int, edit);
        const Json before = canvas_state(window->scene);
        edits().at(edit).second(this);
        // Stops here when the edit's own QVERIFY failed, since that only left the lambda.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stack()->count(), 1);
        const Json after = canvas_state(window->scene);
        // Proves that the edit changed the canvas at all.
        QVERIFY(after != before);
        // Three rounds, so that a command which undoes or redoes correctly only once still fails
        // the test.
        for (int cycle = 0; cycle < 3; ++cycle) {
            window->undo();
            QCOMPARE(canvas_state(window->scene), before);
            window->redo();
            QCOMPARE(canvas_state(window->scene), after);
        }
    }

    // A node that comes back is the node the older and newer commands find: its edits undo and
    // redo across its deletion, whatever happened to its catalogue entry meanwhile.
    void restored_nodes_are_found_again_by_every_command() {
        // A custom copy of the integer function under a new name, so it can be removed from the
        // catalogue later.
        auto function = std::make_shared<NodeFunction>(*get_node_function(QStringLiteral("整数")));
        function->name = QStringLiteral("自定义整数");
        function->is_custom = true;
        add_node_to_library(function->name, function, QStringLiteral("自定义"));
        QTreeWidgetItem* entry = nullptr;
        // Rebuilds the node tree so that the new entry can be found and double-clicked.
        window->_refresh_node_tree();
        entry = window->node_tree->findItems(function->name, Qt::MatchExactly | Qt::MatchRecursive)
                    .value(0);
        QVERIFY(entry);
        Q_EMIT window->node_tree->itemDoubleClicked(entry, 0); // 1: placed
        // Falls back to the first function node, then picks the one placed from the custom entry.
        SimpleNodeItem* node = get_function_nodes(window->scene).value(0);
        for (SimpleNodeItem* candidate : get_function_nodes(window->scene))
            if (candidate->name == function->name)
                node = candidate;
        const qint64 id = node->node_id;
        // A lambda so each use asks the panel for the editor of whatever is currently selected.
        auto value_field = [this] {
            return qobject_cast<QLineEdit*>(
                window->property_panel->param_editor(QStringLiteral("value")));
        };

        select_only({id});
        value_field()->setFocus();
        type(value_field(), QStringLiteral("7"));      // 2: edited
        QTest::keyClick(window->view, Qt::Key_Delete); // 3: deleted
        QVERIFY(!CanvasNode::find(id)->graphics_item()->scene());
        // With the catalogue entry gone, bringing the node back cannot depend on the catalogue.
        QVERIFY(remove_node_from_library(function->name));

        window->undo(); // the deletion
        QCOMPARE(find<SimpleNodeItem>(id)->scene(), window->scene);
        select_only({id});
        value_field()->setFocus();
        type(value_field(), QStringLiteral("8")); // 3': edited again, the deletion's redo goes
        // The stack holds placement, edit "7" and edit "8"; the new edit dropped the deletion's
        // redo, so the count is 3.
        QCOMPARE(stack()->count(), 3);

        window->undo();
        // Undoing "8" gives "07": the default "0" with the "7" added.
        QCOMPARE(find<SimpleNodeItem>(id)->param_values["value"], Json("07"));
        // The panel shows the value the undo brought back.
        QCOMPARE(value_field()->text(), QStringLiteral("07"));
        window->undo();
        window->undo();
        // Two more undos remove edit "7" and then the placement, taking the node off the canvas.
        QVERIFY(!find<SimpleNodeItem>(id)->scene());
        window->redo();
        window->redo();
        window->redo();
        // Three redos replace it and apply both edits, giving "078", with nothing left to redo.
        QCOMPARE(find<SimpleNodeItem>(id)->param_values["value"], Json("078"));
        QCOMPARE(find<SimpleNodeItem>(id)->scene(), window->scene);
        QVERIFY(!stack()->canRedo());
    }

    // A node waiting in the history for an undo follows a catalogue edit of its function like
    // the nodes on the canvas.
    void held_nodes_follow_a_renamed_catalogue_entry() {
        auto function = std::make_shared<NodeFunction>(*get_node_function(QStringLiteral("整数")));
        function->name = QStringLiteral("旧名");
        function->is_custom = true;
        add_node_to_library(function->name, function, QStringLiteral("自定义"));
        QGraphicsItem* item = place_library_node(window->scene, function->name, QPointF(900, 0));
        const qint64 id = as_canvas_node(item)->node_id;
        select_only({id});
        // The deletion is recorded, so the node waits in the history.
        window->view->delete_selected_nodes();

        auto renamed = std::make_shared<NodeFunction>(*function);
        renamed->name = QStringLiteral("新名");
        remove_node_from_library(function->name);
        add_node_to_library(renamed->name, renamed, QStringLiteral("自定义"));
        // The window is told about the rename after the catalogue has been changed.
        window->_on_custom_node_updated(function->name, renamed->name, QStringLiteral("自定义"));

        window->undo();
        QCOMPARE(find<SimpleNodeItem>(id)->name, renamed->name);
        // The restored node carries the new name and the renamed function.
        QCOMPARE(find<SimpleNodeItem>(id)->func, NodeFunctionPtr(renamed));
    }

    void nothing_moved_records_nothing() {
        auto* node = find<MultithreadNodeItem>(thread_id);
        const QPoint grip = at(node->scenePos() + QPointF(60, 60));
        // A click that does not move the node must not record a move.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, grip);
        // (900, 700) to (950, 750) is empty canvas, so this drag only draws a rubber band.
        drag(at(QPointF(900, 700)), at(QPointF(950, 750))); // a rubber band
        QCOMPARE(stack()->count(), 0);
    }

    void toolbar_actions_name_the_command() {
        QVERIFY(!window->undo_action->isEnabled());
        QVERIFY(!window->redo_action->isEnabled());
        select_only({a_id});
        window->view->delete_selected_nodes();
        QVERIFY(window->undo_action->isEnabled());
        // The tooltips name the command that will be undone or redone.
        QCOMPARE(window->undo_action->toolTip(), QStringLiteral("撤销 删除节点"));
        window->undo_action->trigger();
        // With the only command undone, undo is disabled.
        QVERIFY(!window->undo_action->isEnabled());
        QCOMPARE(window->redo_action->toolTip(), QStringLiteral("重做 删除节点"));
        window->redo_action->trigger();
        // The redo deletes the node again.
        QVERIFY(!CanvasNode::find(a_id)->graphics_item()->scene());
    }

    // The keys undo and redo the canvas unless a text field that has its own history has the
    // focus.
    void shortcuts_leave_text_fields_their_own_undo_data() {
        // Ctrl+Z should reach the canvas history only when the view has the focus.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("canvas_undone");
        QTest::newRow("canvas") << QStringLiteral("canvas") << true;
        QTest::newRow("panel field") << QStringLiteral("panel") << false;
        QTest::newRow("group name") << QStringLiteral("group") << false;
        QTest::newRow("container name") << QStringLiteral("container") << false;
    }
    void shortcuts_leave_text_fields_their_own_undo() {
        QFETCH(QString, focus);
        QFETCH(bool, canvas_undone);
        select_only({thread_id});
        // One recorded deletion, so stack index 1 means nothing has been undone yet.
        window->view->delete_selected_nodes();
        // Selecting the integer node gives the panel a "value" field to focus.
        select_only({a_id});
        if (focus == QStringLiteral("canvas")) {
            window->view->setFocus();
        } else if (focus == QStringLiteral("panel")) {
            window->property_panel->param_editor(QStringLiteral("value"))->setFocus();
        } else if (focus == QStringLiteral("group")) {
            window->view->setFocus();
            group_of(a_id)->start_rename();
        } else {
            window->view->setFocus();
            find<LoopNodeItem>(loop_id)->name_editor()->start_editing();
        }
        // Keys go to whichever widget ended up with the focus, which for the renames is the editor
        // that was just opened.
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        // Index 0 means that Ctrl+Z undid the deletion.
        QCOMPARE(stack()->index() == 0, canvas_undone);
        if (!canvas_undone)
            return;
        // Both redo shortcuts are tried; each must go back to index 1, and the undo after it
        // returns to index 0 for the next one.
        for (const QKeyCombination keys :
             {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y}) {
            QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
            QCOMPARE(stack()->index(), 1);
            window->undo();
        }
    }

    // Whatever takes the node a wire is being dragged from off the canvas ends the drag: the
    // release connects nothing and records nothing.
    void taking_the_source_off_mid_drag_ends_the_wire_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Delete") << QStringLiteral("Delete");
        QTest::newRow("undo of its placement") << QStringLiteral("undo");
        QTest::newRow("redo of its deletion") << QStringLiteral("redo");
    }
    void taking_the_source_off_mid_drag_ends_the_wire() {
        QFETCH(QString, how);
        QGraphicsItem* source = CanvasNode::find(a_id)->graphics_item();
        if (how == QStringLiteral("undo")) {
            // In this row, placing a new node is the only command, so Ctrl+Z removes the source.
            source = window->view->place_picked_node(QStringLiteral("整数"), QPointF(0, 500));
        } else if (how == QStringLiteral("redo")) {
            select_only({a_id});
            window->view->delete_selected_nodes();
            // In this row, a's deletion is undone, so Ctrl+Y deletes it again.
            window->undo();
        }
        // Delete acts on the selection, so the source is selected.
        select_only({as_canvas_node(source)->node_id});
        PortItem* target = find<MultithreadNodeItem>(thread_id)->input_ports.first();
        // The snapshot is taken after the setup, so it is the canvas just before the press.
        const Json before = canvas_state(window->scene);
        const QPoint from = at(as_canvas_node(source)->output_ports.first()->scenePos());
        const QPoint to = at(target->scenePos());

        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), (from + to) / 2);
        // Pressing on the output port and moving has to start a temporary wire.
        QVERIFY(window->view->temp_connection);
        if (how == QStringLiteral("Delete"))
            QTest::keyClick(viewport(), Qt::Key_Delete);
        else if (how == QStringLiteral("undo"))
            QTest::keyClick(viewport(), Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::keyClick(viewport(), Qt::Key_Y, Qt::ControlModifier);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);

        // The source is off the canvas, the drag is over and the target got no connection.
        QVERIFY(!source->scene());
        QVERIFY(!window->view->temp_connection);
        QVERIFY(!window->view->start_port);
        QVERIFY(target->connections.isEmpty());
        // Every remaining wire has both of its ports still on the canvas, so no wire was left
        // attached to the removed node.
        for (QGraphicsItem* item : window->scene->items())
            if (auto* wire = qgraphicsitem_cast<ConnectionItem*>(item))
                QVERIFY(wire->end_port && wire->end_port->scene() && wire->start_port->scene());
        // Taking the gesture's one command back gives the canvas as it was before the press.
        if (how == QStringLiteral("undo"))
            window->redo();
        else
            window->undo();
        // After that one step back, the canvas must equal the snapshot taken before the press.
        QCOMPARE(canvas_state(window->scene), before);
    }

    // Overwrite loading starts a fresh history from the file, which counts as saved.
    void overwrite_load_starts_a_fresh_history() {
        select_only({a_id});
        window->view->delete_selected_nodes();
        const QString path = dir.filePath(QStringLiteral("fresh.json"));
        QString error;
        // The saved file holds the canvas with the integer node already deleted.
        QVERIFY(write_graph_file(path, build_graph_document(window->scene), &error));
        QVERIFY(window->load_graph_file(path, GraphLoadMode::Overwrite, false));
        // The deletion recorded before the load does not survive it.
        QCOMPARE(stack()->count(), 0);
        // The canvas as loaded counts as saved.
        QVERIFY(!window->has_unsaved_changes());
    }
};

QTEST_MAIN(TestCanvasHistory)
#include "test_canvas_history.moc"
