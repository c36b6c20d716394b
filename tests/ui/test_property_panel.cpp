/*
 * Qt Test suite that drives the main window's property panel through real key, mouse and clipboard
 * events. Each test slot starts from a freshly reset node library with two extra custom nodes, a
 * new window that is shown and exposed, and a print sink that collects everything the panel
 * prints. A typical test places a node on the scene and selects it so the panel builds its
 * editors. It then types, clicks or pastes into those editors and compares the stored parameter
 * JSON, the printed lines and the texts shown. Most slots are data-driven: each `_data` slot adds
 * the rows that its partner slot reads with QFETCH.
 */
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "ui/main_window/wide_spin_box.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/printing.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace orvane;
using Json = orvane::Json;

namespace {

// Collects printed lines (without their line break).
class LineCollector : public PrintSink {
public:
    // Grows by one entry per write; tests clear it after setup, so only the panel's own output is
    // compared.
    QStringList lines;
    // The second argument is ignored. Only one trailing line break is removed, so "a\n\n" is
    // stored as "a\n".
    void write(const QString& text, const QString&) override {
        lines << (text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    }
};

// A custom node with one parameter per editor kind.
const QString TYPED_NODE = QStringLiteral("类型节点");

// Registers two nodes under the same category. The first has six parameters covering int, float,
// bool, list, dict and an untyped one. The second has no parameters, docstring or source at all.
// init calls this right after reset_node_library, so every test and the window's node tree see
// both nodes.
void add_typed_node() {
    auto function = std::make_shared<NodeFunction>();
    function->name = TYPED_NODE;
    function->func_name = QStringLiteral("typed");
    function->docstring = QStringLiteral("各种类型的参数。");
    function->source = QStringLiteral("def typed(n: int = 5, x: float = 1.5, flag: bool, "
                                      "items: list, conf: dict, text): ...");
    function->is_custom = true;
    // Only n and x carry true and a default value; the other four carry false and nullptr. Test
    // 188 depends on this: building the editors leaves exactly {"n": 5, "x": 1.5} in param_values.
    function->parameters = {
        {QStringLiteral("n"), true, 5, QStringLiteral("int")},
        {QStringLiteral("x"), true, 1.5, QStringLiteral("float")},
        {QStringLiteral("flag"), false, nullptr, QStringLiteral("bool")},
        {QStringLiteral("items"), false, nullptr, QStringLiteral("list")},
        {QStringLiteral("conf"), false, nullptr, QStringLiteral("dict")},
        {QStringLiteral("text"), false, nullptr, QString()},
    };
    add_node_to_library(TYPED_NODE, function, QStringLiteral("测试"));
    // Only a name is set, so the catalogue test expects this node to show the "no parameters" row
    // and the fallback source text.
    auto empty = std::make_shared<NodeFunction>();
    empty->name = QStringLiteral("无参节点");
    add_node_to_library(empty->name, empty, QStringLiteral("测试"));
}

// The texts of the labels of each row of the parameter area, row by row.
QList<QStringList> row_label_texts(PropertyPanel* panel) {
    // Walks the parameter layout in order. Items that hold no widget, such as spacers or nested
    // layouts, are skipped.
    QList<QStringList> rows;
    for (int i = 0; i < panel->param_layout->count(); ++i) {
        QWidget* row = panel->param_layout->itemAt(i)->widget();
        if (!row)
            continue;
        QStringList texts;
        // A row that is itself a label contributes its own text first. findChildren then adds
        // every descendant label in child order. For example, the typed node's summary row for n
        // yields {"n:", "<int>", "= 5"}.
        if (auto* label = qobject_cast<QLabel*>(row))
            texts << label->text();
        for (QLabel* label : row->findChildren<QLabel*>())
            texts << label->text();
        rows << texts;
    }
    return rows;
}

// Builds the print line expected for a parameter of the typed node. For example, line_of("n",
// "设置为: -1") is the line printed after the second keystroke of "-12".
QString line_of(const QString& param, const QString& shown) {
    return QStringLiteral("节点 '类型节点' 的参数 '%1' %2").arg(param, shown);
}

} // namespace

// Each private slot is one test; init and cleanup wrap every slot, and `_data` slots feed the
// slots of the same name.
class TestPropertyPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<OrvaneWindow> window;
    // Borrowed from the window, so it dangles once cleanup resets the window.
    PropertyPanel* panel = nullptr;
    // Installed as the global print sink in init and removed in cleanup.
    LineCollector printed;

    // The cast yields nullptr for loop and multithread items, so tests on those call
    // place_library_node directly. The lines are cleared so that anything printed while placing
    // the node is not compared.
    SimpleNodeItem* place(const QString& name) {
        auto* node = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window->scene, name, QPointF(0, 0)));
        printed.lines.clear();
        return node;
    }
    // Clearing first makes the item the only selected one, which is what makes the panel show it.
    void select(QGraphicsItem* item) {
        window->scene->clearSelection();
        item->setSelected(true);
    }
    // Replaces the editor's content by typing `keys`, one key event per character.
    void type_into(QWidget* editor, const QString& keys) {
        // Focus is set so that key events reach the editor. Ctrl+A selects the old text so the
        // first typed character replaces it. Check boxes have no text, so they only get the keys,
        // and a space toggles them.
        editor->setFocus();
        if (!qobject_cast<QCheckBox*>(editor))
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        for (const QChar ch : keys) {
            // ASCII characters, including "\b" as a backspace, are sent as real key presses.
            if (ch.unicode() < 128)
                QTest::keyClick(editor, ch.toLatin1());
            else // keyClick knows ASCII only; Chinese text arrives as the event's text
                QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
        }
    }

private Q_SLOTS:
    // Runs once, before all tests, so any files the application writes land in a temporary
    // directory.
    void initTestCase() { testing::enter_temporary_working_dir(); }
    // The library is reset and extended before the window is built, so the window's node tree
    // lists the test nodes. Waiting for exposure makes mouse clicks land on visible widgets.
    void init() {
        reset_node_library();
        add_typed_node();
        window = std::make_unique<OrvaneWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        panel = window->property_panel;
        set_print_sink(&printed);
        printed.lines.clear();
    }
    void cleanup() {
        // The sink is detached first, so nothing printed while the window is destroyed reaches the
        // collector.
        set_print_sink(nullptr);
        window.reset();
    }

    // Rows give the parameter, the keys typed over its editor, the JSON dump expected in
    // param_values, and every line printed along the way.
    void editors_store_typed_value_per_keystroke_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("lines");
        // "-" alone prints nothing. "-1" and "-12" each print, which gives two lines for three
        // keys.
        QTest::newRow("int spin box")
            << "n"
            << "-12" << QByteArray("-12")
            << QStringList{line_of("n", "设置为: -1"), line_of("n", "设置为: -12")};
        // "2" is shown with one decimal as 2.0, "." prints nothing, and "5" gives 2.5. Three keys
        // therefore give two lines.
        QTest::newRow("float spin box")
            << "x"
            << "2.5" << QByteArray("2.5")
            << QStringList{line_of("x", "设置为: 2.0"), line_of("x", "设置为: 2.5")};
        // A space toggles the check box from unchecked; the stored JSON is the boolean true,
        // printed in Python form.
        QTest::newRow("check box")
            << "flag"
            << " " << QByteArray("true") << QStringList{line_of("flag", "设置为: True")};
        // The untyped field prints after every key, and the final value is stored as a JSON string
        // rather than a number.
        QTest::newRow("plain field keeps text")
            << "text"
            << "4a" << QByteArray("\"4a\"")
            << QStringList{line_of("text", "设置为: 4"), line_of("text", "设置为: 4a")};
        // Text that is not yet valid JSON prints an "in progress" line per key. Once it parses as
        // a list, it is stored as a real array and printed in Python form with spaces.
        QTest::newRow("list typed char by char")
            << "items"
            << "[1,2]" << QByteArray("[1,2]")
            << QStringList{line_of("items", "输入中: ["), line_of("items", "输入中: [1"),
                           line_of("items", "输入中: [1,"), line_of("items", "输入中: [1,2"),
                           line_of("items", "设置为列表: [1, 2]")};
        // "7" is valid JSON but not a list, so only a warning is printed and the stored value ends
        // as null.
        QTest::newRow("list rejects other json")
            << "items"
            << "7" << QByteArray("null")
            << QStringList{QStringLiteral("警告: 参数 'items' 的值不是有效的列表格式")};
        // A backspace on the empty field leaves it empty; an empty list is stored and nothing is
        // printed.
        QTest::newRow("list emptied silently") << "items"
                                               << "\b" << QByteArray("[]") << QStringList{};
        // Each partial text prints an "in progress" line; the finished object is stored as JSON
        // and printed with Python quotes.
        QTest::newRow("map rule") << "conf"
                                  << "{\"键\":[]}" << QByteArray("{\"键\":[]}")
                                  << QStringList{line_of("conf", "输入中: {"),
                                                 line_of("conf", "输入中: {\""),
                                                 line_of("conf", "输入中: {\"键"),
                                                 line_of("conf", "输入中: {\"键\""),
                                                 line_of("conf", "输入中: {\"键\":"),
                                                 line_of("conf", "输入中: {\"键\":["),
                                                 line_of("conf", "输入中: {\"键\":[]"),
                                                 line_of("conf", "设置为字典: {'键': []}")};
        // "[" prints an "in progress" line, and "[]" parses but is a list, so a warning is
        // printed. What stays stored is the string "[" from the previous keystroke.
        QTest::newRow("map rejects list")
            << "conf"
            << "[]" << QByteArray("\"[\"")
            << QStringList{line_of("conf", "输入中: ["),
                           QStringLiteral("警告: 参数 'conf' 的值不是有效的字典格式")};
    }
    // The stored value is compared through dump(), so 2.5 versus "2.5" or true versus "true" would
    // fail.
    void editors_store_typed_value_per_keystroke() {
        QFETCH(QString, param);
        QFETCH(QString, keys);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, lines);
        SimpleNodeItem* node = place(TYPED_NODE);
        select(node);
        QWidget* editor = panel->param_editor(param);
        QVERIFY(editor);
        // Building the editors stores nothing.
        QCOMPARE(node->param_values, Json::parse("{\"n\": 5, \"x\": 1.5}"));
        type_into(editor, keys);
        const Json value = node->param_values.value(param.toStdString(), Json());
        QCOMPARE(QByteArray::fromStdString(value.dump()), stored); // the exact JSON type too
        QCOMPARE(printed.lines, lines);
    }

    // A stored value that names no number (text from a graph file) still gets its editor and
    // stays stored until the user edits it.
    void unconvertible_stored_value_survives_until_edited_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("edited");
        // Text that names no number shows 0, and "3.9" shows 3.
        QTest::newRow("text on int") << "n" << QByteArray("\"abc\"") << "0"
                                     << "7" << QByteArray("7");
        QTest::newRow("decimal text on int") << "n" << QByteArray("\"3.9\"") << "3"
                                             << "8" << QByteArray("8");
        QTest::newRow("list on int") << "n" << QByteArray("[1]") << "0"
                                     << "2" << QByteArray("2");
        // The float editor shows four decimals. After typing "3", the value is stored as the float
        // 3.0, not the integer 3.
        QTest::newRow("text on float") << "x" << QByteArray("\"x1\"") << "0.0000"
                                       << "3" << QByteArray("3.0");
        // The shown column is unused for bool because the check box branch checks isChecked. Since
        // the box starts checked, a space stores false.
        QTest::newRow("text on bool") << "flag" << QByteArray("\"False\"") << ""
                                      << " " << QByteArray("false");
        // The list field shows the JSON dump of the stored string, quotes included.
        QTest::newRow("unfinished list text") << "items" << QByteArray("\"[1, 2\"") << "\"[1, 2\""
                                              << "[]" << QByteArray("[]");
    }
    void unconvertible_stored_value_survives_until_edited() {
        QFETCH(QString, param);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, keys);
        QFETCH(QByteArray, edited);
        SimpleNodeItem* node = place(TYPED_NODE);
        const std::string key = param.toStdString();
        node->param_values[key] = Json::parse(stored.toStdString());
        // Each pass selects, checks the editor and clears the selection. The stored value must
        // match after both builds, which proves building editors never writes back.
        for (int pass = 0; pass < 2; ++pass) { // building twice changes nothing either
            select(node);
            QWidget* editor = panel->param_editor(param);
            QVERIFY(editor);
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
                QCOMPARE(spin->text(), shown);
            else if (auto* field = qobject_cast<QLineEdit*>(editor))
                QCOMPARE(field->text(), shown);
            else
                QVERIFY(qobject_cast<QCheckBox*>(editor)->isChecked()); // "False" is true text
            // Both sides go through parse and dump, so formatting differences in the row's text
            // cannot cause a mismatch.
            QCOMPARE(QByteArray::fromStdString(node->param_values[key].dump()),
                     QByteArray::fromStdString(Json::parse(stored.toStdString()).dump()));
            window->scene->clearSelection();
        }
        // No printed line means no editor reported a change while it was being built.
        QVERIFY(printed.lines.isEmpty());
        select(node);
        type_into(panel->param_editor(param), keys);
        QCOMPARE(QByteArray::fromStdString(node->param_values[key].dump()), edited);
    }

    // Rows give a catalogue entry's name, the label texts of its read-only rows and the start of
    // its source view.
    void catalogue_entry_summary_is_read_only_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("source_start");
        // An empty default still gets an "= " label; untyped parameters are shown as <str>.
        QTest::newRow("file picker")
            << "文件选择器"
            << QList<QStringList>{{"file_filter:", "<str>", "= 全部文件 (*)"},
                                  {"selected_file_path:", "<str>", "= "}}
            << "def file_picker(";
        QTest::newRow("untyped without default")
            << "打印节点" << QList<QStringList>{{"data:", "<str>"}} << "def node_print(";
        QTest::newRow("typed custom node")
            << QString(TYPED_NODE)
            << QList<QStringList>{{"n:", "<int>", "= 5"}, {"x:", "<float>", "= 1.5"},
                                  {"flag:", "<bool>"},    {"items:", "<list>"},
                                  {"conf:", "<dict>"},    {"text:", "<str>"}}
            << "def typed(";
        // The node with no parameters gets one text row, and its source view shows the fallback
        // text.
        QTest::newRow("no parameters")
            << "无参节点" << QList<QStringList>{{"该节点无输入参数"}} << "无法获取源代码。";
        // Built-in container entries show no parameter rows and a fixed source text instead.
        QTest::newRow("range loop")
            << "区间循环" << QList<QStringList>{} << "循环节点是内置功能节点，不支持查看源代码。";
        QTest::newRow("multithread") << "多线程处理" << QList<QStringList>{}
                                     << "多线程处理节点是内置功能节点，不支持查看源代码。";
    }
    // A canvas node with a visible error is selected first, so the test can check that clicking a
    // tree entry clears all of that.
    void catalogue_entry_summary_is_read_only() {
        QFETCH(QString, name);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, source_start);
        SimpleNodeItem* node = place(QStringLiteral("整数"));
        node->set_status(SimpleNodeItem::STATUS_ERROR, QStringLiteral("boom"));
        select(node);
        QVERIFY(panel->error_text->isVisibleTo(panel));

        DraggableNodeTree* tree = window->node_tree;
        // MatchRecursive searches inside category folders; exactly one entry must carry the name.
        const QList<QTreeWidgetItem*> entries =
            tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(entries.size(), 1);
        // Scrolling first puts the item's rect inside the viewport, so the click hits it.
        tree->scrollToItem(entries.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(entries.first()).center());

        QVERIFY(!node->isSelected());
        QCOMPARE(panel->property_panel_mode, PropertyPanelMode::LIBRARY_NODE);
        QCOMPARE(panel->current_library_node_name, name);
        QVERIFY(!panel->error_text->isVisibleTo(panel));
        QVERIFY(panel->source_view->toPlainText().startsWith(source_start));
        QCOMPARE(row_label_texts(panel), rows);
        // No line edits, spin boxes or buttons may appear; the summary is labels only.
        QVERIFY(panel->param_area->findChildren<QLineEdit*>().isEmpty());
        QVERIFY(panel->param_area->findChildren<QAbstractSpinBox*>().isEmpty());
        QVERIFY(panel->param_area->findChildren<QAbstractButton*>().isEmpty());
        QVERIFY(printed.lines.isEmpty());

        // Picking a canvas node again clears the tree's selection.
        select(node);
        QVERIFY(tree->selectedItems().isEmpty());
        QCOMPARE(panel->property_panel_mode, PropertyPanelMode::CANVAS_NODE);
        // isNull, not just isEmpty: the name is reset to a null QString.
        QVERIFY(panel->current_library_node_name.isNull());
    }

    void loop_catalogue_texts_stop_after_the_ports() {
        // The signal is emitted directly instead of clicking the tree. The doc text must be ten
        // lines, with a blank line at index 6, and must end on the last port description.
        Q_EMIT window->node_tree->library_node_selected(QStringLiteral("List 循环"));
        const QStringList lines = panel->doc_view->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.first(), QStringLiteral("List 循环节点（List Loop）。"));
        QCOMPARE(lines.at(6), QString());
        QCOMPARE(lines.last(),
                 QStringLiteral("        • 汇总结果：循环完成后输出所有迭代结果的列表"));
    }

    void selection_shows_node_and_keeps_it_for_other_items() {
        SimpleNodeItem* node = place(TYPED_NODE);
        node->set_status(SimpleNodeItem::STATUS_ERROR, QStringLiteral("节点 类型节点 执行出错: x"));
        select(node);
        QCOMPARE(panel->property_panel_mode, PropertyPanelMode::CANVAS_NODE);
        QCOMPARE(panel->current_node_item, node);
        QCOMPARE(panel->doc_view->toPlainText(), QStringLiteral("各种类型的参数。"));
        QVERIFY(panel->error_label->isVisibleTo(panel));
        QCOMPARE(panel->error_text->toPlainText(), QStringLiteral("节点 类型节点 执行出错: x"));
        // Six rows, one per parameter of the typed node.
        QCOMPARE(row_label_texts(panel).size(), 6);

        // Any other item (a group, a wire) leaves the node's editors and hides the error.
        auto* other = new QGraphicsRectItem(0, 0, 10, 10);
        other->setFlag(QGraphicsItem::ItemIsSelectable);
        window->scene->addItem(other);
        other->setSelected(true); // a click moves the selection without passing through none
        node->setSelected(false);
        // Selection never passes through empty here, yet the error label hides, while the node's
        // editors and current_node_item stay in place.
        QVERIFY(!panel->error_label->isVisibleTo(panel));
        QVERIFY(panel->param_editor(QStringLiteral("n")));
        QCOMPARE(panel->current_node_item, node);

        // The node leaves the canvas while its editors are still shown: editing them must
        // neither touch the freed node nor print.
        QLineEdit* field = qobject_cast<QLineEdit*>(panel->param_editor(QStringLiteral("text")));
        delete node;
        type_into(field, QStringLiteral("x"));
        QVERIFY(printed.lines.isEmpty());
        // The panel must report no live node once the item is gone, even though current_node_item
        // was set to it.
        QCOMPARE(panel->_live_current_node_item(), nullptr);

        window->scene->clearSelection();
        // An empty selection resets the mode, clears the doc view and removes every row.
        QCOMPARE(panel->property_panel_mode, PropertyPanelMode::EMPTY);
        QVERIFY(panel->doc_view->toPlainText().isEmpty());
        QCOMPARE(panel->param_layout->count(), 0);

        // Closing the window stops the panel from following the scene.
        SimpleNodeItem* later = place(QStringLiteral("整数"));
        // After close, selection changes must leave the panel in EMPTY mode.
        window->close();
        select(later);
        QCOMPARE(panel->property_panel_mode, PropertyPanelMode::EMPTY);
    }

    // Rows give a built-in node, its row labels and how many push buttons the parameter area
    // holds.
    void special_rows_of_builtin_nodes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("buttons");
        // The folder picker shows a single row: its label and a hint label, with one button.
        QTest::newRow("folder picker: one row with the hint")
            << "文件夹选择器" << QList<QStringList>{{"文件夹路径:", "点击右侧按钮选择文件夹..."}}
            << 1;
        // Only file_filter gets a button; selected_file_path stays a plain field with no extra
        // labels.
        QTest::newRow("file picker: filter with button, plain path field")
            << "文件选择器" << QList<QStringList>{{"file_filter:"}, {"selected_file_path:"}} << 1;
        QTest::newRow("constant bool: plain field")
            << "布尔" << QList<QStringList>{{"value:"}} << 0;
        QTest::newRow("no parameters")
            << "无参节点" << QList<QStringList>{{"该节点无输入参数"}} << 0;
    }
    void special_rows_of_builtin_nodes() {
        QFETCH(QString, name);
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, buttons);
        select(place(name));
        QCOMPARE(row_label_texts(panel), rows);
        QCOMPARE(panel->param_area->findChildren<QPushButton*>().size(), buttons);
        // The constant bool node's value is edited as text, and the field shows True.
        if (name == QStringLiteral("布尔"))
            QCOMPARE(qobject_cast<QLineEdit*>(panel->param_editor("value"))->text(),
                     QStringLiteral("True"));
    }

    // spin picks the start (0), end (1) or step (2) box; settings is "start end step" after
    // typing. The default range is 0 to 10 with step 1.
    void range_loop_editors_show_live_preview_data() {
        QTest::addColumn<int>("spin");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("preview");
        // 100 items exceed the shown limit, so the preview lists the first five and the total. The
        // default 10 items are listed whole.
        QTest::newRow("long range shortened") << 1 << "100"
                                              << "0 100 1"
                                              << "将生成：[0, 1, 2, 3, 4] ... (共 100 项)";
        // From -3 up to 10 gives 13 items, which is also cut to five.
        QTest::newRow("negative start") << 0 << "-3"
                                        << "-3 10 1"
                                        << "将生成：[-3, -2, -1, 0, 1] ... (共 13 项)";
        QTest::newRow("step") << 2 << "3"
                              << "0 10 3"
                              << "将生成：[0, 3, 6, 9]";
        // A step of 0 is refused and the step stays 1.
        QTest::newRow("step 0 rejected") << 2 << "0"
                                         << "0 10 1"
                                         << "将生成：[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]";
        // A start above the end gives an empty range.
        QTest::newRow("empty range") << 0 << "20"
                                     << "20 10 1"
                                     << "将生成：[]";
    }
    void range_loop_editors_show_live_preview() {
        QFETCH(int, spin);
        QFETCH(QString, keys);
        QFETCH(QString, settings);
        QFETCH(QString, preview);
        auto* loop = qgraphicsitem_cast<LoopNodeItem*>(
            place_library_node(window->scene, QStringLiteral("区间循环"), QPointF()));
        QVERIFY(loop);
        printed.lines.clear();
        select(loop);
        QCOMPARE(panel->current_node_item, loop);
        // The built-in loop documentation is 21 lines.
        QCOMPARE(panel->doc_view->toPlainText().split(QLatin1Char('\n')).size(), 21);
        QCOMPARE(panel->source_view->toPlainText(),
                 QStringLiteral("循环节点是内置功能节点，不支持查看源代码。"));
        QCOMPARE(panel->preview_label()->text(),
                 QStringLiteral("将生成：[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"));
        const QList<WideSpinBox*> spins = panel->param_area->findChildren<WideSpinBox*>();
        QCOMPARE(spins.size(), 3);
        type_into(spins.at(spin), keys);
        QCOMPARE(QStringLiteral("%1 %2 %3")
                     .arg(loop->range_start())
                     .arg(loop->range_end())
                     .arg(loop->range_step()),
                 settings);
        QCOMPARE(panel->preview_label()->text(), preview);
    }

    // Rows give the text typed into the list field, the list_data stored afterwards and the
    // preview label.
    void list_loop_text_goes_through_checking_setter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("preview");
        // "[1, 2" is not valid JSON, so an empty list is stored and a warning is printed.
        QTest::newRow("invalid json stores empty list") << "[1, 2"
                                                        << "[]"
                                                        << "有效列表：[]";
        // An object is stored unchanged, but the preview shows a warning instead of items. No
        // warning is printed because stored equals text.
        QTest::newRow("map is kept but flagged") << "{\"a\": 1}"
                                                 << "{\"a\": 1}"
                                                 << "⚠ 请输入列表格式的 JSON 数据";
        // Six items are cut to the first three plus a count.
        QTest::newRow("long list shortened") << "[1,2,3,4,5,6]"
                                             << "[1,2,3,4,5,6]"
                                             << "有效列表：[1, 2, 3] ... (共 6 项)";
        // The preview uses Python form: single quotes and None.
        QTest::newRow("short list") << "[\"中\", null]"
                                    << "[\"中\", null]"
                                    << "有效列表：['中', None]";
    }
    void list_loop_text_goes_through_checking_setter() {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, preview);
        auto* loop = qgraphicsitem_cast<LoopNodeItem*>(
            place_library_node(window->scene, QStringLiteral("List 循环"), QPointF()));
        QVERIFY(loop);
        printed.lines.clear();
        select(loop);
        // A new list loop starts with three sample items.
        QCOMPARE(panel->preview_label()->text(),
                 QStringLiteral("有效列表：['item1', 'item2', 'item3']"));
        auto* field = panel->param_area->findChild<QTextEdit*>();
        QVERIFY(field);
        type_into(field, text);
        QCOMPARE(loop->list_data(), stored);
        QCOMPARE(panel->preview_label()->text(), preview);
        QCOMPARE(field->toPlainText(), text); // the field keeps what the user typed
        // A warning line is expected only when the typed text was replaced before storing.
        if (stored != text)
            QVERIFY(
                printed.lines.last().startsWith(QStringLiteral("警告：列表数据 JSON 格式无效：")));
    }

    // Defaults are 4 threads and input order. Invalid list text stores "[]", while valid text is
    // stored as a string and not parsed.
    void multithread_editors_write_through_checking_setters() {
        auto* node = qgraphicsitem_cast<MultithreadNodeItem*>(
            place_library_node(window->scene, QStringLiteral("多线程处理"), QPointF()));
        QVERIFY(node);
        select(node);
        QVERIFY(panel->doc_view->toPlainText().startsWith(QStringLiteral("多线程处理节点\n\n")));
        QCOMPARE(panel->source_view->toPlainText(),
                 QStringLiteral("多线程处理节点是内置功能节点，不支持查看源代码。"));
        auto* input = panel->param_area->findChild<QTextEdit*>();
        auto* threads = panel->param_area->findChild<WideSpinBox*>();
        auto* order = panel->param_area->findChild<QComboBox*>();
        QVERIFY(input && threads && order);
        QCOMPARE(threads->value(), 4);
        QCOMPARE(order->currentText(), QStringLiteral("按输入顺序"));

        type_into(input, QStringLiteral("[1, 2"));
        QCOMPARE(node->input_list(), QStringLiteral("[]"));
        type_into(input, QStringLiteral("[\"a\", 2]"));
        type_into(threads, QStringLiteral("8"));
        // Down moves the combo box to the next entry, which is completion order.
        QTest::keyClick(order, Qt::Key_Down);
        Json expected = Json::object();
        expected["输入列表"] = "[\"a\", 2]";
        expected["线程数量"] = 8;
        expected["返回顺序"] = "按完成顺序";
        QCOMPARE(node->param_values(), expected);
        // The refused key leaves the last accepted count of 8.
        type_into(threads, QStringLiteral("0")); // below the range: the spin box refuses it
        QCOMPARE(node->thread_count(), 8);
    }

    // Rows give a node, a line-edit parameter, a pasted text and the expected size of the stored
    // value.
    void long_pasted_values_are_kept_whole_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("size"); // of the stored value: characters, elements or keys
        QStringList numbers, pairs;
        // The list text of 20000 numbers has 88890 digits, 39998 separator characters and 2
        // brackets, 128890 characters in all, which passes the size check in the test.
        for (int i = 0; i < 20000; ++i) {
            numbers << QString::number(i);
            pairs << QStringLiteral("\"k%1\": %1").arg(i);
        }
        const QString list =
            QLatin1Char('[') + numbers.join(QStringLiteral(", ")) + QLatin1Char(']');
        const QString map = QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
        const QString text(100000, QLatin1Char('x'));
        QTest::newRow("text") << TYPED_NODE << "text" << text << 100000;
        QTest::newRow("list") << TYPED_NODE << "items" << list << 20000;
        QTest::newRow("map") << TYPED_NODE << "conf" << map << 20000;
        QTest::newRow("file filter") << "文件选择器"
                                     << "file_filter" << text << 100000;
    }
    // Pasting is a single key event, so each value arrives whole rather than one character at a
    // time.
    void long_pasted_values_are_kept_whole() {
        QFETCH(QString, node);
        QFETCH(QString, param);
        QFETCH(QString, pasted);
        QFETCH(int, size);
        QVERIFY(pasted.size() >= 100000);
        SimpleNodeItem* item = place(node);
        select(item);
        auto* field = qobject_cast<QLineEdit*>(panel->param_editor(param));
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);

        // QLineEdit's default maximum length is 32767, so this check passes only if the panel's
        // fields allow at least the full pasted text.
        QCOMPARE(field->text().size(), pasted.size());
        const Json& stored = item->param_values[param.toStdString()];
        // Strings are measured in QString characters; arrays and objects by their element or key
        // count.
        const qsizetype stored_size = stored.is_string()
                                          ? QString::fromStdString(stored.get<std::string>()).size()
                                          : qsizetype(stored.size());
        QCOMPARE(stored_size, qsizetype(size));
    }

    // Rows give a container node, which spin box to read and a value stored outside what the
    // editor would accept, including 5000000000, which needs more than 32 bits.
    void stored_settings_outside_the_editor_range_are_shown_as_stored_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("spin");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("range start") << "区间循环" << 0 << qint64(-50000);
        QTest::newRow("range end") << "区间循环" << 1 << qint64(20000);
        QTest::newRow("range end beyond 32 bits") << "区间循环" << 1 << qint64(5000000000);
        QTest::newRow("range step") << "区间循环" << 2 << qint64(5000);
        QTest::newRow("negative step") << "区间循环" << 2 << qint64(-2);
        QTest::newRow("thread count") << "多线程处理" << 0 << qint64(2000000);
    }
    void stored_settings_outside_the_editor_range_are_shown_as_stored() {
        QFETCH(QString, container);
        QFETCH(int, spin);
        QFETCH(qint64, stored);
        QGraphicsItem* item = place_library_node(window->scene, container, QPointF());
        auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item);
        auto* threads = qgraphicsitem_cast<MultithreadNodeItem*>(item);
        // Reads the setting that the chosen spin box edits, straight from the item.
        auto setting = [&]() -> qint64 {
            if (threads)
                return threads->thread_count();
            return QList<qint64>{loop->range_start(), loop->range_end(), loop->range_step()}.at(
                spin);
        };
        if (loop) {
            // Member-function pointers in start, end, step order, so the spin index picks the
            // matching setter. The value is stored without any editor involved.
            const QList<void (LoopNodeItem::*)(const ParamValue&)> setters = {
                &LoopNodeItem::set_range_start, &LoopNodeItem::set_range_end,
                &LoopNodeItem::set_range_step};
            (loop->*setters.at(spin))(stored);
        } else {
            threads->set_thread_count(stored);
        }
        QCOMPARE(setting(), stored);
        select(item);
        const QList<WideSpinBox*> spins = panel->param_area->findChildren<WideSpinBox*>();
        // The spin box must show the stored value itself, not a clamped one.
        QCOMPARE(spins.at(spin)->value(), stored);
        QCOMPARE(setting(), stored); // showing it stored nothing
    }

    // Python integers have no size limit: whatever integer is typed or stored is kept digit for
    // digit, and the arrows step it exactly.
    void integer_editor_keeps_integers_of_any_size_data() {
        // An empty stored value leaves the default of 5 in place.
        QTest::addColumn<QByteArray>("stored"); // JSON of the stored value; empty: the default
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("keys"); // typed over the whole text; "↑"/"↓" press the arrows
        QTest::addColumn<QString>("kept");
        const QString big = QStringLiteral("1267650600228229401496703205376"); // 2**100
        QTest::newRow("2**100 typed") << QByteArray() << "5" << big << big;
        QTest::newRow("-2**100 typed")
            << QByteArray() << "5" << QStringLiteral("-") + big << QStringLiteral("-") + big;
        QTest::newRow("first past 64 bits typed")
            << QByteArray() << "5" << "9223372036854775808" << "9223372036854775808";
        QTest::newRow("beyond the old editor range typed")
            << QByteArray() << "5" << "5000000" << "5000000";
        // Leading zeros and the plus sign are dropped from the stored integer.
        QTest::newRow("leading zeros and plus sign") << QByteArray() << "5" << "+007" << "7";
        // The letter is refused, so only the digits reach the value.
        QTest::newRow("letters are not taken") << QByteArray() << "5" << "12a3" << "123";
        QTest::newRow("stored 64-bit integer shown and stepped")
            << QByteArray("5000000") << "5000000" << "↑" << "5000001";
        // The value is stored as a JSON string and still shown and stepped as an integer.
        QTest::newRow("stored 2**100 text shown and stepped down")
            << QByteArray("\"") + big.toLatin1() + "\"" << big << "↓"
            << QStringLiteral("1267650600228229401496703205375");
        // 9223372036854775807 is the largest 64-bit signed integer; one step up must go past it
        // exactly.
        QTest::newRow("stepping over the 64-bit edge")
            << QByteArray("9223372036854775807") << "9223372036854775807" << "↑"
            << "9223372036854775808";
        QTest::newRow("stepping through zero") << QByteArray("0") << "0" << "↓↓" << "-2";
        // The float 1e20 is shown as its exact integer and stepped by one.
        QTest::newRow("large float shown as its exact integer")
            << QByteArray("1e20") << "100000000000000000000" << "↑" << "100000000000000000001";
    }
    void integer_editor_keeps_integers_of_any_size() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, keys);
        QFETCH(QString, kept);
        SimpleNodeItem* node = place(TYPED_NODE);
        if (!stored.isEmpty())
            node->param_values["n"] = Json::parse(stored.toStdString());
        select(node);
        auto* spin = qobject_cast<IntegerSpinBox*>(panel->param_editor(QStringLiteral("n")));
        QVERIFY(spin);
        QCOMPARE(spin->text(), shown);
        QVERIFY(printed.lines.isEmpty()); // showing it stored nothing
        // Rows containing an arrow press Up or Down once per arrow; other rows are typed.
        if (keys.contains(QChar(u'↑')) || keys.contains(QChar(u'↓'))) {
            spin->setFocus();
            for (const QChar key : keys)
                QTest::keyClick(spin, key == QChar(u'↑') ? Qt::Key_Up : Qt::Key_Down);
        } else {
            type_into(spin, keys);
        }
        // integer_decimal turns the stored JSON into decimal digits; an empty result means no
        // integer was stored.
        const std::optional<std::string> decimal = integer_decimal(node->param_values["n"]);
        QVERIFY(decimal);
        QCOMPARE(QString::fromStdString(*decimal), kept);
        QVERIFY(!printed.lines.isEmpty());
        QVERIFY(printed.lines.last().endsWith(QStringLiteral("设置为: ") + kept));
        // Ending the edit shows the value as kept and changes nothing.
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(spin->text(), kept);
        QCOMPARE(QString::fromStdString(*integer_decimal(node->param_values["n"])), kept);
    }

    // Rows give a picker node, the parameter its dialog sets, whether it picks a folder and the
    // start of its print line.
    void pickers_store_the_choice_and_rebuild_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("param");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("file") << "文件选择器"
                              << "selected_file_path" << false << "文件选择器已选择: ";
        QTest::newRow("folder") << "文件夹选择器"
                                << "folder_path" << true << "文件夹选择器已选择: ";
    }
    void pickers_store_the_choice_and_rebuild() {
        QFETCH(QString, name);
        QFETCH(QString, param);
        QFETCH(bool, folder);
        QFETCH(QString, message);
        // The chosen folder or empty file must exist for the dialog to accept it. The temporary
        // directory removes it when the test ends.
        QTemporaryDir dir;
        QString chosen = dir.filePath(QStringLiteral("数据"));
        if (folder) {
            QVERIFY(QDir().mkpath(chosen));
        } else {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        SimpleNodeItem* node = place(name);
        select(node);
        QPushButton* button = panel->param_area->findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("📁 选取"));

        // Cancelling changes nothing; accepting stores the choice.
        for (bool accept : {false, true}) {
            // The click below blocks while the modal dialog runs. This zero-delay timer fires
            // inside the dialog's own event loop and finds the dialog through activeModalWidget.
            QTimer::singleShot(0, this, [chosen, accept] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                if (!accept) {
                    dialog->reject();
                    return;
                }
                // fileNameEdit is the file name field of Qt's own (non-native) dialog; setting it
                // and then calling accept selects the path.
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            QTest::mouseClick(button, Qt::LeftButton);
            if (!accept) {
                QVERIFY(printed.lines.isEmpty());
                // After cancelling, the parameter still holds an empty string and nothing was
                // printed.
                QCOMPARE(node->param_values.value(param.toStdString(), Json()),
                         Json(std::string()));
            }
        }
        QCOMPARE(node->param_values[param.toStdString()], Json(chosen.toStdString()));
        QCOMPARE(printed.lines, QStringList{message + chosen});
        // The editors are rebuilt after the choice: the folder path is shown in a label, and the
        // file path in a line edit.
        QWidget* shown = panel->param_editor(param);
        QCOMPARE(folder ? qobject_cast<QLabel*>(shown)->text()
                        : qobject_cast<QLineEdit*>(shown)->text(),
                 chosen);
    }
};

// Creates the application object and runs every test slot of TestPropertyPanel.
QTEST_MAIN(TestPropertyPanel)
#include "test_property_panel.moc"
