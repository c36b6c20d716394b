/*
 * Tests CustomNodeCodeDialog and CategorySelectDialog by filling their public widgets and clicking
 * their buttons. An embedded Python interpreter, started once, checks the submitted code. init()
 * resets the node library before every test and data row, so nodes registered in one row are gone
 * in the next. Modals opened by a click are handled by a ModalAnswerer, whose handlers are added
 * before the click; afterwards the strings it recorded for boxes are compared with each row's
 * expected list. Results are then read back from the library through get_node_function, nodes_of,
 * get_all_categories and the catalogue's maps.
 */
#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "core/nodes/node_source_scanners.h"
#include "python/python_runtime.h"
#include "test_support.h"
#include "ui/dialogs/category_select_dialog.h"
#include "ui/dialogs/custom_node_code_dialog.h"
#include "ui/modal_answerer.h"
#include "ui/widgets/code_editor.h"
#include "ui/widgets/python_highlighter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// A function: the example is a static of another file, not yet made when this file's are.
QString example_suffix() {
    // Error texts for syntax errors and wrong function counts end with this suffix, as the
    // validation rows check.
    return QStringLiteral("\n\n标准示例：\n") + NODE_CODE_EXAMPLE;
}

// Picks `category` in the category picker (typing it as a new name when it is not listed), or
// cancels the picker when `category` is empty.
void answer_picker(ModalAnswerer& answerer, const QString& category) {
    answerer.add([category](QWidget* modal) {
        // Modals that are not the picker are left for the answerer's other handlers.
        auto* picker = qobject_cast<CategorySelectDialog*>(modal);
        if (!picker)
            return false;
        if (category.isEmpty()) {
            picker->cancel_button->click();
            return true;
        }
        const int index = picker->category_combo->findText(category);
        if (index >= 0) {
            picker->category_combo->setCurrentIndex(index);
        } else {
            picker->category_combo->setCurrentText(CategorySelectDialog::NEW_CATEGORY_ENTRY);
            // Two leading spaces are added so each flow also checks trimming: a typed "  我的节点" has
            // to register as "我的节点".
            picker->new_category_edit->setText(QStringLiteral("  ") + category);
        }
        picker->generate_button->click();
        return true;
    });
}

QStringList nodes_of(const QString& category) {
    // The keys of the category's map are the node names in that category.
    return get_nodes_in_category(category).keys();
}

} // namespace

// The custom node editor and the category picker, driven through their buttons.
class TestCustomNodeDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        orvane::testing::enter_temporary_working_dir();
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    }
    void init() { reset_node_library(); }

    void validation_data() {
        QTest::addColumn<QString>("code");
        // When error_start is empty the code is accepted and must yield the function name "outer".
        // When error_end is empty, the whole error must equal error_start.
        QTest::addColumn<QString>("error_start"); // empty: accepted
        QTest::addColumn<QString>("error_end");
        QTest::newRow("empty") << QStringLiteral("  \n\t ") << QStringLiteral("代码不能为空！")
                               << QString();
        QTest::newRow("syntax error")
            << QStringLiteral("def f(:\n    pass") << QStringLiteral("代码存在语法错误：\n")
            << QStringLiteral("line 1)") + example_suffix();
        // Only top-level plain def statements are counted. Two of them give 2; a method inside a
        // class, or an async def, gives 0.
        QTest::newRow("two functions")
            << QStringLiteral("def a():\n    pass\n\ndef b():\n    pass")
            << QStringLiteral("代码中必须定义且仅定义一个顶层函数（def），当前找到 2 个。") +
                   example_suffix()
            << QString();
        QTest::newRow("method only")
            << QStringLiteral("class A:\n    def m(self):\n        pass")
            << QStringLiteral("代码中必须定义且仅定义一个顶层函数（def），当前找到 0 个。") +
                   example_suffix()
            << QString();
        QTest::newRow("async def is not counted")
            << QStringLiteral("async def a():\n    pass")
            << QStringLiteral("代码中必须定义且仅定义一个顶层函数（def），当前找到 0 个。") +
                   example_suffix()
            << QString();
        // A nested def does not count as a second function, so this row is accepted with "outer".
        QTest::newRow("nested function")
            << QStringLiteral(
                   "def outer():\n    def inner():\n        return 1\n    return inner()")
            << QString() << QString();
    }
    void validation() {
        QFETCH(QString, code);
        QFETCH(QString, error_start);
        QFETCH(QString, error_end);
        CustomNodeCodeDialog dialog;
        dialog.code_edit->setPlainText(code);
        QString error;
        const std::optional<QString> func_name = dialog.validate(&error);
        if (error_start.isEmpty()) {
            QCOMPARE(func_name, std::optional<QString>(QStringLiteral("outer")));
            return;
        }
        QVERIFY(!func_name);
        QVERIFY2(error.startsWith(error_start), qPrintable(error));
        if (error_end.isEmpty())
            QCOMPARE(error, error_start);
        else
            QVERIFY2(error.endsWith(error_end), qPrintable(error));
    }

    void placeholder_is_never_code() {
        CustomNodeCodeDialog dialog;
        // The example is shown only as placeholder text. Clicking with an empty editor still
        // reports empty code.
        QCOMPARE(dialog.code_edit->placeholderText(), NODE_CODE_EXAMPLE);
        ModalAnswerer answerer;
        answerer.box();
        dialog.action_button->click();
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("错误|代码不能为空！")});
    }

    void create_flow_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("display_name");
        QTest::addColumn<bool>("picker_opens");
        QTest::addColumn<QString>("category"); // empty: the picker is cancelled
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("registered"); // empty: nothing registered
        const QString add =
            QStringLiteral("def my_add(a: int, b: int = 2) -> int:\n    return a + b\n");
        // A blank display name falls back to the def's name, my_add, and the category is typed
        // into the picker as a new one.
        QTest::newRow("function name by default")
            << add << QStringLiteral("  ") << true << QStringLiteral("我的节点")
            << QStringList{QStringLiteral("成功|节点 'my_add' 已生成到分类 '我的节点'！")}
            << QStringLiteral("my_add");
        // The display name " 加法 " is trimmed. Picking an existing category does not add it to
        // CUSTOM_CATEGORIES.
        QTest::newRow("typed name, existing category")
            << add << QStringLiteral(" 加法 ") << true << QStringLiteral("常量")
            << QStringList{QStringLiteral("成功|节点 '加法' 已生成到分类 '常量'！")}
            << QStringLiteral("加法");
        // A name that is already taken is refused before the picker opens, and only the conflict
        // box is shown.
        QTest::newRow("built-in name")
            << add << QStringLiteral("打印节点") << false << QString()
            << QStringList{QStringLiteral("命名冲突|节点名 '打印节点' 已存在，请修改节点名称。")}
            << QString();
        // Cancelling the picker shows no box and registers nothing.
        QTest::newRow("picker cancelled")
            << add << QString() << true << QString() << QStringList() << QString();
        // The code is read, not run: what would fail when it runs is not seen here.
        QTest::newRow("code that would fail when run")
            << QStringLiteral("def my_add(a, b=2):\n    return a + b\nraise ValueError('bad')")
            << QString() << true << QStringLiteral("我的节点")
            << QStringList{QStringLiteral("成功|节点 'my_add' 已生成到分类 '我的节点'！")}
            << QStringLiteral("my_add");
        // Refused before anything is stored, as plugin import and start-up refuse it.
        QTest::newRow("refused module")
            << QStringLiteral("import os\ndef f():\n    return os.getcwd()") << QString() << false
            << QString()
            << QStringList{QStringLiteral(
                   "未通过安全检查|代码未通过安全检查，节点未创建：\n- 禁止导入危险模块: os\n\n"
                   "安全检查只能防止失误，不是安全边界：自定义节点是运行图时在本机执行的代码。")}
            << QString();
    }
    void create_flow() {
        QFETCH(QString, code);
        QFETCH(QString, display_name);
        QFETCH(bool, picker_opens);
        QFETCH(QString, category);
        QFETCH(QStringList, boxes);
        QFETCH(QString, registered);
        // This snapshot lets refused rows prove that no name was added.
        const QStringList names_before = node_catalogue().LOCAL_NODE_LIBRARY.keys();

        CustomNodeCodeDialog dialog;
        dialog.show();
        QSignalSpy created(&dialog, &CustomNodeCodeDialog::node_created);
        dialog.code_edit->setPlainText(code);
        dialog.name_edit->setText(display_name);
        ModalAnswerer answerer;
        // Handlers are queued in the order the dialog opens modals: the picker first, then the
        // result box.
        if (picker_opens)
            answer_picker(answerer, category);
        if (!boxes.isEmpty())
            answerer.box();
        dialog.action_button->click();
        // This waits until every queued handler has answered its modal.
        QTRY_VERIFY(answerer.done());
        QCOMPARE(answerer.boxes, boxes);

        // When the flow is refused, the library, the signals, the dialog's visibility and the
        // typed code are all unchanged.
        if (registered.isEmpty()) {
            QCOMPARE(node_catalogue().LOCAL_NODE_LIBRARY.keys(), names_before);
            QCOMPARE(created.size(), 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.code_edit->toPlainText(), code);
            return;
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(created.size(), 1);
        // node_created carries the registered name and the chosen category.
        QCOMPARE(created.at(0), (QVariantList{registered, category}));
        QCOMPARE(dialog.generated_name, registered);
        QCOMPARE(dialog.selected_category_name, category);
        QVERIFY(nodes_of(category).contains(registered));
        const NodeFunctionPtr function = get_node_function(registered);
        QVERIFY(function && function->is_custom);
        // The stored source is the trimmed code. func_name is always the def's name, even when the
        // display name is 加法.
        QCOMPARE(function->source, code.trimmed());
        QCOMPARE(function->func_name, QStringLiteral("my_add"));
        QCOMPARE(function->category, category);
        // Only the newly typed category is added to CUSTOM_CATEGORIES.
        QVERIFY(node_catalogue().CUSTOM_CATEGORIES.contains(category) ==
                (category == QStringLiteral("我的节点")));
    }

    void edit_flow_data() {
        QTest::addColumn<QString>("new_name");
        QTest::addColumn<int>("question_answer"); // QMessageBox::StandardButton
        QTest::addColumn<QString>("picked");      // category chosen after "Yes"
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("final_category"); // empty: nothing changed
        // Every edit that gets past the name check first asks whether to change the category. Yes
        // opens the picker, No keeps 旧分类, and Cancel stops the edit.
        const QString question = QStringLiteral("更改分类|当前分类为 '旧分类'。\n是否更改分类？");
        QTest::newRow("same name, category kept")
            << QStringLiteral("节点A") << int(QMessageBox::No) << QString()
            << QStringList{question, QStringLiteral("成功|节点 '节点A' 已更新为 '节点A'！")}
            << QStringLiteral("旧分类");
        QTest::newRow("same name, new category")
            << QStringLiteral("节点A") << int(QMessageBox::Yes) << QStringLiteral("新分类")
            << QStringList{question, QStringLiteral("成功|节点 '节点A' 已更新为 '节点A'！")}
            << QStringLiteral("新分类");
        QTest::newRow("free new name")
            << QStringLiteral("节点B") << int(QMessageBox::No) << QString()
            << QStringList{question, QStringLiteral("成功|节点 '节点A' 已更新为 '节点B'！")}
            << QStringLiteral("旧分类");
        // A taken new name is refused before the question is asked. The NoButton queued for this
        // row never answers the question.
        QTest::newRow("taken new name")
            << QStringLiteral("整数") << int(QMessageBox::NoButton) << QString()
            << QStringList{QStringLiteral("命名冲突|节点名 '整数' 已存在，请修改节点名称。")}
            << QString();
        QTest::newRow("question cancelled") << QStringLiteral("节点A") << int(QMessageBox::Cancel)
                                            << QString() << QStringList{question} << QString();
    }
    void edit_flow() {
        QFETCH(QString, new_name);
        QFETCH(int, question_answer);
        QFETCH(QString, picked);
        QFETCH(QStringList, boxes);
        QFETCH(QString, final_category);
        const QString old_code = QStringLiteral("def f(x: int) -> int:\n    return x");
        NodeFunctionBuild build = make_node_function(old_code);
        QVERIFY(build.ok());
        // The node is marked custom before being added, so the dialog can edit it in 旧分类.
        // old_function is kept so refused edits can be shown to leave the same object in place.
        build.function->is_custom = true;
        add_node_to_library(QStringLiteral("节点A"), build.function, QStringLiteral("旧分类"));
        const NodeFunctionPtr old_function = get_node_function(QStringLiteral("节点A"));

        const QString new_code = QStringLiteral("def g(y: str = 'v'):\n    return y");
        // Edit mode sets the title and button text and preloads the old code; the checks below
        // confirm all three.
        CustomNodeCodeDialog dialog(nullptr, true, QStringLiteral("节点A"), old_code,
                                    QStringLiteral("节点A"), QStringLiteral("旧分类"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("编辑自定义节点 - 节点A"));
        QCOMPARE(dialog.action_button->text(), QStringLiteral("更新节点"));
        QCOMPARE(dialog.code_edit->toPlainText(), old_code);
        dialog.show();
        QSignalSpy updated(&dialog, &CustomNodeCodeDialog::node_updated);
        dialog.code_edit->setPlainText(new_code);
        dialog.name_edit->setText(new_name);
        ModalAnswerer answerer;
        // The first queued handler answers the category question with this row's button.
        answerer.box(QMessageBox::StandardButton(question_answer));
        if (!picked.isEmpty())
            answer_picker(answerer, picked);
        if (boxes.size() > 1)
            answerer.box();
        dialog.action_button->click();
        // Rows that expect one box queue no result box, so the condition holds at once and the
        // comparison below alone checks what was shown.
        QTRY_VERIFY(answerer.done() || boxes.size() == 1);
        QCOMPARE(answerer.boxes, boxes);

        if (final_category.isEmpty()) {
            QCOMPARE(updated.size(), 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(get_node_function(QStringLiteral("节点A")), old_function);
            QCOMPARE(nodes_of(QStringLiteral("旧分类")), QStringList{QStringLiteral("节点A")});
            return;
        }
        QCOMPARE(updated.size(), 1);
        // node_updated carries the old name, the new name and the final category. The node's
        // func_name becomes g, taken from the new code.
        QCOMPARE(updated.at(0), (QVariantList{QStringLiteral("节点A"), new_name, final_category}));
        QCOMPARE(nodes_of(final_category), QStringList{new_name});
        QCOMPARE(get_node_function(new_name)->func_name, QStringLiteral("g"));
        // A rename removes the old name from the library.
        if (new_name != QStringLiteral("节点A"))
            QVERIFY(!get_node_function(QStringLiteral("节点A")));
        // A custom category left empty is dropped; one emptied and filled again moves last.
        QCOMPARE(get_all_categories().contains(QStringLiteral("旧分类")),
                 final_category == QStringLiteral("旧分类"));
        QCOMPARE(get_all_categories().last(), final_category);
    }

    void picker_refuses_a_blank_new_name() {
        CategorySelectDialog picker;
        picker.show();
        QStringList expected = get_all_categories();
        // The picker lists every category and then the new-category entry last. The first category
        // is selected by default.
        expected << CategorySelectDialog::NEW_CATEGORY_ENTRY;
        QStringList listed;
        for (int i = 0; i < picker.category_combo->count(); ++i)
            listed << picker.category_combo->itemText(i);
        QCOMPARE(listed, expected);
        QCOMPARE(picker.selected_category(), expected.first());
        // The name field stays hidden until the new-category entry is chosen.
        QVERIFY(!picker.new_category_edit->isVisible());

        picker.category_combo->setCurrentText(CategorySelectDialog::NEW_CATEGORY_ENTRY);
        QVERIFY(picker.new_category_edit->isVisible());
        // Three spaces count as blank. The picker shows a hint, stays open, and its result stays
        // Rejected.
        picker.new_category_edit->setText(QStringLiteral("   "));
        ModalAnswerer answerer;
        answerer.box();
        picker.generate_button->click();
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("提示|请选择或输入一个分类名称。")});
        QVERIFY(picker.isVisible());
        QCOMPARE(picker.result(), int(QDialog::Rejected));
    }

    void highlighting_data() {
        QTest::addColumn<QString>("code");
        // Kind -1 expects the default format, meaning no highlight colour at all.
        QTest::addColumn<QString>("word"); // its first occurrence is checked
        QTest::addColumn<int>("kind");     // -1: not coloured
        using Kind = PythonHighlighter::Kind;
        QTest::newRow("keyword") << QStringLiteral("def f():") << QStringLiteral("def")
                                 << int(Kind::Keyword);
        // Keywords match only as whole words, so "define" is left uncoloured.
        QTest::newRow("name inside keyword")
            << QStringLiteral("define = 1") << QStringLiteral("define") << -1;
        QTest::newRow("decorator") << QStringLiteral("@cache\ndef f(): pass")
                                   << QStringLiteral("@cache") << int(Kind::Decorator);
        QTest::newRow("number") << QStringLiteral("x = 3.5e2") << QStringLiteral("3.5e2")
                                << int(Kind::Number);
        // A '#' inside a string stays string-coloured, and a quote inside a comment stays
        // comment-coloured.
        QTest::newRow("string with hash")
            << QStringLiteral("x = 'a # b'") << QStringLiteral("# b") << int(Kind::String);
        QTest::newRow("comment with quote")
            << QStringLiteral("x = 1  # it's") << QStringLiteral("it's") << int(Kind::Comment);
        // An open triple-quoted string carries over to the next line, so "return two" is
        // string-coloured. After it closes, "return 3" is a keyword again.
        QTest::newRow("triple string across lines")
            << QStringLiteral("s = \"\"\"one\nreturn two\"\"\"\nreturn 3")
            << QStringLiteral("return two") << int(Kind::String);
        QTest::newRow("after the triple string")
            << QStringLiteral("s = \"\"\"one\ntwo\"\"\"\nreturn 3") << QStringLiteral("return 3")
            << int(Kind::Keyword);
    }
    void highlighting() {
        QFETCH(QString, code);
        QFETCH(QString, word);
        QFETCH(int, kind);
        CodeEditor editor;
        editor.setPlainText(code);
        // Each character of these strings is one document position and each newline separates
        // blocks, so the string index is the document position.
        const int at = int(code.indexOf(word));
        QTextBlock block = editor.document()->findBlock(at);
        const int offset = at - block.position();
        QTextCharFormat found;
        // The highlighter's ranges live in the block layout. found takes the last range covering
        // the offset and stays default when none does.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.start <= offset && offset < range.start + range.length)
                found = range.format;
        const QTextCharFormat expected =
            kind < 0 ? QTextCharFormat()
                     : editor.highlighter()->format_of(PythonHighlighter::Kind(kind));
        QCOMPARE(found.foreground().color(), expected.foreground().color());
    }

    void editor_keys_and_buttons() {
        CustomNodeCodeDialog dialog;
        dialog.show();
        QTest::keyClicks(dialog.code_edit, QStringLiteral("def f():"));
        QTest::keyClick(dialog.code_edit, Qt::Key_Return);
        // Return and then Tab before "pass" must leave exactly four spaces of indentation.
        QTest::keyClick(dialog.code_edit, Qt::Key_Tab);
        QTest::keyClicks(dialog.code_edit, QStringLiteral("pass"));
        QCOMPARE(dialog.code_edit->toPlainText(), QStringLiteral("def f():\n    pass"));
        QVERIFY(dialog.code_edit->font().fixedPitch());
        QVERIFY(dialog.code_edit->line_number_area_width() > 0);

        dialog.name_edit->setText(QStringLiteral("名字"));
        // The clear button empties both the code editor and the name field.
        dialog.clear_button->click();
        QVERIFY(dialog.code_edit->toPlainText().isEmpty());
        QVERIFY(dialog.name_edit->text().isEmpty());
    }
};

QTEST_MAIN(TestCustomNodeDialogs)
#include "test_custom_node_dialogs.moc"
