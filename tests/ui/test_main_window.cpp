/*
 * Checks the main window's frame and the node library tree: toolbar texts and rows, dock titles
 * and areas, the tree built from the node catalogue, which tree clicks and context menus emit
 * signals, where double-clicked nodes are placed, and that selecting a node does not resize the
 * right dock. Each test builds its own OrvaneWindow after init has reset the node library. Tests
 * that add to the library do so before the window is built, so its tree shows the additions.
 */
#include "config/settings.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/theme_manager.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

using namespace orvane;

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void init() { reset_node_library(); }

    void frame_has_title_toolbar_and_docks() {
        OrvaneWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Orvane v1.0.0"));
        // Two rows: running, files and history first, the rest under them.
        const auto labels_of = [&](const QString& name) {
            auto* toolbar = window.findChild<QToolBar*>(name);
            QStringList labels;
            if (toolbar)
                for (QAction* action : toolbar->actions())
                    labels << (action->isSeparator() ? QStringLiteral("|") : action->text());
            return labels;
        };
        QCOMPARE(window.findChild<QToolBar*>(QStringLiteral("main_toolbar"))->windowTitle(),
                 QStringLiteral("主工具栏"));
        QCOMPARE(labels_of(QStringLiteral("main_toolbar")),
                 (QStringList{"▶ 运行", "⏹ 停止", "|", "💾 保存为 JSON", "📂 加载 JSON", "|",
                              "↶ 撤销", "↷ 重做"}));
        const QStringList tools = labels_of(QStringLiteral("tools_toolbar"));
        // Entry 5 is never compared, and entry 6 is checked only by how it ends.
        QCOMPARE(tools.size(), 9);
        QCOMPARE(tools.mid(0, 5), (QStringList{"📤 导出节点插件", "📥 导入节点插件",
                                               "📄 导出 .py 文件", "📦 依赖管理", "🔧 初始化环境"}));
        QVERIFY(tools.at(6).endsWith(QStringLiteral(" 切换主题")));
        QCOMPARE(tools.mid(7), (QStringList{"|", "⚙ 设置"}));
        // A toolbar break before the tools toolbar puts it on its own row under the main one.
        QVERIFY(window.toolBarBreak(window.findChild<QToolBar*>(QStringLiteral("tools_toolbar"))));
        QCOMPARE(window.load_action->menu()->actions().size(), 2);

        QCOMPARE(window.library_dock->windowTitle(), QStringLiteral("📦 本地节点库"));
        QCOMPARE(window.property_dock->windowTitle(), QStringLiteral("📝 节点属性"));
        QCOMPARE(window.console_dock->windowTitle(), QStringLiteral("💻 运行控制台"));
        QCOMPARE(window.dockWidgetArea(window.library_dock), Qt::LeftDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(window.property_dock), Qt::RightDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(window.console_dock), Qt::BottomDockWidgetArea);
    }

    // At the default size every toolbar command is on screen, in both themes; no overflow
    // button hides any of them.
    void toolbar_fits_the_default_window_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void toolbar_fits_the_default_window() {
        QFETCH(QString, theme);
        // The theme is stored before the window is built, and the next check confirms the window
        // took it.
        settings().set(QStringLiteral("ui.theme"), theme.toStdString());
        OrvaneWindow window;
        QCOMPARE(theme_manager().current_theme(), theme);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window must really have the requested size and not have been enlarged by its
        // contents, or the fit checks below would prove nothing.
        QCOMPARE(window.size(), QSize(1000, 700));
        int commands = 0;
        for (QToolBar* toolbar : window.findChildren<QToolBar*>()) {
            for (QAction* action : toolbar->actions()) {
                if (action->isSeparator())
                    continue;
                ++commands;
                QWidget* button = toolbar->widgetForAction(action);
                QVERIFY2(button && button->isVisible(), qPrintable(action->text()));
                // A button lying only partly inside its toolbar's rect would be clipped.
                QVERIFY2(toolbar->rect().contains(button->geometry()), qPrintable(action->text()));
            }
            // Qt names the toolbar's overflow button this way; it must be absent or hidden.
            auto* overflow = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
            QVERIFY(!overflow || !overflow->isVisible());
        }
        // The main toolbar alone contributes 6 of these: its 8 entries less 2 separators.
        QCOMPARE(commands, 13);
        // Both the stored setting and the theme manager are set back to dark, so the next row and
        // later tests start from the default.
        settings().set(QStringLiteral("ui.theme"), "dark");
        theme_manager().set_theme(QStringLiteral("dark"));
    }

    void node_tree_mirrors_catalogue_with_empty_custom_category() {
        auto function = std::make_shared<NodeFunction>();
        function->name = QStringLiteral("我的节点");
        add_node_to_library(function->name, function, QStringLiteral("自定义"));
        // The category is inserted straight into the catalogue with no nodes in it.
        node_catalogue().NODE_LIBRARY_CATEGORIZED.insert(QStringLiteral("空分类"), {});

        OrvaneWindow window;
        DraggableNodeTree* tree = window.node_tree;
        // The empty category still gets a top-level row, the last of 8; the custom category is at
        // index 6.
        QCOMPARE(tree->topLevelItemCount(), 8);
        QTreeWidgetItem* output = tree->topLevelItem(0);
        QCOMPARE(output->text(0), QStringLiteral("输出"));
        QVERIFY(output->isExpanded());
        // Category rows cannot be dragged and carry no node name; only their children do.
        QVERIFY(!(output->flags() & Qt::ItemIsDragEnabled));
        QCOMPARE(DraggableNodeTree::node_name_of(output), QString());
        QCOMPARE(DraggableNodeTree::node_name_of(output->child(0)), QStringLiteral("打印节点"));
        QCOMPARE(tree->topLevelItem(6)->text(0), QStringLiteral("自定义"));
        QCOMPARE(tree->topLevelItem(7)->childCount(), 0);
        // The empty category is not reported as a custom category; only the one that holds a node
        // added to the library is.
        QCOMPARE(tree->custom_categories(), QStringList{QStringLiteral("自定义")});
    }

    void clicks_and_context_menu_signal_only_for_node_entries() {
        auto function = std::make_shared<NodeFunction>();
        add_node_to_library(QStringLiteral("我的节点"), function, QStringLiteral("自定义"));
        OrvaneWindow window;
        window.show();
        DraggableNodeTree* tree = window.node_tree;
        QSignalSpy selected(tree, &DraggableNodeTree::library_node_selected);
        QSignalSpy right_clicked(tree, &DraggableNodeTree::node_right_clicked);

        auto click = [tree](QTreeWidgetItem* item) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(item).center());
        };
        auto context = [tree](QTreeWidgetItem* item) {
            // The event is built by hand at the item's centre, with a global position mapped the
            // same way as the one compared below.
            const QPoint pos = tree->visualItemRect(item).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos,
                                    tree->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(tree->viewport(), &event);
        };

        // A click on a category row emits nothing.
        click(tree->topLevelItem(0));
        QCOMPARE(selected.count(), 0);
        click(tree->topLevelItem(0)->child(0));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("打印节点"));

        context(tree->topLevelItem(0)->child(0)); // built-in category: no menu
        QCOMPARE(right_clicked.count(), 0);
        QTreeWidgetItem* custom = tree->topLevelItem(6)->child(0);
        context(custom);
        QCOMPARE(right_clicked.count(), 1);
        QCOMPARE(right_clicked.at(0).at(0).toString(), QStringLiteral("我的节点"));
        QCOMPARE(right_clicked.at(0).at(1).toPoint(),
                 tree->viewport()->mapToGlobal(tree->visualItemRect(custom).center()));
    }

    void tree_double_clicks_place_nodes_in_sight_without_hiding_any() {
        OrvaneWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DraggableNodeTree* tree = window.node_tree;
        QTreeWidgetItem* entry = tree->topLevelItem(0)->child(0);
        // The same entry is placed three times to check that later nodes are not put on top of
        // earlier ones.
        for (int i = 0; i < 3; ++i)
            Q_EMIT tree->itemDoubleClicked(entry, 0);

        QList<QPointF> corners;
        const QRectF visible =
            window.view->mapToScene(window.view->viewport()->rect()).boundingRect();
        for (SimpleNodeItem* node : get_function_nodes(window.scene)) {
            corners << node->pos();
            // The whole node, its ports included, is in the view.
            QVERIFY(visible.contains(node->mapRectToScene(node->childrenBoundingRect())));
            QVERIFY(visible.contains(node->sceneBoundingRect()));
        }
        std::sort(corners.begin(), corners.end(),
                  [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        // Sorted by x, each node sits one PLACEMENT_STEP right of and below the previous one,
        // starting at the origin.
        QCOMPARE(corners, (QList<QPointF>{QPointF(0, 0), QPointF(PLACEMENT_STEP, PLACEMENT_STEP),
                                          QPointF(2 * PLACEMENT_STEP, 2 * PLACEMENT_STEP)}));
    }

    void right_dock_keeps_the_width_it_was_given_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"整数", "文件选择器", "文件夹选择器", "多线程处理", "区间循环", "List 循环"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void right_dock_keeps_the_width_it_was_given() {
        QFETCH(QString, name);
        OrvaneWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The dock is narrowed to 180. QTRY waits because the new width is applied through the
        // event loop.
        window.resizeDocks({window.property_dock}, {180}, Qt::Horizontal);
        QTRY_COMPARE(window.property_dock->width(), 180);
        const QRect canvas = window.view->geometry();

        QGraphicsItem* item = place_library_node(window.scene, name, QPointF(0, 0));
        item->setSelected(true);
        QTest::qWait(50); // layout requests are handled by the event loop
        QCOMPARE(window.property_dock->width(), 180);
        // The canvas keeps its geometry too, so the panel for the selected node neither widened
        // the dock nor pushed on the view.
        QCOMPARE(window.view->geometry(), canvas);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
