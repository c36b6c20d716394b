// The canvas's context menu in the real main window: the node search pop-up on empty canvas
// and the debug entries running through the window's run controller.
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/graph_run_controller.h"
#include "ui/main_window/orvane_window.h"
#include "ui/widgets/node_search_menu.h"
#include "values/json_value.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>

using namespace orvane;

namespace {

// Yields the plain text of the window's child `QTextEdit` named "console", or an empty string if
// there is none, so a missing console makes the checks fail rather than crash.
QString console_text(OrvaneWindow& window) {
    auto* console = window.findChild<QTextEdit*>(QStringLiteral("console"));
    return console ? console->toPlainText() : QString();
}

// Returns a list rather than the first match so the caller can check that exactly one node of that
// name was created.
QList<SimpleNodeItem*> nodes_named(QGraphicsScene* scene, const QString& name) {
    QList<SimpleNodeItem*> found;
    for (SimpleNodeItem* node : get_function_nodes(scene))
        if (node->name == name)
            found << node;
    return found;
}

} // namespace

class TestWindowCanvasMenus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test runs in a fresh temporary working directory, so files the window writes do not
    // pile up across runs.
    void initTestCase() { testing::enter_temporary_working_dir(); }
    // The node library is reset before each test, so nodes added by one test are not seen by the
    // next.
    void init() { reset_node_library(); }

    void right_click_on_empty_canvas_creates_the_picked_node_there() {
        OrvaneWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* viewport = window.view->viewport();
        const QPoint click(200, 150);
        // The scene point is taken before the menu opens because the new node must sit exactly
        // where the click maps in scene coordinates.
        const QPointF scene_point = window.view->mapToScene(click);
        // Sent straight to the viewport with no item under (200, 150), so the view opens the node
        // search pop-up rather than an item menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, click, viewport->mapToGlobal(click));
        QApplication::sendEvent(viewport, &event);

        auto* menu = window.view->findChild<NodeSearchMenu*>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // Typing "fds" and pressing Return creates the menu's chosen match, which must be the
        // single node "浮点数" at the click point.
        QTest::keyClicks(menu->search_edit, QStringLiteral("fds"));
        QTest::keyClick(menu->search_edit, Qt::Key_Return);

        const QList<SimpleNodeItem*> created = nodes_named(window.scene, QStringLiteral("浮点数"));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first()->scenePos(), scene_point);
        QTRY_VERIFY(console_text(window).contains(QStringLiteral("已添加节点: 浮点数")));
        // Waits for the search menu to disappear, since it may only go away once the event loop
        // has run.
        QTRY_VERIFY(!window.view->findChild<NodeSearchMenu*>());
    }

    void debug_entry_runs_the_clicked_node() {
        OrvaneWindow window;
        auto* number = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0)));
        QVERIFY(number);
        // 18446744073709551617 is 2^64 + 1, so a run that squeezed the value into 64 bits would
        // not give back the same decimal.
        number->param_values["value"] = "18446744073709551617"; // past 64 bits
        std::unique_ptr<QMenu> menu(window.view->build_context_menu(number));
        QAction* single = nullptr;
        // The debug entries live in the submenu of the context menu's first action.
        for (QAction* action : menu->actions().first()->menu()->actions())
            if (action->text() == QStringLiteral("⚡ 单节点调试"))
                single = action;
        QVERIFY(single);
        single->trigger();
        // The run goes on in the background, so it is still running right after the trigger; this
        // is what makes the second trigger meet a busy controller.
        QVERIFY(window.run_controller->is_running());
        // A second debug request while the first runs is refused with a line.
        single->trigger();
        // Blocks until the run ends, so the node's status and result are final before they are
        // read.
        window.run_controller->wait();
        QCOMPARE(number->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QVERIFY(is_big_integer(number->result));
        // `value_or("")` turns a missing decimal into an empty string, so a failure shows a
        // readable mismatch.
        QCOMPARE(integer_decimal(number->result).value_or(""), std::string("18446744073709551617"));
        QTRY_VERIFY(
            console_text(window).contains(QStringLiteral("正在运行，请等运行结束后再调试")));
    }
};

QTEST_MAIN(TestWindowCanvasMenus)
#include "test_window_canvas_menus.moc"
