/*
 * Drives the main window's custom node commands through their real dialogs: adding a category,
 * creating a node from Python source, editing it while copies sit wired on the canvas, deleting
 * it, and storing it. Each test queues `ModalAnswerer` steps in the order its dialogs will appear;
 * box steps record every message box as "title|text" for comparison. The Python interpreter starts
 * once for the whole run. `init` resets the node library, and tests that read the storage file
 * first remove it and reload, so records from earlier tests do not show up. The helpers turn the
 * node tree, the wires and the storage file into string lists so that results can be compared as a
 * whole.
 */
#include "config/file_io.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "storage/node_plugin.h"
#include "test_support.h"
#include "ui/dialogs/category_select_dialog.h"
#include "ui/dialogs/custom_node_code_dialog.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "ui/modal_answerer.h"
#include "ui/widgets/code_editor.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/emitting_stream.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// Two annotated int parameters and an int return; nodes built from this get inputs "a" and "b" and
// one output port named "output".
const QString ADD_CODE =
    QStringLiteral("def add(a: int, b: int) -> int:\n    \"\"\"Adds.\"\"\"\n    return a + b");

// Fills the editor and presses its action button; the button is pressed from the event loop
// so that the dialogs it opens are answered by the steps after this one.
void answer_editor(ModalAnswerer& answerer, const QString& code, const QString& name) {
    answerer.add([code, name](QWidget* modal) {
        auto* editor = qobject_cast<CustomNodeCodeDialog*>(modal);
        if (!editor)
            return false;
        editor->code_edit->setPlainText(code);
        editor->name_edit->setText(name);
        QMetaObject::invokeMethod(editor->action_button, "click", Qt::QueuedConnection);
        return true;
    });
}

void answer_new_category(ModalAnswerer& answerer, const QString& category) {
    answerer.add([category](QWidget* modal) {
        auto* picker = qobject_cast<CategorySelectDialog*>(modal);
        if (!picker)
            return false;
        // Choosing the combo's new-category entry makes the typed name the category, rather than
        // an existing one.
        picker->category_combo->setCurrentText(CategorySelectDialog::NEW_CATEGORY_ENTRY);
        picker->new_category_edit->setText(category);
        picker->generate_button->click();
        return true;
    });
}

// The node tree's top-level texts in display order, which are the category names.
QStringList tree_categories(const DraggableNodeTree* tree) {
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}

// Gathers the children of every top-level item with that text; the list is empty when no such
// category exists.
QStringList tree_nodes(const DraggableNodeTree* tree, const QString& category) {
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->text(0) == category)
            for (int j = 0; j < item->childCount(); ++j)
                names << item->child(j)->text(0);
    }
    return names;
}

// Every wire between the given nodes as "n<from>.<port>->n<to>.<port>".
QStringList wires_of(const QList<SimpleNodeItem*>& nodes) {
    QStringList wires;
    for (int to = 0; to < nodes.size(); ++to)
        for (PortItem* input : nodes[to]->input_ports)
            for (ConnectionItem* wire : input->connections) {
                // The source index comes from `indexOf`, so a wire from a node outside the list
                // shows as "n-1". For example, node 0's output into node 1's "a" gives
                // "n0.output->n1.a". Wires are listed by target node, then by input port order.
                auto* from = dynamic_cast<SimpleNodeItem*>(wire->start_port->parent_node);
                wires << QStringLiteral("n%1.%2->n%3.%4")
                             .arg(nodes.indexOf(from))
                             .arg(wire->start_port->port_name)
                             .arg(to)
                             .arg(input->port_name);
            }
    return wires;
}

// The stored records as "name@category" in file order; "<none>" without a file.
QStringList stored_nodes() {
    QString error;
    const auto bytes = read_file_limited(get_storage_path(), 1 << 20, &error);
    if (!bytes)
        return {QStringLiteral("<none>")};
    const std::optional<Json> records =
        read_json(std::string_view(bytes->constData(), bytes->size()));
    QStringList names;
    if (records && records->is_array())
        for (const Json& record : *records)
            names << QString::fromStdString(record.value("name", std::string())) +
                         QLatin1Char('@') +
                         QString::fromStdString(record.value("category", std::string()));
    return names;
}

// No stored file and no records kept from an earlier load.
void forget_storage() {
    // The file is removed before the load, so the load finds nothing and the in-memory records are
    // cleared.
    QFile::remove(get_storage_path());
    load_custom_nodes();
}

void answer_category(ModalAnswerer& answerer, const QString& category) {
    answerer.add([category](QWidget* modal) {
        auto* picker = qobject_cast<CategorySelectDialog*>(modal);
        if (!picker)
            return false;
        // Selects an existing category by its text, unlike `answer_new_category`, which types a
        // new one.
        picker->category_combo->setCurrentText(category);
        picker->generate_button->click();
        return true;
    });
}

// Port names in the node's port order, so the check also covers the order of the inputs.
QStringList port_names(const QList<PortItem*>& ports) {
    QStringList names;
    for (const PortItem* port : ports)
        names << port->port_name;
    return names;
}

} // namespace

// The custom node commands of the main window: categories, creating, editing with the node on
// the canvas, and deleting.
class TestWindowCustomNodes : public QObject {
    Q_OBJECT

    QStringList printed;

    void watch_console(OrvaneWindow& window) {
        // Cleared for each window so lines from an earlier window are not counted; lines are
        // trimmed so checks ignore trailing newlines.
        printed.clear();
        connect(window.console_stream, &EmittingStream::textWritten, this,
                [this](const QString& text) { printed << text.trimmed(); });
    }

    // Creates the node "加法" in the new category "我的节点" through the left dock's button.
    void create_add_node(OrvaneWindow& window) {
        // Steps are queued in dialog order: the code editor, the category picker, then the success
        // box.
        ModalAnswerer answerer;
        answer_editor(answerer, ADD_CODE, QStringLiteral("加法"));
        answer_new_category(answerer, QStringLiteral("我的节点"));
        answerer.box();
        QVERIFY(window.custom_node_button->isEnabled());
        QVERIFY(window.ai_template_button->isEnabled());
        // The click returns only after the dialogs it opened have closed, so `done()` is checked
        // right away.
        QTest::mouseClick(window.custom_node_button, Qt::LeftButton);
        QVERIFY(answerer.done());
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("成功|节点 '加法' 已生成到分类 '我的节点'！")});
    }

private Q_SLOTS:
    void initTestCase() {
        orvane::testing::enter_temporary_working_dir();
        // If the interpreter cannot start, the test stops with the interpreter's own error text.
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    }
    void init() { reset_node_library(); }

    void add_category_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("boxes");
        // Rows: a new name with spaces around it is stripped, an existing category brings up a
        // notice box, and blank text adds nothing and shows no box.
        QTest::addColumn<QString>("added"); // empty: nothing added
        QTest::newRow("new, stripped")
            << QStringLiteral("  新分类 ") << QStringList() << QStringLiteral("新分类");
        QTest::newRow("existing") << QStringLiteral("常量")
                                  << QStringList{QStringLiteral("提示|分类 '常量' 已存在。")}
                                  << QString();
        QTest::newRow("blank") << QStringLiteral("   ") << QStringList() << QString();
    }
    void add_category() {
        QFETCH(QString, typed);
        QFETCH(QStringList, boxes);
        QFETCH(QString, added);
        OrvaneWindow window;
        window.show();
        watch_console(window);
        const QStringList before = tree_categories(window.node_tree);
        ModalAnswerer answerer;
        QString asked;
        answerer.add([typed, &asked](QWidget* modal) {
            auto* input = qobject_cast<QInputDialog*>(modal);
            if (!input)
                return false;
            asked = input->windowTitle() + QLatin1Char('|') + input->labelText();
            input->setTextValue(typed);
            input->accept();
            return true;
        });
        // A box step is queued only for rows that expect a box, so `done()` also checks that no
        // box step was left unused.
        if (!boxes.isEmpty())
            answerer.box();
        QTest::mouseClick(window.new_category_button, Qt::LeftButton);
        QVERIFY(answerer.done());
        QCOMPARE(asked, QStringLiteral("新建分类|请输入分类名称："));
        QCOMPARE(answerer.boxes, boxes);
        if (added.isEmpty()) {
            QCOMPARE(tree_categories(window.node_tree), before);
            return;
        }
        QCOMPARE(tree_categories(window.node_tree), before + QStringList{added});
        // The new category is added after the existing ones, with no nodes in it yet.
        QCOMPARE(window.node_tree->topLevelItem(before.size())->childCount(), 0);
        QCOMPARE(node_catalogue().CUSTOM_CATEGORIES, QStringList{added});
        QVERIFY(printed.contains(QStringLiteral("已新建分类: 新分类")));
    }

    void create_place_and_delete() {
        OrvaneWindow window;
        window.show();
        watch_console(window);
        create_add_node(window);
        QCOMPARE(tree_nodes(window.node_tree, QStringLiteral("我的节点")),
                 QStringList{QStringLiteral("加法")});
        QVERIFY(printed.contains(QStringLiteral("自定义节点 '加法' 已添加到节点库。")));
        auto* node = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("加法"), QPointF(0, 0)));
        QVERIFY(node && node->is_custom_node);

        // First "No" keeps the node and then "Yes" deletes it; after each answer, the node
        // function must exist only while the answer was "No".
        for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            // Emitting the tree's signal opens the node menu at (10, 10) without a real right
            // click.
            Q_EMIT window.node_tree->node_right_clicked(QStringLiteral("加法"), QPoint(10, 10));
            QCOMPARE(window.property_panel->current_library_node_name, QStringLiteral("加法"));
            auto* menu = window.findChild<QMenu*>(QStringLiteral("node_context_menu"));
            QVERIFY(menu && menu->isVisible());
            QCOMPARE(menu->actions().size(), 2);
            QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("✏️ 编辑节点"));
            QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("🗑️ 删除节点"));
            ModalAnswerer answerer;
            answerer.box(answer);
            menu->actions().at(1)->trigger();
            // The menu is closed after the trigger; `QTRY` then waits for the box to be answered
            // and the menu to disappear through the event loop.
            menu->close();
            QTRY_VERIFY(answerer.done());
            QTRY_VERIFY(!window.findChild<QMenu*>(QStringLiteral("node_context_menu")));
            QCOMPARE(answerer.boxes,
                     QStringList{QStringLiteral(
                         "确认删除|确定要删除自定义节点 '加法' 吗？\n\n注意：画布中已存在的该节点"
                         "实例将保留，但无法再添加新实例。")});
            QCOMPARE(bool(get_node_function(QStringLiteral("加法"))), answer == QMessageBox::No);
        }
        // The last node of its category took the category with it; the canvas node stays.
        QVERIFY(!tree_categories(window.node_tree).contains(QStringLiteral("我的节点")));
        QVERIFY(printed.contains(QStringLiteral("节点 '加法' 已从节点库中删除。")));
        // Deleting from the library leaves the canvas copy in place, still holding its function
        // object.
        QCOMPARE(get_function_nodes(window.scene), QList<SimpleNodeItem*>{node});
        QVERIFY(node->func && node->func->func_name == QStringLiteral("add"));
    }

    void edit_with_nodes_on_the_canvas_data() {
        QTest::addColumn<QString>("new_code");
        QTest::addColumn<QString>("new_name");
        QTest::addColumn<QStringList>("wires");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("has_output");
        // In the first row, "b" becomes "c", so the wire into n1's "b" is dropped and the other
        // two wires stay. In the second row there is no output port, so every wire, all of which
        // start at an output, is gone.
        QTest::newRow("renamed, parameter renamed and defaulted")
            << QStringLiteral("def add(a: int = 7, c: int = 5) -> int:\n    return a + c")
            << QStringLiteral("加法2")
            << QStringList{QStringLiteral("n0.output->n1.a"), QStringLiteral("n1.output->n2.a")}
            << QStringList{QStringLiteral("a"), QStringLiteral("c")} << true;
        QTest::newRow("return annotation removed")
            << QStringLiteral("def add(a: int, b: int):\n    return a + b")
            << QStringLiteral("加法") << QStringList()
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << false;
    }
    void edit_with_nodes_on_the_canvas() {
        QFETCH(QString, new_code);
        QFETCH(QString, new_name);
        QFETCH(QStringList, wires);
        QFETCH(QStringList, inputs);
        QFETCH(bool, has_output);
        OrvaneWindow window;
        window.show();
        create_add_node(window);
        watch_console(window);
        QList<SimpleNodeItem*> nodes;
        for (int i = 0; i < 3; ++i)
            nodes << qgraphicsitem_cast<SimpleNodeItem*>(
                place_library_node(window.scene, QStringLiteral("加法"), QPointF(300.0 * i, 0)));
        // Three wires in all: n0 to n1's "a", n0 to n1's "b", and n1 to n2's "a".
        connect_ports(nodes[0]->output_port(QStringLiteral("output")),
                      nodes[1]->input_port(QStringLiteral("a")));
        connect_ports(nodes[0]->output_port(QStringLiteral("output")),
                      nodes[1]->input_port(QStringLiteral("b")));
        connect_ports(nodes[1]->output_port(QStringLiteral("output")),
                      nodes[2]->input_port(QStringLiteral("a")));
        // After the edit, n1's stored 9 is replaced by the new default 7 when the parameters
        // change, and kept when they do not, as checked below.
        nodes[1]->param_values["a"] = 9;
        // Selected so that the property panel shows n1's parameter editors after the edit.
        nodes[1]->setSelected(true);

        ModalAnswerer answerer;
        answer_editor(answerer, new_code, new_name);
        answerer.box(QMessageBox::No); // keep the category
        // Then the success box, whose text names the new node name.
        answerer.box();
        window._edit_custom_node(QStringLiteral("加法"));
        QVERIFY(answerer.done());
        QCOMPARE(answerer.boxes.last(),
                 QStringLiteral("成功|节点 '加法' 已更新为 '%1'！").arg(new_name));

        QCOMPARE(wires_of(nodes), wires);
        for (SimpleNodeItem* node : nodes) {
            QCOMPARE(node->name, new_name);
            QCOMPARE(node->func, get_node_function(new_name));
            QCOMPARE(node->source_code, new_code);
            QCOMPARE(port_names(node->input_ports), inputs);
            QCOMPARE(node->output_ports.size(), has_output ? 1 : 0);
            // No port of the old version is left on the node.
            int ports = 0;
            // Counts port children directly, so ports of the old version that are still children
            // but missing from the port lists are caught.
            for (QGraphicsItem* child : node->childItems())
                ports += dynamic_cast<PortItem*>(child) != nullptr;
            QCOMPARE(ports, int(inputs.size()) + (has_output ? 1 : 0));
        }
        QCOMPARE(nodes[1]->param_values.value("a", 0),
                 inputs.contains(QStringLiteral("c")) ? 7 : 9);
        QVERIFY(printed.contains(
            QStringLiteral("已同步更新画布中 3 个 '加法' 节点引用为 '%1'。").arg(new_name)));
        QVERIFY(printed.contains(QStringLiteral("节点 '加法' 编辑完成。")));
        QCOMPARE(tree_nodes(window.node_tree, QStringLiteral("我的节点")), QStringList{new_name});
        // The panel shows the selected node's new parameters.
        for (const QString& input : inputs)
            QVERIFY2(window.property_panel->param_editor(input), qPrintable(input));
        QCOMPARE(window.property_panel->param_editor(QStringLiteral("b")) != nullptr,
                 inputs.contains(QStringLiteral("b")));
    }

    // Editing from the tree's menu: the panel showed the old catalogue entry and now shows the
    // edited one.
    void edit_refreshes_the_catalogue_entry_shown() {
        OrvaneWindow window;
        window.show();
        create_add_node(window);
        // Puts the catalogue entry "加法" in the panel, so the edit must move the panel to the
        // renamed entry and its new source.
        window.property_panel->_on_library_node_clicked(QStringLiteral("加法"));
        const QString new_code =
            QStringLiteral("def add(a, b, c=7) -> int:\n    return a + b + c\n");
        ModalAnswerer answerer;
        answer_editor(answerer, new_code, QStringLiteral("三数加法"));
        answerer.box(QMessageBox::No);
        answerer.box();
        window._edit_custom_node(QStringLiteral("加法"));
        QVERIFY(answerer.done());
        QCOMPARE(window.property_panel->current_library_node_name, QStringLiteral("三数加法"));
        QVERIFY(window.property_panel->source_view->toPlainText().contains(QStringLiteral("c=7")));
    }

    void editing_a_node_without_source_warns() {
        OrvaneWindow window;
        window.show();
        ModalAnswerer answerer;
        answerer.box();
        // A name with no source only gets a warning box; no editor step is queued, so an editor
        // showing up would not be answered.
        window._edit_custom_node(QStringLiteral("不存在"));
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("警告|无法获取节点 '不存在' 的源代码。")});
    }

    // Every change of a custom node reaches custom_nodes.json at once, not only at exit: a
    // kill right after any of them loses nothing.
    void every_change_is_stored_at_once() {
        // Starts without a storage file, so the file holds only this test's records.
        forget_storage();
        OrvaneWindow window;
        window.show();
        create_add_node(window);
        QCOMPARE(stored_nodes(), QStringList{QStringLiteral("加法@我的节点")});

        // Edited, renamed and moved to another category.
        ModalAnswerer answerer;
        answer_editor(answerer, QStringLiteral("def add(a, b):\n    return a + b\n"),
                      QStringLiteral("和"));
        answerer.box(QMessageBox::Yes); // change the category
        // The new category "别的" is typed in after the yes answer.
        answer_new_category(answerer, QStringLiteral("别的"));
        answerer.box();
        window._edit_custom_node(QStringLiteral("加法"));
        QVERIFY(answerer.done());
        // The edited record replaces the old one rather than being added beside it.
        QCOMPARE(stored_nodes(), QStringList{QStringLiteral("和@别的")});

        ModalAnswerer deleting;
        deleting.box(QMessageBox::Yes);
        window._delete_custom_node(QStringLiteral("和"));
        QVERIFY(deleting.done());
        QCOMPARE(stored_nodes(), QStringList());

        // A plugin import stores what it imported (the dialog saves after importing).
        QVERIFY(import_plugin_node(QStringLiteral("插件节点"), QStringLiteral("插件"),
                                   QStringLiteral("def p():\n    return 1\n"))
                    .isEmpty());
        QVERIFY(save_custom_nodes_after_change());
        QCOMPARE(stored_nodes(), QStringList{QStringLiteral("插件节点@插件")});
    }

    // A custom node filed under a built-in category is stored, offers the tree's edit and
    // delete menu and comes back at the next start.
    void custom_node_under_a_builtin_category() {
        forget_storage();
        OrvaneWindow window;
        window.show();
        ModalAnswerer answerer;
        answer_editor(answerer, ADD_CODE, QStringLiteral("常量加法"));
        // "常量" already exists in the tree, so it is chosen by name rather than created.
        answer_category(answerer, QStringLiteral("常量"));
        answerer.box();
        QTest::mouseClick(window.custom_node_button, Qt::LeftButton);
        QVERIFY(answerer.done());
        QCOMPARE(get_node_category(QStringLiteral("常量加法")), QStringLiteral("常量"));
        QCOMPARE(stored_nodes(), QStringList{QStringLiteral("常量加法@常量")});

        QSignalSpy right_clicked(window.node_tree, &DraggableNodeTree::node_right_clicked);
        // Real context menu events are sent to the built-in node "整数" and to the custom node; each
        // item is scrolled into view first so that its centre point hits it.
        for (const QString& name : {QStringLiteral("整数"), QStringLiteral("常量加法")}) {
            const QList<QTreeWidgetItem*> items =
                window.node_tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(items.size(), 1);
            window.node_tree->scrollToItem(items[0]);
            const QPoint at = window.node_tree->visualItemRect(items[0]).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                    window.node_tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(window.node_tree->viewport(), &event);
        }
        // Only the custom node offers the menu; the built-in node beside it does not.
        QCOMPARE(right_clicked.size(), 1);
        QCOMPARE(right_clicked[0][0].toString(), QStringLiteral("常量加法"));

        // Resetting and reloading stands for the next start, which must restore both the category
        // and the custom flag.
        reset_node_library();
        QVERIFY(load_custom_nodes());
        QCOMPARE(get_node_category(QStringLiteral("常量加法")), QStringLiteral("常量"));
        QVERIFY(is_custom_node(QStringLiteral("常量加法")));
    }

    // One verdict at every entry point: the code editor (before anything is stored), plugin
    // import and start-up accept and refuse the same code.
    void same_safety_verdict_everywhere_data() {
        // Rows: plain code passes; "os" at the top and "subprocess" inside a function are refused;
        // `eval` is refused; `pathlib` is not on the refused list and passes.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "def f(x):\n    return x\n" << true;
        QTest::newRow("refused module at the top")
            << "import os\ndef f(x):\n    return os.getcwd()\n"
            << false;
        QTest::newRow("refused module inside")
            << "def f(x):\n    from subprocess import run\n    return x\n"
            << false;
        QTest::newRow("refused built-in") << "def f(x):\n    return eval(x)\n" << false;
        QTest::newRow("module outside the refused list")
            << "import pathlib\ndef f(x):\n    return str(pathlib.Path(x))\n"
            << true;
    }

    void same_safety_verdict_everywhere() {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        forget_storage();
        OrvaneWindow window;
        window.show();
        ModalAnswerer answerer;
        answer_editor(answerer, code, QStringLiteral("编辑器节点"));
        if (accepted) {
            answer_new_category(answerer, QStringLiteral("测试"));
            answerer.box();
        } else {
            // For refused code, the refusal box comes first and then the code editor shows again;
            // the last step closes it with `reject`.
            answerer.box();
            answerer.add([](QWidget* modal) {
                auto* editor = qobject_cast<CustomNodeCodeDialog*>(modal);
                if (editor)
                    editor->reject();
                return editor != nullptr;
            });
        }
        QTest::mouseClick(window.custom_node_button, Qt::LeftButton);
        QTRY_VERIFY(answerer.done());
        QCOMPARE(bool(get_node_function(QStringLiteral("编辑器节点"))), accepted);
        if (!accepted) {
            QVERIFY2(answerer.boxes.value(0).startsWith(
                         QStringLiteral("未通过安全检查|代码未通过安全检查，节点未创建：\n- ")),
                     qPrintable(answerer.boxes.join(QLatin1Char('\n'))));
            // The refusal box must also carry the note that the check "不是安全边界".
            QVERIFY(answerer.boxes.value(0).contains(QStringLiteral("不是安全边界")));
            // Refused code leaves no storage file at all.
            QCOMPARE(stored_nodes(), QStringList{QStringLiteral("<none>")});
        }

        const QString imported =
            import_plugin_node(QStringLiteral("插件节点"), QStringLiteral("测试"), code);
        QCOMPARE(imported.isEmpty(), accepted);

        // A record written straight into the storage file goes through the same check when it is
        // loaded, as at start-up.
        Json record = {
            {"name", "存储节点"}, {"category", "测试"}, {"source_code", code.toStdString()}};
        const std::string text = write_json(Json::array({record}));
        QString error;
        QVERIFY(write_file_atomically(get_storage_path(), QByteArray::fromStdString(text), &error));
        reset_node_library();
        QVERIFY(load_custom_nodes());
        QCOMPARE(bool(get_node_function(QStringLiteral("存储节点"))), accepted);
    }

    // Stored nodes that did not load are named in the window's console, with the count in the
    // load summary; their records stay in the file.
    void stored_nodes_that_did_not_load_are_in_the_console() {
        forget_storage();
        // One record loads, with a default of 21; the other imports "os" and must be refused at
        // load.
        const Json records = Json::array(
            {{{"name", "加倍"},
              {"category", "我的工具"},
              {"source_code", "def double(x: int = 21) -> int:\n    return x * 2\n"}},
             {{"name", "危险"},
              {"category", "我的工具"},
              {"source_code", "import os\n\ndef run(cmd):\n    return os.system(cmd)\n"}}});
        QString error;
        QVERIFY(write_file_atomically(get_storage_path(),
                                      QByteArray::fromStdString(write_json(records)), &error));
        QVERIFY(load_custom_nodes());
        OrvaneWindow window;
        window.show();
        watch_console(window);
        // Called after `watch_console`, so the report's lines reach `printed`.
        report_custom_nodes_in_console();
        QVERIFY2(printed.contains(QStringLiteral(
                     "自定义节点 '危险' 未能加载: 未通过安全检查: 禁止导入危险模块: os"
                     "（记录保留在存储文件中）")),
                 qPrintable(printed.join(QLatin1Char('\n'))));
        QVERIFY(printed.contains(
            QStringLiteral("成功加载 1 个自定义节点，1 个未能加载（记录保留在存储文件中）")));
        // Saving after a partial load writes both records back in file order, including the one
        // that did not load.
        QVERIFY(save_custom_nodes());
        QCOMPARE(stored_nodes(),
                 (QStringList{QStringLiteral("加倍@我的工具"), QStringLiteral("危险@我的工具")}));
    }

    // A module the node interpreter cannot find: the node is created, with a warning naming the
    // module and the interpreter in the box and the console.
    void missing_module_warns_at_creation() {
        forget_storage();
        OrvaneWindow window;
        window.show();
        watch_console(window);
        ModalAnswerer answerer;
        // The code imports a module that cannot be found, inside the function. The node is still
        // created; only the start of the box text is checked because the rest names the
        // interpreter.
        answer_editor(answerer,
                      QStringLiteral("def f(x):\n    import orvane_absent_module\n    return x\n"),
                      QStringLiteral("缺模块"));
        answer_new_category(answerer, QStringLiteral("测试"));
        answerer.box();
        QTest::mouseClick(window.custom_node_button, Qt::LeftButton);
        QTRY_VERIFY(answerer.done());
        QVERIFY(get_node_function(QStringLiteral("缺模块")));
        QCOMPARE(answerer.boxes.size(), 1);
        QVERIFY2(answerer.boxes[0].startsWith(
                     QStringLiteral("成功（有警告）|节点 '缺模块' 已生成到分类 '测试'！\n\n"
                                    "警告: 节点 '缺模块' 导入的模块 orvane_absent_module "
                                    "在节点解释器 ")),
                 qPrintable(answerer.boxes[0]));
        bool in_console = false;
        // It is enough that any console line names the missing module.
        for (const QString& line : printed)
            in_console = in_console || line.contains(QStringLiteral("orvane_absent_module"));
        QVERIFY(in_console);
    }
};

QTEST_MAIN(TestWindowCustomNodes)
#include "test_window_custom_nodes.moc"
