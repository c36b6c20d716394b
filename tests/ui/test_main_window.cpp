#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/widgets/draggable_node_tree.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBar>

using namespace orvane;

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void init() { reset_node_library(); }

    void frame_has_title_toolbar_and_docks() {
        OrvaneWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Orvane v1.0.0"));
        auto* toolbar = window.findChild<QToolBar*>();
        QVERIFY(toolbar);
        QCOMPARE(toolbar->windowTitle(), QStringLiteral("主工具栏"));
        QStringList labels;
        for (QAction* action : toolbar->actions())
            labels << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(labels.size(), 15);
        QCOMPARE(labels.mid(0, 5), (QStringList{QStringLiteral("▶ 运行"), QStringLiteral("⏹ 停止"),
                                               QStringLiteral("|"), QStringLiteral("💾 保存为 JSON"),
                                               QStringLiteral("📂 加载 JSON")}));
        QVERIFY(labels.at(12).endsWith(QStringLiteral(" 切换主题")));
        QCOMPARE(labels.last(), QStringLiteral("⚙ 设置"));
        QCOMPARE(window.load_action->menu()->actions().size(), 2);

        QCOMPARE(window.library_dock->windowTitle(), QStringLiteral("📦 本地节点库"));
        QCOMPARE(window.property_dock->windowTitle(), QStringLiteral("📝 节点属性"));
        QCOMPARE(window.console_dock->windowTitle(), QStringLiteral("💻 运行控制台"));
        QCOMPARE(window.dockWidgetArea(window.library_dock), Qt::LeftDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(window.property_dock), Qt::RightDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(window.console_dock), Qt::BottomDockWidgetArea);
    }

    void node_tree_mirrors_catalogue_with_empty_custom_category() {
        auto function = std::make_shared<NodeFunction>();
        function->name = QStringLiteral("我的节点");
        add_node_to_library(function->name, function, QStringLiteral("自定义"));
        node_catalogue().NODE_LIBRARY_CATEGORIZED.insert(QStringLiteral("空分类"), {});

        OrvaneWindow window;
        DraggableNodeTree* tree = window.node_tree;
        QCOMPARE(tree->topLevelItemCount(), 8);
        QTreeWidgetItem* output = tree->topLevelItem(0);
        QCOMPARE(output->text(0), QStringLiteral("输出"));
        QVERIFY(output->isExpanded());
        QVERIFY(!(output->flags() & Qt::ItemIsDragEnabled));
        QCOMPARE(DraggableNodeTree::node_name_of(output), QString());
        QCOMPARE(DraggableNodeTree::node_name_of(output->child(0)), QStringLiteral("打印节点"));
        QCOMPARE(tree->topLevelItem(6)->text(0), QStringLiteral("自定义"));
        QCOMPARE(tree->topLevelItem(7)->childCount(), 0);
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
            const QPoint pos = tree->visualItemRect(item).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos,
                                    tree->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(tree->viewport(), &event);
        };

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
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
