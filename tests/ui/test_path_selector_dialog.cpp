// The data extraction path selector with real widgets and the embedded interpreter reading the
// samples and running the extraction node's own rule for the preview.

#include "modal_answerer.h"
#include "python/python_runtime.h"
#include "test_support.h"
#include "ui/dialogs/path_selector_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>

using namespace orvane;
using testing::ModalAnswerer;

namespace {

// Drives the path selector dialog through its real buttons, line edits and tree, answering each
// message box it raises and comparing the recorded boxes, written as title and text joined by a
// bar, with the expected ones. Each test gets a fresh dialog whose path edit starts as old.path.
// Parsing a sample fills the tree, and clicking a row or typing fills the path edit. The preview
// and confirm buttons then act on that path. The embedded interpreter is started once before all
// tests because both parsing and the preview go through it.
const QString NESTED = QStringLiteral("{\"a\": {\"b\": [10, 20, 30]}}");
// The box a successful parse raises; failed parses raise a different single box, so parse() always
// queues exactly one answer.
const QString PARSED_BOX = QStringLiteral("解析成功|数据结构已加载，请点击选择要提取的路径");
// Shared by a path that leads nowhere and a path whose value is None, so the box alone cannot tell
// these two cases apart.
const QString NONE_BOX = QStringLiteral("提取结果|路径无效或提取结果为 None");

// Every row in display order as "indent field|type|preview|path", one space per level.
QStringList tree_rows(QTreeWidget* tree) {
    QStringList rows;
    // std::function is needed because a lambda cannot name itself for the recursion; for NESTED
    // the list row comes out as "  b|list|[3个元素]|a.b".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        rows << QString(depth, QLatin1Char(' ')) +
                    QStringList{item->text(0), item->text(1), item->text(2),
                                item->data(0, PathSelectorDialog::PATH_ROLE).toString()}
                        .join(QLatin1Char('|'));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    // Only top-level items start a walk; rows with no path, such as the root or an overflow row,
    // end with an empty last field.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}

// Returns the first item in iteration order whose stored path equals the text, or nullptr when
// none does; an overflow row can never be found this way because its path is empty.
QTreeWidgetItem* row_with_path(QTreeWidget* tree, const QString& path) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, PathSelectorDialog::PATH_ROLE).toString() == path)
            return *it;
    }
    return nullptr;
}

} // namespace

class TestPathSelectorDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<PathSelectorDialog> dialog;

    // Queues one answer per expected box before clicking, since each box is modal and would
    // otherwise block the click; returns the records so callers compare both count and content.
    QStringList click_answering(QPushButton* button, int boxes) {
        ModalAnswerer answerer;
        for (int i = 0; i < boxes; ++i)
            answerer.box();
        QTest::mouseClick(button, Qt::LeftButton);
        return answerer.boxes;
    }
    // Replaces the sample and presses parse, expecting one box whether parsing succeeds or fails.
    QStringList parse(const QString& sample) {
        dialog->sample_edit->setPlainText(sample);
        return click_answering(dialog->parse_button, 1);
    }
    void click_row(QTreeWidgetItem* item, bool double_click = false) {
        QWidget* viewport = dialog->tree->viewport();
        // Clicks go to the viewport at the row's centre, where the tree handles mouse input; the
        // row must be visible for its rectangle to be non-empty.
        const QPoint center = dialog->tree->visualItemRect(item).center();
        // A double click arrives as press, release, then the double-click event.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, center);
        if (double_click)
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, center);
    }

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        // On failure the interpreter's start error becomes the test message.
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    }
    void init() {
        // A starting path lets later checks detect a click that selects nothing, because old.path
        // remains in the edit.
        dialog = std::make_unique<PathSelectorDialog>(nullptr, QStringLiteral("old.path"));
        dialog->show();
        // Waiting for exposure gives the widgets real geometry before any mouse simulation.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void cleanup() { dialog.reset(); }

    void parsing_builds_rows_data() {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("nested object and list")
            << NESTED << QStringList{"(根对象)|dict|{1个字段}|", " a|dict|{1个字段}|a",
                                     "  b|list|[3个元素]|a.b",   "   [0]|int|10|a.b[0]",
                                     "   [1]|int|20|a.b[1]",     "   [2]|int|30|a.b[2]"};
        // Only the first five elements get rows; the last row reads ... with the 2 remaining
        // elements (7 − 5) and carries no path.
        QTest::newRow("long top-level array")
            << "[1, 2.5, \"x\", true, null, [], {}]"
            << QStringList{"(根数组)|list|[7个元素]|", " [0]|int|1|[0]",
                           " [1]|float|2.5|[1]",       " [2]|str|x|[2]",
                           " [3]|bool|True|[3]",       " [4]|NoneType|None|[4]",
                           " ...||还有 2 个元素|"};
        QTest::newRow("object in a top-level array")
            << "[{}, {}, {\"id\": 7}]"
            << QStringList{"(根数组)|list|[3个元素]|", " [0]|dict|{0个字段}|[0]",
                           " [1]|dict|{0个字段}|[1]", " [2]|dict|{1个字段}|[2]",
                           "  id|int|7|[2].id"};
        QTest::newRow("nested lists")
            << "[[1, [2]]]"
            << QStringList{"(根数组)|list|[1个元素]|", " [0]|list|[2个元素]|[0]",
                           "  [0]|int|1|[0][0]", "  [1]|list|[1个元素]|[0][1]",
                           "   [0]|int|2|[0][1][0]"};
        // Python literal syntax is accepted too, so tuples and sets keep their own type names and
        // Python spelling.
        QTest::newRow("Python literal")
            << "{'a': 1, 'b': None, 't': (1, 'x'), 's': {3}, 'f': False}"
            << QStringList{"(根对象)|dict|{5个字段}|", " a|int|1|a",   " b|NoneType|None|b",
                           " t|tuple|(1, 'x')|t",      " s|set|{3}|s", " f|bool|False|f"};
        // Values beyond 64 bits keep every digit, for both signs.
        QTest::newRow("integers past 64 bits")
            << "{\"n\": 123456789012345678901234567890, \"m\": -18446744073709551617}"
            << QStringList{"(根对象)|dict|{2个字段}|", " n|int|123456789012345678901234567890|n",
                           " m|int|-18446744073709551617|m"};
        // Paths join keys with dots and indices in brackets without escaping, so a.b followed by
        // c[0] becomes a.b.c[0].
        QTest::newRow("keys with dots and brackets go in as they are")
            << "{\"a.b\": {\"c[0]\": 1}}"
            << QStringList{"(根对象)|dict|{1个字段}|", " a.b|dict|{1个字段}|a.b",
                           "  c[0]|int|1|a.b.c[0]"};
        // Texts are cut after the 50th character and ... is appended: 60 x become 50 plus ..., and
        // 51 CJK characters become 50 plus ....
        QTest::newRow("long texts cut after 50 characters")
            << QStringLiteral("{\"s\": \"%1\", \"e\": \"%2\"}")
                   .arg(QString(60, QLatin1Char('x')), QString(51, QChar(0x5B57)))
            << QStringList{"(根对象)|dict|{2个字段}|",
                           " s|str|" + QString(50, QLatin1Char('x')) + "...|s",
                           " e|str|" + QString(50, QChar(0x5B57)) + "...|e"};
        // A scalar sample gives a single row with an empty name and an empty path.
        QTest::newRow("top-level scalar") << "  42  " << QStringList{"|int|42|"};
    }
    void parsing_builds_rows() {
        QFETCH(QString, sample);
        QFETCH(QStringList, rows);
        QCOMPARE(parse(sample), QStringList{PARSED_BOX});
        QCOMPARE(tree_rows(dialog->tree), rows);
        // Two levels are expanded.
        QTreeWidgetItem* top = dialog->tree->topLevelItem(0);
        // Depths 0 and 1 must be expanded and depth 2 collapsed; leaves pass either way because a
        // childless item has nothing to expand.
        QVERIFY(top->isExpanded() || top->childCount() == 0);
        for (int i = 0; i < top->childCount(); ++i) {
            QTreeWidgetItem* child = top->child(i);
            QVERIFY(child->isExpanded() || child->childCount() == 0);
            for (int j = 0; j < child->childCount(); ++j)
                QVERIFY(!child->child(j)->isExpanded() || child->child(j)->childCount() == 0);
        }
    }

    // Each emoji is two UTF-16 units in QString but one character to Python, so 51 emoji are cut
    // to 50 emoji (100 units) plus ....
    void emoji_are_counted_as_python_counts_them() {
        const QString emoji = QStringLiteral("😀");
        QCOMPARE(parse(QStringLiteral("[\"%1\"]").arg(emoji.repeated(51))),
                 QStringList{PARSED_BOX});
        QCOMPARE(dialog->tree->topLevelItem(0)->child(0)->text(2),
                 emoji.repeated(50) + QStringLiteral("..."));
    }

    // The parsed value stays on the dialog with big integers intact as decimal text rather than
    // narrowed to 64 bits.
    void parsed_value_keeps_big_integers() {
        QCOMPARE(parse(QStringLiteral("[123456789012345678901234567890, 'x']")),
                 QStringList{PARSED_BOX});
        QVERIFY(dialog->parsed_data);
        QVERIFY(is_big_integer(dialog->parsed_data->at(0)));
        QCOMPARE(*integer_decimal(dialog->parsed_data->at(0)),
                 std::string("123456789012345678901234567890"));
    }

    void parse_failures_keep_the_earlier_tree() {
        // A whitespace-only sample is refused with a hint box before any parsing, and parsed_data
        // stays empty.
        QCOMPARE(parse(QStringLiteral("\n  ")), QStringList{"提示|请先粘贴示例数据"});
        QVERIFY(!dialog->parsed_data);
        QCOMPARE(parse(NESTED), QStringList{PARSED_BOX});
        const QStringList rows = tree_rows(dialog->tree);
        // The error text comes from Python's own parser. A failed parse leaves both the tree and
        // the parsed data of the earlier success in place, and the preview below still reads that
        // data.
        QCOMPARE(
            parse(QStringLiteral("{a: 1")),
            QStringList{"解析错误|无法解析数据格式：\n'{' was never closed (<unknown>, line 1)"});
        QCOMPARE(tree_rows(dialog->tree), rows);
        dialog->path_edit->setText(QStringLiteral("a.b[1]"));
        QCOMPARE(click_answering(dialog->preview_button, 1),
                 QStringList{"提取结果预览|类型: int\n\n结果:\n20"});
    }

    void clicking_rows_selects_paths() {
        QCOMPARE(parse(QStringLiteral("[1, 2, 3, 4, 5, 6]")), QStringList{PARSED_BOX});
        QTreeWidget* tree = dialog->tree;
        // Neither row carries a path: the root never has one, and with six elements the sixth
        // child is the overflow row. Clicking either therefore keeps old.path.
        for (QTreeWidgetItem* no_path : {tree->topLevelItem(0), tree->topLevelItem(0)->child(5)}) {
            click_row(no_path);
            QCOMPARE(dialog->path_edit->text(), QStringLiteral("old.path"));
            QCOMPARE(dialog->get_selected_path(), QStringLiteral("old.path"));
        }
        click_row(row_with_path(tree, QStringLiteral("[3]")));
        QCOMPARE(dialog->path_edit->text(), QStringLiteral("[3]"));
        QCOMPARE(dialog->get_selected_path(), QStringLiteral("[3]"));

        ModalAnswerer answerer;
        answerer.box();
        // A double click selects the row and then opens the preview box, which is answered inside
        // the event loop, hence the polling wait.
        click_row(row_with_path(tree, QStringLiteral("[1]")), true);
        QTRY_VERIFY(answerer.done());
        QCOMPARE(answerer.boxes, QStringList{"提取结果预览|类型: int\n\n结果:\n2"});
        QCOMPARE(dialog->get_selected_path(), QStringLiteral("[1]"));
    }

    void preview_applies_the_extraction_rule_data() {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("box");
        QTest::newRow("list as indented JSON")
            << NESTED << "a.b"
            << "提取结果预览|类型: list\n\n结果:\n[\n  10,\n  20,\n  30\n]";
        // Spaces around the path are trimmed before it is applied.
        QTest::newRow("bracketed index") << NESTED << " a.b[0] "
                                         << "提取结果预览|类型: int\n\n结果:\n10";
        // A dot is always followed by a key, so .0 looks up a key named 0 on a list and yields
        // nothing.
        QTest::newRow("digits after a dot are a key") << NESTED << "a.b.0" << NONE_BOX;
        QTest::newRow("index out of range") << NESTED << "a.b[3]" << NONE_BOX;
        // Non-ASCII text appears as it is in the indented JSON instead of as escape sequences.
        QTest::newRow("map with text as it is")
            << "{'名': {'键': '值'}}"
            << "名"
            << "提取结果预览|类型: dict\n\n结果:\n{\n  \"键\": \"值\"\n}";
        QTest::newRow("null value") << "{'a': 1, 'b': None}"
                                    << "b" << NONE_BOX;
        QTest::newRow("tuple in its Python form") << "{'t': (1, 'x')}"
                                                  << "t"
                                                  << "提取结果预览|类型: tuple\n\n结果:\n(1, 'x')";
        // Big integers inside containers print as bare digits in the JSON.
        QTest::newRow("big integer inside a list")
            << "{\"n\": [123456789012345678901234567890]}"
            << "n"
            << "提取结果预览|类型: list\n\n结果:\n[\n  123456789012345678901234567890\n]";
        // The dot in the path splits the key, so a key containing a dot is unreachable even though
        // the tree shows exactly this path.
        QTest::newRow("key with a dot cannot be reached") << "{\"a.b\": 1}"
                                                          << "a.b" << NONE_BOX;
        QTest::newRow("no path") << NESTED << "  "
                                 << "提示|请先选择或输入提取路径";
        // An empty sample means no parse runs, so the preview has no parsed data to read.
        QTest::newRow("nothing parsed") << QString() << "a"
                                        << "提示|请先解析示例数据";
    }
    void preview_applies_the_extraction_rule() {
        QFETCH(QString, sample);
        QFETCH(QString, path);
        QFETCH(QString, box);
        if (!sample.isEmpty())
            QCOMPARE(parse(sample), QStringList{PARSED_BOX});
        dialog->path_edit->setText(path);
        QCOMPARE(click_answering(dialog->preview_button, 1), QStringList{box});
    }

    void confirmation() {
        // A blank path is refused with a hint box, and the dialog stays open.
        dialog->path_edit->setText(QStringLiteral("  "));
        QCOMPARE(click_answering(dialog->confirm_button, 1),
                 QStringList{"提示|请先选择或输入提取路径"});
        QVERIFY(dialog->isVisible());
        // A typed path is taken without comparing it with any data.
        dialog->path_edit->setText(QStringLiteral(" no.such[9] "));
        // Confirm accepts the dialog and stores the trimmed text.
        QTest::mouseClick(dialog->confirm_button, Qt::LeftButton);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->get_selected_path(), QStringLiteral("no.such[9]"));
    }

    void free_function_answers_by_outcome() {
        // Runs once cancelling and once confirming the modal dialog that show_path_selector opens.
        for (const bool accept : {false, true}) {
            ModalAnswerer answerer;
            // The handler returns false for any other modal widget and otherwise presses the
            // chosen button on the dialog.
            answerer.add([accept](QWidget* modal) {
                auto* shown = qobject_cast<PathSelectorDialog*>(modal);
                if (!shown)
                    return false;
                (accept ? shown->confirm_button : shown->cancel_button)->click();
                return true;
            });
            // On confirm the initial path becomes the result; on cancel the result holds no value,
            // not an empty string.
            const std::optional<QString> chosen =
                show_path_selector(nullptr, QStringLiteral("x[0]"));
            QCOMPARE(chosen,
                     accept ? std::optional<QString>(QStringLiteral("x[0]")) : std::nullopt);
        }
    }
};

QTEST_MAIN(TestPathSelectorDialog)
#include "test_path_selector_dialog.moc"
