/*
 * Exercises NodeGroup on a CanvasFixture canvas: how its frame is sized around member nodes, and
 * how header drags, member drags and double-click renaming behave. Further tests cover how the
 * group disbands, how it survives deleted members and scene clears, how it saves itself as JSON
 * and how it follows the theme. Nodes are usually added first, and then a NodeGroup is built from
 * them and added to the scene; one test also checks the reverse order. A group that leaves the
 * scene is deleted later, so cleanup flushes deferred deletes after every test, and tests that
 * watch the deletion flush them themselves.
 */
#include "core/graphics/canvas_fixture.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_group.h"
#include "test_support.h"
#include "utils/theme_manager.h"
#include "values/json_reader.h"

#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QPointer>

using namespace orvane;
using testing::CanvasFixture;

// Registers the list type so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

void process_deferred_deletes() {
    // Delivers only pending DeferredDelete events for every object, which completes deleteLater
    // calls without processing other queued events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A node without parameters: its scene bounding rectangle is 130 x 60 around a 120 x 50 body.
SimpleNodeItem* add_plain_node(CanvasFixture& canvas, qreal x, qreal y) {
    return canvas.add_node(testing::make_function(QStringLiteral("常量"), {}, true), x, y);
}

// Wires sit at the scene origin and draw their line in scene coordinates.
bool wire_is_attached(const ConnectionItem* wire) {
    return wire->line() ==
           QLineF(wire->start_port->get_center_scene_pos(), wire->end_port->get_center_scene_pos());
}

} // namespace

class TestNodeGroup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void cleanup() { process_deferred_deletes(); }

    void fits_around_its_members_data() {
        QTest::addColumn<QList<QPointF>>("positions");
        QTest::addColumn<QRectF>("expected");
        // Node bounds start 5 above and left of the node's position.
        QTest::newRow("one node at the origin")
            << QList<QPointF>{{5, 5}} << QRectF(-15, -43, 160, 118);
        QTest::newRow("two nodes apart")
            << QList<QPointF>{{5, 5}, {305, 205}} << QRectF(-15, -43, 460, 318);
    }
    // One node at (5, 5) has bounds (0, 0)–(130, 60). The frame adds 15 on the left, right and
    // bottom and 43 on top (a 28-high header plus 15), giving (-15, -43) at 160 x 118. Two nodes
    // at (5, 5) and (305, 205) span 430 x 260, so the frame is 460 x 318.
    void fits_around_its_members() {
        QFETCH(QList<QPointF>, positions);
        QFETCH(QRectF, expected);
        CanvasFixture canvas;
        QList<QGraphicsItem*> nodes;
        for (const QPointF& pos : positions)
            nodes << add_plain_node(canvas, pos.x(), pos.y());
        auto* group = new NodeGroup(nodes, QStringLiteral("组 1"));
        canvas.scene.addItem(group);
        QCOMPARE(group->sceneBoundingRect(), expected);
        // header_rect is in the group's own coordinates, whose origin is the frame's top-left
        // corner.
        QCOMPARE(group->header_rect(), QRectF(0, 0, expected.width(), 28));
        // The name field is at most 150 wide and keeps at least 10 free on each side: a width of
        // 160 gives 140 at x 10, and 460 gives 150 at x 155.
        const qreal field_width = std::min(expected.width() - 20, 150.0);
        QCOMPARE(group->name_proxy()->geometry(),
                 QRectF((expected.width() - field_width) / 2, 4, field_width, 20));
        QCOMPARE(group->name_field()->text(), QStringLiteral("组 1"));
        for (QGraphicsItem* node : nodes) {
            QVERIFY(group->contains_node(node));
            QCOMPARE(as_canvas_node(node)->_parent_group, group);
        }

        // A member moved alone takes the frame along.
        nodes.first()->moveBy(-100, 0);
        QCOMPARE(group->sceneBoundingRect().left(), expected.left() - 100);
    }

    // The press lands on the name, which a header drag covers as well as the rest of the header.
    void header_drag_moves_members_and_wires() {
        CanvasFixture canvas;
        const auto function = testing::two_in_one_out(QStringLiteral("加"));
        SimpleNodeItem* first = canvas.add_node(function, 5, 5);
        SimpleNodeItem* second = canvas.add_node(function, 305, 205);
        SimpleNodeItem* outside = canvas.add_node(function, 700, 400);
        ConnectionItem* inner_wire = connect_ports(first->output_port(QStringLiteral("output")),
                                                   second->input_port(QStringLiteral("a")));
        ConnectionItem* outer_wire = connect_ports(second->output_port(QStringLiteral("output")),
                                                   outside->input_port(QStringLiteral("b")));
        auto* group = new NodeGroup({first, second});
        canvas.scene.addItem(group);
        outside->setSelected(true);
        const QPointF group_pos = group->pos();

        const QPoint press = canvas.at(group->name_proxy()->sceneBoundingRect().center());
        // Drags by (50, 20) from the centre of the name field.
        canvas.drag(press, press + QPoint(50, 20));

        QCOMPARE(group->pos(), group_pos + QPointF(50, 20));
        QCOMPARE(first->pos(), QPointF(55, 25));
        QCOMPARE(second->pos(), QPointF(355, 225));
        // The outside node was selected before the drag yet stays put, and afterwards the
        // selection is the group alone.
        QCOMPARE(outside->pos(), QPointF(700, 400));
        QVERIFY(wire_is_attached(inner_wire));
        QVERIFY(wire_is_attached(outer_wire));
        QCOMPARE(canvas.scene.selectedItems(), QList<QGraphicsItem*>{group});
        // Drag state on the group and on its members must be reset once the mouse is released.
        QVERIFY(!group->is_header_dragging());
        QVERIFY(!first->_in_group_drag && !second->_in_group_drag);
    }

    // With the group selected (a click on its header) and its members added with Ctrl, dragging
    // a member moves the whole selection and the frame stays around it.
    void dragging_a_member_of_a_selected_group_moves_the_selection() {
        CanvasFixture canvas;
        SimpleNodeItem* first = add_plain_node(canvas, 5, 5);
        SimpleNodeItem* second = add_plain_node(canvas, 305, 5);
        auto* group = new NodeGroup({first, second});
        canvas.scene.addItem(group);
        const QRectF frame = group->sceneBoundingRect();

        // Local (10, 14) lies inside the 28-high header and left of the centred name field, so the
        // click selects the group.
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {},
                          canvas.at(group->mapToScene(QPointF(10, 14))));
        for (SimpleNodeItem* node : {first, second})
            QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::ControlModifier,
                              canvas.center_of(node));
        QCOMPARE(canvas.scene.selectedItems().size(), 3);
        // Dragging one selected member by (30, 10) moves the other member and the group's frame by
        // the same amount.
        canvas.drag(canvas.center_of(first), canvas.center_of(first) + QPoint(30, 10));

        QCOMPARE(first->pos(), QPointF(35, 15));
        QCOMPARE(second->pos(), QPointF(335, 15));
        QCOMPARE(group->sceneBoundingRect(), frame.translated(30, 10));
    }

    void double_click_renames_and_a_press_in_the_header_ends_editing() {
        CanvasFixture canvas;
        canvas.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&canvas.view));
        SimpleNodeItem* first = add_plain_node(canvas, 5, 5);
        SimpleNodeItem* second = add_plain_node(canvas, 405, 5);
        auto* group = new NodeGroup({first, second}, QStringLiteral("旧名"));
        canvas.scene.addItem(group);

        // Double-clicking the name starts editing with the old name fully selected, and the sink
        // receives a line about the rename.
        QTest::mouseDClick(canvas.viewport(), Qt::LeftButton, {},
                           canvas.at(group->name_proxy()->sceneBoundingRect().center()));
        QVERIFY(group->is_editing_name());
        QCOMPARE(group->name_field()->selectedText(), QStringLiteral("旧名"));
        QVERIFY(canvas.sink.lines.contains(QStringLiteral("重命名组: 旧名")));

        // Typing replaces the selected text, so the name becomes 'ab'.
        QTest::keyClicks(canvas.viewport(), QStringLiteral("ab"));
        QCOMPARE(group->group_name(), QStringLiteral("ab")); // stored on every change

        const QPointF group_pos = group->pos();
        const QPoint header_left = canvas.at(group->mapToScene(QPointF(10, 14)));
        // A press in the header outside the field ends editing without starting a drag: the group
        // stays where it was and the typed name is kept.
        canvas.drag(header_left, header_left + QPoint(40, 30));
        QVERIFY(!group->is_editing_name());
        QCOMPARE(group->pos(), group_pos);
        QCOMPARE(group->group_name(), QStringLiteral("ab"));
    }

    void removing_the_last_member_disbands_data() {
        QTest::addColumn<bool>("through_view");
        QTest::newRow("remove_node") << false;
        QTest::newRow("delete_node of the view") << true;
    }
    void removing_the_last_member_disbands() {
        QFETCH(bool, through_view);
        CanvasFixture canvas;
        SimpleNodeItem* first = add_plain_node(canvas, 5, 5);
        SimpleNodeItem* second = add_plain_node(canvas, 305, 5);
        // The QPointer turns null when the group object is deleted, which lets the test tell
        // removal from the scene apart from deletion.
        QPointer<NodeGroup> group = new NodeGroup({first, second}, QStringLiteral("G"));
        canvas.scene.addItem(group);
        const QRectF two_members = group->sceneBoundingRect();

        if (through_view)
            canvas.view.delete_node(second);
        else
            group->remove_node(second);
        // With one member left, the group stays in the scene and its frame shrinks to that member.
        QCOMPARE(group->scene(), &canvas.scene);
        QCOMPARE(group->nodes(), QList<QGraphicsItem*>{first});
        QVERIFY(group->sceneBoundingRect().width() < two_members.width());

        if (through_view)
            canvas.view.delete_node(first);
        else
            group->remove_node(first);
        // Removing the last member takes the group out of the scene but only schedules its
        // deletion, so the pointer is still valid and the disband line is logged once.
        QVERIFY(group && !group->scene());
        QCOMPARE(canvas.sink.lines.count(QStringLiteral("组 'G' 已解散")), 1);
        // The group back-link check applies only to the remove_node row.
        if (!through_view)
            QCOMPARE(first->_parent_group, nullptr);
        group->disband(); // a second disband, as the canvas clear does, changes nothing
        QCOMPARE(canvas.sink.lines.count(QStringLiteral("组 'G' 已解散")), 1);
        // Flushing deferred deletes now deletes the group, and the QPointer becomes null.
        process_deferred_deletes();
        QVERIFY(!group);
    }

    // The scene deletes members and group in its own order; a member deleted by other code just
    // drops out of the group.
    void deleted_members_and_cleared_scenes_leave_nothing_dangling_data() {
        QTest::addColumn<bool>("group_added_first");
        QTest::newRow("group added before its members") << true;
        QTest::newRow("group added after its members") << false;
    }
    void deleted_members_and_cleared_scenes_leave_nothing_dangling() {
        QFETCH(bool, group_added_first);
        CanvasFixture canvas;
        // Starts as an empty group, added to the scene before or after its members depending on
        // the row.
        auto* group = new NodeGroup();
        if (group_added_first)
            canvas.scene.addItem(group);
        SimpleNodeItem* first = add_plain_node(canvas, 5, 5);
        SimpleNodeItem* second = add_plain_node(canvas, 305, 5);
        SimpleNodeItem* third = add_plain_node(canvas, 605, 5);
        for (SimpleNodeItem* node : {first, second, third})
            group->add_node(node);
        if (!group_added_first)
            canvas.scene.addItem(group);

        // Deleting a member directly, not through the group, must drop it from the group's list.
        delete second;
        QCOMPARE(group->nodes().size(), 2);
        const QPoint press = canvas.at(group->mapToScene(QPointF(10, 14)));
        // A 10-unit header drag then moves only the remaining members, so the first node goes from
        // x 5 to 15.
        canvas.drag(press, press + QPoint(10, 0));
        QCOMPARE(first->pos(), QPointF(15, 5));

        // A node can belong to one group only: joining another takes it out of the first.
        auto* other = new NodeGroup({third}, QStringLiteral("另一组"));
        canvas.scene.addItem(other);
        QVERIFY(!group->contains_node(third));
        QCOMPARE(as_canvas_node(third)->_parent_group, other);

        // Clearing deletes groups and nodes in whatever order the scene picks, and the test passes
        // only if that completes and leaves the scene empty.
        canvas.scene.clear();
        QVERIFY(canvas.scene.items().isEmpty());
    }

    void group_file_holds_members_and_the_wires_among_them() {
        CanvasFixture canvas;
        const auto function = testing::two_in_one_out(QStringLiteral("加"));
        SimpleNodeItem* first = canvas.add_node(function, 5, 5);
        SimpleNodeItem* second = canvas.add_node(function, 305, 5);
        SimpleNodeItem* outside = canvas.add_node(function, 605, 5);
        // Only the first node gets a parameter value, and only its saved entry is expected to
        // carry param_values.
        first->param_values["a"] = "中文";
        connect_ports(first->output_port(QStringLiteral("output")),
                      second->input_port(QStringLiteral("a")));
        connect_ports(second->output_port(QStringLiteral("output")),
                      outside->input_port(QStringLiteral("a")));
        auto* group = new NodeGroup({first, second}, QStringLiteral("我的组"));
        canvas.scene.addItem(group);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("我的组.json"));
        // Saving logs the path. The file starts with group_name and then nodes, as JSON indented
        // by two spaces.
        QVERIFY(group->save_group_to_file(path));
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("组 '我的组' 已保存到: ") + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("{\n  \"group_name\": \"我的组\",\n  \"nodes\": ["));
        const Json document = *read_json(text.toStdString());

        // Only the two members are written. The node outside the group is left out, and so is the
        // wire leading to it, so connections holds just first→second.
        QCOMPARE(document["nodes"].size(), size_t(2));
        for (const Json& entry : document["nodes"]) {
            const bool is_first = entry["id"] == Json(first->node_id);
            QCOMPARE(entry["type"], Json("加"));
            QCOMPARE(entry["x"], Json(is_first ? 5.0 : 305.0));
            QCOMPARE(entry.contains("param_values"), is_first);
            if (is_first)
                QCOMPARE(entry["param_values"], Json({{"a", "中文"}}));
        }
        const Json wire = {{"from_node", first->node_id},
                           {"from_port", "output"},
                           {"to_node", second->node_id},
                           {"to_port", "a"}};
        QCOMPARE(document["connections"], Json::array({wire}));

        // A file that cannot be written reports why and leaves nothing behind.
        QString error;
        // The path puts a file name under the file just saved, as if that file were a directory,
        // so the write fails, fills error and logs it.
        QVERIFY(!group->save_group_to_file(path + QStringLiteral("/x.json"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("保存组失败: ") + error);
    }

    void theme_switch_recolours_the_group() {
        // Remembers the active theme so it can be restored at the end and later tests see the
        // theme they started with.
        const QString start = theme_manager().current_theme();
        NodeGroup group;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            theme_manager().set_theme(theme);
            // The header colour comes from the theme's group_header_bg entry, parsed with an
            // invalid QColor as the fallback.
            QCOMPARE(group.header_color(),
                     _parse_color(theme_manager().get_color(QStringLiteral("group_header_bg")),
                                  QColor()));
            // The name field's style sheet must contain the header text colour as #AARRGGBB, which
            // shows the field was restyled for the new theme.
            QVERIFY(group.name_field()->styleSheet().contains(
                group.header_text_color().name(QColor::HexArgb)));
        }
        theme_manager().set_theme(start);
    }
};

QTEST_MAIN(TestNodeGroup)
#include "test_node_group.moc"
