// Keys pressed in the middle of a mouse gesture on the canvas of the real window: the gesture
// ends cleanly whatever the key did to the item under the mouse, and the history still undoes
// and redoes everything afterwards without leaving a wire or a group member off the canvas.

#include "config/settings.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/node_group.h"
#include "core/graphics/port_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QTest>
#include <QUndoStack>
#include <memory>

using namespace orvane;

namespace {

// What must hold on the canvas after every gesture, undo and redo.
QString canvas_fault(OrvaneWindow& window) {
    // Returns an empty string when every check passes, otherwise the text of the first fault
    // found: the view's own drag state is checked first, then each item on the scene. Callers
    // compare the result with QString(), so a failure message names the fault.
    NodeGraphicsView* view = window.view;
    // Either pointer still set after the mouse is released means a wire drag never finished.
    if (view->temp_connection || view->start_port)
        return QStringLiteral("a wire is still being dragged");
    if (view->_selecting || view->_selection_rect_item)
        return QStringLiteral("a rubber band is still shown");
    for (QGraphicsItem* item : window.scene->items()) {
        if (auto* wire = qgraphicsitem_cast<ConnectionItem*>(item)) {
            // A ConnectionItem without an end port is a wire that is still following the mouse.
            if (!wire->end_port)
                return QStringLiteral("an unfinished wire is on the canvas");
            // A wire can stay on the canvas after one of its nodes has gone, so the scene of each
            // port is checked, not only the wire's own.
            if (!wire->start_port->scene() || !wire->end_port->scene())
                return QStringLiteral("a wire leads to a node off the canvas");
            // The link is checked both ways: each port's connections list must contain the wire,
            // not just the wire pointing at the ports.
            if (!wire->start_port->connections.contains(wire) ||
                !wire->end_port->connections.contains(wire))
                return QStringLiteral("a wire is not listed by its ports");
        } else if (auto* group = dynamic_cast<NodeGroup*>(item)) {
            // Every member the group lists must be on this scene, not just the group itself.
            for (QGraphicsItem* member : group->nodes())
                if (member->scene() != window.scene)
                    return QStringLiteral("a group lists a node off the canvas");
        } else if (CanvasNode* node = as_canvas_node(item)) {
            // This is the reverse of the group check: a null parent group, or one that is not a
            // NodeGroup, is skipped.
            if (auto* group = dynamic_cast<NodeGroup*>(node->_parent_group);
                group && group->scene() != window.scene)
                return QStringLiteral("a node belongs to a group off the canvas");
        }
    }
    return QString();
}

} // namespace

class TestInterruptedGestures : public QObject {
    Q_OBJECT

    std::unique_ptr<OrvaneWindow> window;

    QWidget* viewport() { return window->view->viewport(); }
    // QTest mouse events take viewport coordinates, so scene points are mapped before each press,
    // move or release.
    QPoint at(const QPointF& scene_pos) { return window->view->mapFromScene(scene_pos); }
    QUndoStack* stack() { return window->history->stack(); }
    QGraphicsItem* place(const QString& name, const QPointF& pos) {
        // Placing through the view is what records the placement on the history, so Ctrl+Z in a
        // gesture can take back the pressed item.
        return window->view->place_picked_node(name, pos);
    }

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void init() {
        reset_node_library();
        // Deleting without the question the window asks by default (that question is tested
        // with the settings' effects).
        settings().set(QStringLiteral("nodes.confirm_node_deletion"), false);
        window = std::make_unique<OrvaneWindow>();
        // A fixed size with the view centred on (300, 200) keeps the nodes at y 0 and 200, and
        // every press point, inside the viewport.
        window->resize(1400, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // Key clicks only reach the window's shortcuts once it is active, so activation is awaited
        // as well as exposure.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->view->centerOn(QPointF(300, 200));
    }
    void cleanup() {
        // A key pressed in a gesture can leave a popup open, so it is closed before the window is
        // destroyed.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        window.reset();
    }

    // Five gestures times eight keys give 40 rows.
    void key_mid_gesture_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("key");
        // Ctrl+Z takes back the edit that made the pressed item (its placement, or the group);
        // Ctrl+Y does again its deletion that was taken back just before the press.
        for (const char* gesture :
             {"node drag", "wire drag", "group header drag", "container drag", "rubber band"})
            for (const char* key :
                 {"Delete", "Backspace", "Ctrl+Z", "Ctrl+Y", "Ctrl+D", "Ctrl+G", "Space", "Escape"})
                QTest::addRow("%s, %s", gesture, key)
                    << QString::fromUtf8(gesture) << QString::fromUtf8(key);
    }
    void key_mid_gesture() {
        QFETCH(QString, gesture);
        QFETCH(QString, key);
        // Something on the canvas the gesture does not touch, with a wire.
        auto* source = as_canvas_node(place(QStringLiteral("整数"), QPointF(0, 0)));
        auto* sink = as_canvas_node(place(QStringLiteral("打印节点"), QPointF(250, 0)));
        // This wire and its two nodes are never pressed, so the canvas checks also cover edits
        // made next to the gesture.
        connect_ports(source->output_ports.first(), sink->input_ports.first());

        // The pressed item, made by the last recorded edit, and where the press goes.
        QList<QGraphicsItem*> subject;
        QPointF press;
        if (gesture == QStringLiteral("node drag") || gesture == QStringLiteral("wire drag")) {
            QGraphicsItem* node = place(QStringLiteral("整数"), QPointF(0, 200));
            subject = {node};
            // A press on the node's centre moves it; a press on its first output port starts a
            // wire instead.
            press = gesture == QStringLiteral("node drag")
                        ? node->sceneBoundingRect().center()
                        : as_canvas_node(node)->output_ports.first()->scenePos();
        } else if (gesture == QStringLiteral("group header drag")) {
            subject = {place(QStringLiteral("整数"), QPointF(0, 200)),
                       place(QStringLiteral("字符串"), QPointF(200, 200))};
            window->scene->clearSelection();
            for (QGraphicsItem* node : subject)
                node->setSelected(true);
            window->view->group_selected_nodes();
            auto* group = dynamic_cast<NodeGroup*>(as_canvas_node(subject.first())->_parent_group);
            QVERIFY(group);
            // The press lands 8 right of and 14 below the group's top-left corner, so it falls on
            // the header rather than on a member node.
            press = group->sceneBoundingRect().topLeft() + QPointF(8, 14);
        } else if (gesture == QStringLiteral("container drag")) {
            QGraphicsItem* loop = place(QStringLiteral("区间循环"), QPointF(0, 200));
            subject = {loop};
            press = loop->scenePos() + QPointF(150, 90);
        } else {
            subject = {place(QStringLiteral("整数"), QPointF(0, 200))};
            // The rubber band starts on empty canvas, left of and below every node placed above.
            press = QPointF(-200, 400);
        }
        // Ctrl+Y needs something to redo: the subject is deleted and that deletion is undone, so
        // the key redoes the deletion while the subject is being pressed.
        if (key == QStringLiteral("Ctrl+Y")) {
            window->scene->clearSelection();
            for (QGraphicsItem* node : subject)
                node->setSelected(true);
            window->view->delete_selected_nodes();
            window->undo();
        }
        // Selection is set again after the delete and undo above, so Delete, Ctrl+D and Ctrl+G act
        // on the pressed item.
        window->scene->clearSelection();
        for (QGraphicsItem* node : subject)
            node->setSelected(true);
        window->view->setFocus();

        // Kept to check where the subject ends up after an Escape.
        const QPointF subject_pos = subject.first()->scenePos();
        const QPoint from = at(press);
        const QPoint to = from + QPoint(120, 90);
        // The two moves before the key make sure the drag has really begun when the key arrives.
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), from + QPoint(30, 20));
        QTest::mouseMove(viewport(), from + QPoint(60, 45));
        if (key == QStringLiteral("Ctrl+Z"))
            QTest::keyClick(viewport(), Qt::Key_Z, Qt::ControlModifier);
        else if (key == QStringLiteral("Ctrl+Y"))
            QTest::keyClick(viewport(), Qt::Key_Y, Qt::ControlModifier);
        else if (key == QStringLiteral("Ctrl+D"))
            QTest::keyClick(viewport(), Qt::Key_D, Qt::ControlModifier);
        else if (key == QStringLiteral("Ctrl+G"))
            QTest::keyClick(viewport(), Qt::Key_G, Qt::ControlModifier);
        else
            QTest::keyClick(viewport(), QKeySequence(key)[0].key());
        // Closed here so the moves and the release that follow reach the viewport.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QTest::mouseMove(viewport(), from + QPoint(90, 70));
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
        QCOMPARE(canvas_fault(*window), QString());
        // A key that changes nothing leaves the gesture its effect.
        if (key == QStringLiteral("Escape") && gesture.endsWith(QStringLiteral("drag")) &&
            gesture != QStringLiteral("wire drag"))
            QCOMPARE(subject.first()->scenePos(), subject_pos + QPointF(to - from));

        // Every command, the gesture's included, goes back and forth.
        for (int round = 0; round < 2; ++round) {
            // Two full rounds of undoing everything and redoing everything, checked after each
            // step, so the redone state must itself undo cleanly.
            while (stack()->canUndo()) {
                window->undo();
                QCOMPARE(canvas_fault(*window), QString());
            }
            while (stack()->canRedo()) {
                window->redo();
                QCOMPARE(canvas_fault(*window), QString());
            }
        }
    }
};

QTEST_MAIN(TestInterruptedGestures)
#include "test_interrupted_gestures.moc"
