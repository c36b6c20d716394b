/*
 * Drives a NodeGraphicsView through a CanvasFixture with synthetic drop, key, mouse and wheel
 * events, then checks the scene contents and the lines collected by the fixture's sink. Helpers
 * count function nodes and wires by scanning every scene item, and answer_next_message_box queues
 * a zero-delay timer that answers the modal box a test is about to open. Each test builds its own
 * fixture. initTestCase moves into a temporary working directory once, and init resets the node
 * library before every test, so library lookups start from the same state.
 */
#include "canvas_fixture.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_factory.h"
#include "storage/graph_file.h"
#include "test_support.h"

#include <QApplication>
#include <QDropEvent>
#include <QGraphicsTextItem>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Scans every scene item, ports and wires included, and keeps only those qgraphicsitem_cast
// accepts as SimpleNodeItem, so the result counts nodes alone.
QList<SimpleNodeItem*> function_nodes(QGraphicsScene& scene) {
    QList<SimpleNodeItem*> nodes;
    for (QGraphicsItem* item : scene.items())
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item))
            nodes << node;
    return nodes;
}

int wire_count(QGraphicsScene& scene) {
    int n = 0;
    // Adds one for each item whose type equals ConnectionItem::Type, since the comparison converts
    // to 0 or 1.
    for (QGraphicsItem* item : scene.items())
        n += item->type() == ConnectionItem::Type;
    return n;
}

// Answers the next message box with `button` and keeps its text.
void answer_next_message_box(QMessageBox::StandardButton button, QString* text) {
    // The zero-delay timer fires once an event loop runs, which for a modal box is inside its own
    // exec loop, so this must be called before the action that opens the box. If no modal widget
    // is up when it fires, text is left untouched. The pointer is captured by value, so the
    // QString must outlive the timer.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *text = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(button)->click();
    });
}

} // namespace

class TestNodeGraphicsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { enter_temporary_working_dir(); }
    void init() { reset_node_library(); }

    // Rows: a name the catalogue knows is accepted on drag enter; an unknown one is refused and
    // must leave the canvas and the sink unchanged.
    void drop_of_a_display_name_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("catalogue name") << QStringLiteral("整数") << true;
        QTest::newRow("unknown name") << QStringLiteral("不存在的节点") << false;
    }

    void drop_of_a_display_name() {
        QFETCH(QString, payload);
        QFETCH(bool, accepted);
        CanvasFixture canvas;
        QMimeData mime;
        mime.setText(payload);
        const QPoint drop_point(230, 170);

        // Drag enter decides acceptance, but the drop is sent in both rows, so the refused row
        // also checks that a drop after a refused enter adds nothing.
        QDragEnterEvent enter(drop_point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas.viewport(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDropEvent drop(QPointF(drop_point), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas.viewport(), &drop);

        const QList<SimpleNodeItem*> nodes = function_nodes(canvas.scene);
        if (!accepted) {
            QVERIFY(nodes.isEmpty());
            QVERIFY(canvas.sink.lines.isEmpty());
            return;
        }
        QCOMPARE(nodes.size(), 1);
        SimpleNodeItem* node = nodes.first();
        QCOMPARE(node->name, payload);
        // The node's position is the drop point mapped through the view into scene coordinates.
        QCOMPARE(node->pos(), canvas.view.mapToScene(drop_point));
        QCOMPARE(node->output_ports.size(), 1);
        QCOMPARE(node->param_values, ParamValue::parse(R"({"value":0})"));
        QCOMPARE(canvas.sink.lines, QStringList{QStringLiteral("已添加节点：整数")});
    }

    void delete_keys_remove_selected_nodes_and_their_wires_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Delete") << int(Qt::Key_Delete);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace);
    }

    void delete_keys_remove_selected_nodes_and_their_wires() {
        QFETCH(int, key);
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 250, 0);
        SimpleNodeItem* c = canvas.add_node(two_in_one_out(QStringLiteral("丙")), 500, 0);
        // Wires a→b, b→c and a→c. Deleting b must take both of its wires and leave only a→c, which
        // is why a's output ends with one connection and c's first input with none.
        connect_ports(a->output_ports[0], b->input_ports[0]);
        connect_ports(b->output_ports[0], c->input_ports[0]);
        connect_ports(a->output_ports[0], c->input_ports[1]);

        // An editable text on the canvas that has focus takes the key; nothing is deleted.
        auto* editor = canvas.scene.addText(QStringLiteral("名字"));
        editor->setTextInteractionFlags(Qt::TextEditorInteraction);
        editor->setPos(0, 300);
        b->setSelected(true);
        canvas.view.setFocus();
        canvas.scene.setFocusItem(editor);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(1); // between the two characters
        editor->setTextCursor(cursor);
        // Delete removes the character after the cursor and Backspace the one before it, so in
        // either row the two-character text drops to one while the selected node b survives.
        QTest::keyClick(canvas.viewport(), Qt::Key(key));
        QCOMPARE(function_nodes(canvas.scene).size(), 3);
        QCOMPARE(editor->toPlainText().size(), 1);

        // With no focus item the key reaches the view, which deletes the selected node b.
        canvas.scene.setFocusItem(nullptr);
        QTest::keyClick(canvas.viewport(), Qt::Key(key));
        QCOMPARE(function_nodes(canvas.scene).size(), 2);
        QCOMPARE(wire_count(canvas.scene), 1);
        QCOMPARE(a->output_ports[0]->connections.size(), 1);
        QVERIFY(c->input_ports[0]->connections.isEmpty());
        QCOMPARE(canvas.sink.lines, QStringList{QStringLiteral("已删除节点：乙")});
    }

    void rubber_band_selection() {
        CanvasFixture canvas;
        auto function = two_in_one_out(QStringLiteral("节点"));
        SimpleNodeItem* left = canvas.add_node(function, 100, 100);
        SimpleNodeItem* middle = canvas.add_node(function, 300, 100);
        SimpleNodeItem* right = canvas.add_node(function, 500, 100);
        // Returns the selection flags in left, middle, right order.
        auto selected = [&] {
            QList<bool> flags;
            for (SimpleNodeItem* node : {left, middle, right})
                flags << node->isSelected();
            return flags;
        };

        // From empty canvas over the middle node only.
        canvas.drag(canvas.at(QPointF(290, 60)), canvas.at(QPointF(330, 130)));
        // The band spans scene x 290 to 330 and y 60 to 130, which overlaps only the node placed
        // at x 300.
        QCOMPARE(selected(), (QList<bool>{false, true, false}));
        QCOMPARE(canvas.scene.items().size(), 3 * 4); // the band's rectangle is gone

        // Without a modifier the band replaces the selection; growing then shrinking it
        // deselects what it no longer touches.
        const QPoint start = canvas.at(QPointF(80, 60));
        QTest::mousePress(canvas.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(350, 120)));
        // Stretched to x 350 the band covers the nodes at x 100 and 300. Pulled back to x 150 it
        // covers only the left one, and middle is deselected.
        QCOMPARE(selected(), (QList<bool>{true, true, false}));
        QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(150, 120)));
        QCOMPARE(selected(), (QList<bool>{true, false, false}));
        QTest::mouseRelease(canvas.viewport(), Qt::LeftButton, {}, canvas.at(QPointF(150, 120)));

        // With Shift the band adds and never removes.
        canvas.drag(canvas.at(QPointF(490, 60)), canvas.at(QPointF(530, 130)), Qt::ShiftModifier);
        // The band at x 490 to 530 adds the right node, and the left one selected earlier stays
        // selected.
        QCOMPARE(selected(), (QList<bool>{true, false, true}));

        // Ctrl+click toggles one node and leaves the others.
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          canvas.center_of(middle));
        // The first Ctrl+click selects middle and the second deselects left.
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          canvas.center_of(left));
        QCOMPARE(selected(), (QList<bool>{false, true, true}));

        // A plain press on empty canvas clears the selection.
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, canvas.at(QPointF(700, 600)));
        QCOMPARE(selected(), (QList<bool>{false, false, false}));
    }

    void clear_button_asks_with_a_summary() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 250, 0);
        connect_ports(a->output_ports[0], b->input_ports[0]);

        QString asked;
        // The No answer must leave both nodes in place. The title and text, joined by '|', show
        // that the dialog states the node count.
        answer_next_message_box(QMessageBox::No, &asked);
        QTest::mouseClick(canvas.view.clear_btn, Qt::LeftButton);
        QCOMPARE(asked, QStringLiteral(
                            "确认清空|确定要清空画布中的所有内容吗？\n共有 2 个节点 将被删除。"));
        QCOMPARE(function_nodes(canvas.scene).size(), 2);

        // With Yes the scene is emptied of nodes, ports and wires alike, and the sink's last line
        // summarises what was removed.
        answer_next_message_box(QMessageBox::Yes, &asked);
        QTest::mouseClick(canvas.view.clear_btn, Qt::LeftButton);
        QVERIFY(canvas.scene.items().isEmpty());
        QCOMPARE(canvas.sink.lines.size(), 3);
        QCOMPARE(
            canvas.sink.lines.last(),
            QStringLiteral("已清空画布，删除了 2 个节点，0 个循环节点，0 个多线程节点，0 个组"));

        // An empty canvas asks nothing.
        asked.clear();
        answer_next_message_box(QMessageBox::Yes, &asked);
        // processEvents runs the queued timer. With no box open it finds no modal widget and
        // leaves asked empty, which shows the clear asked nothing.
        canvas.view.clear_all_nodes();
        QCoreApplication::processEvents();
        QVERIFY(asked.isEmpty());
    }

    // Sixteen rows: four library node kinds crossed with four ways of deleting the node while a
    // wire is being dragged from its output.
    void deleting_the_source_mid_drag_discards_the_draft_wire_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("deletion");
        for (const char* source : {"整数", "区间循环", "List 循环", "多线程处理"})
            for (const char* deletion : {"Delete", "Backspace", "clear canvas", "overwrite load"})
                QTest::addRow("%s, %s", source, deletion)
                    << QString::fromUtf8(source) << QString::fromUtf8(deletion);
    }
    void deleting_the_source_mid_drag_discards_the_draft_wire() {
        QFETCH(QString, source);
        QFETCH(QString, deletion);
        CanvasFixture canvas;
        QGraphicsItem* item = place_library_node(&canvas.scene, source, QPointF(100, 100));
        QVERIFY(item);
        // Selected so that the Delete and Backspace rows remove it.
        item->setSelected(true);
        const QPoint port = canvas.at(as_canvas_node(item)->output_ports.first());

        // Pressing on the output port and moving starts a draft wire, which wire_count sees as one
        // connection item.
        QTest::mousePress(canvas.viewport(), Qt::LeftButton, {}, port);
        QTest::mouseMove(canvas.viewport(), port + QPoint(40, 30));
        QCOMPARE(wire_count(canvas.scene), 1);
        if (deletion == QLatin1String("clear canvas")) {
            QString asked;
            answer_next_message_box(QMessageBox::Yes, &asked);
            canvas.view.clear_all_nodes();
        } else if (deletion == QLatin1String("overwrite load")) {
            // An overwrite load of a document whose node list is empty removes everything on the
            // canvas.
            load_graph_document(&canvas.scene, ParamValue{{"nodes", ParamValue::array()}},
                                GraphLoadMode::Overwrite);
        } else {
            QTest::keyClick(canvas.viewport(), deletion == QLatin1String("Delete")
                                                   ? Qt::Key_Delete
                                                   : Qt::Key_Backspace);
        }
        // Moving and releasing after the source is gone must neither bring back the draft wire nor
        // leave the view holding it or its start port.
        QTest::mouseMove(canvas.viewport(), port + QPoint(80, 60));
        QTest::mouseRelease(canvas.viewport(), Qt::LeftButton, {}, port + QPoint(80, 60));

        QVERIFY(canvas.scene.items().isEmpty()); // no node, no draft wire
        QVERIFY(!canvas.view.temp_connection);
        QVERIFY(!canvas.view.start_port);
        // The canvas works on: a new drag draws and finishes as usual.
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 250, 0);
        // A fresh drag from a's output to b's first input must land as exactly one connection.
        canvas.drag(canvas.at(a->output_ports[0]), canvas.at(b->input_ports[0]));
        QCOMPARE(b->input_ports[0]->connections.size(), 1);
    }

    // A node that ends up past the edge of the canvas's first square (pasted or dragged out
    // there) is still fitted into view and can be panned to.
    void nodes_past_the_first_square_stay_reachable() {
        CanvasFixture canvas;
        SimpleNodeItem* near = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 0, 0);
        SimpleNodeItem* far = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 0, 0);
        // Moved after being added, far outside the area around the first node.
        far->setPos(60000, -45000);
        const auto visible = [&canvas] {
            return canvas.view.mapToScene(canvas.viewport()->rect()).boundingRect();
        };
        // Fitting must cover both nodes, so the visible scene rectangle contains each node's
        // bounds.
        canvas.view.fit_all_nodes();
        QVERIFY(visible().contains(near->sceneBoundingRect()));
        QVERIFY(visible().contains(far->sceneBoundingRect()));

        // At scale 1 one viewport pixel is one scene unit, so the 300-pixel pan below must shift
        // the visible centre by exactly 300.
        canvas.view.resetTransform();
        canvas.view.centerOn(far);
        QVERIFY(visible().contains(far->sceneBoundingRect()));
        // The middle-button pan goes on past the node.
        const QPointF before = visible().center();
        const QPoint middle = canvas.viewport()->rect().center();
        QTest::mousePress(canvas.viewport(), Qt::MiddleButton, {}, middle);
        // Dragging the middle button left moves the view right, and the pan is not clamped at the
        // far node.
        QTest::mouseMove(canvas.viewport(), middle - QPoint(300, 0));
        QTest::mouseRelease(canvas.viewport(), Qt::MiddleButton, {}, middle - QPoint(300, 0));
        QCOMPARE(visible().center(), before + QPointF(300, 0));
    }

    void view_starts_centred_on_the_origin() {
        QGraphicsScene scene;
        NodeGraphicsView view(&scene);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPointF centre = view.mapToScene(view.viewport()->rect().center());
        // Allows up to 2 scene units of rounding between the viewport centre and the origin.
        QVERIFY2(centre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("centre at %1, %2").arg(centre.x()).arg(centre.y())));
    }

    void wheel_zoom_keeps_the_point_under_the_cursor() {
        CanvasFixture canvas;
        const QPoint cursor(300, 200);
        const QPointF under_cursor = canvas.view.mapToScene(cursor);
        // Sends one wheel event at the fixed cursor position. 120 is one notch, and a positive
        // delta zooms in.
        const auto wheel = [&](int delta) {
            QWheelEvent event(QPointF(cursor), QPointF(canvas.viewport()->mapToGlobal(cursor)),
                              QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas.viewport(), &event);
        };
        wheel(120);
        wheel(120);
        // Each notch scales by 1.15, so two notches give 1.3225, and the scene point under the
        // cursor must move by less than one unit.
        QCOMPARE(canvas.view.transform().m11(), 1.15 * 1.15);
        QVERIFY((canvas.view.mapToScene(cursor) - under_cursor).manhattanLength() < 1);
        wheel(-120);
        wheel(-120);
        // Two notches out divide by 1.15 twice, and the fuzzy compare absorbs the floating-point
        // residue of getting back to 1.
        QVERIFY(qFuzzyCompare(canvas.view.transform().m11(), 1.0));
        QVERIFY((canvas.view.mapToScene(cursor) - under_cursor).manhattanLength() < 1);
    }
};

QTEST_MAIN(TestNodeGraphicsView)
#include "test_node_graphics_view.moc"
