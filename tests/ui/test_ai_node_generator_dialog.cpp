/*
 * Drives the AI node generator dialog through its own widgets and checks each result: parameter
 * rows and their numbering, the built prompt compared word for word with a fixed template, the
 * clipboard buttons, the refusal messages, clearing, and the create-node flow with its category
 * picker, both standalone and from the main window. Before each click that opens a modal, a
 * ModalAnswerer gets one step per expected dialog, in order; after the click the test checks
 * done() and the recorded "title|text" boxes. The interpreter starts once for the whole case, and
 * init resets the node library and clipboard so data rows cannot affect one another.
 */
#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "test_support.h"
#include "ui/dialogs/ai_node_generator_dialog.h"
#include "ui/dialogs/category_select_dialog.h"
#include "ui/dialogs/parameter_input_row.h"
#include "ui/main_window/orvane_window.h"
#include "ui/modal_answerer.h"
#include "ui/widgets/code_editor.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/emitting_stream.h"
#include "utils/sandbox_checker.h"
#include "values/json_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// The prompt as the user receives it, with <P>, <R> and <O> where the parameters, the
// requirement and the output requirement go.
const char* const EXPECTED_PROMPT =
    R"(请根据输入的参数设定、核心需求描述、最终输出结果要求，生成一个python函数代码，代码格式参考标准节点代码输出模板进行生成，返回结果仅需要包含：
1.函数代码本身；
2.需要安装的第三方库名称；

代码中不要导入以下模块（节点的安全检查会拒绝）：__builtin__, _thread, builtins, cPickle, ctypes, ftplib, http, imp, importlib, marshal, mmap, modulefinder, multiprocessing, os, pickle, runpy, shelve, site, smtplib, socket, subprocess, sys, telnetlib, threading, urllib；处理文件路径请使用 pathlib。

标准节点代码输出模板：
def function_name(save_path: str, file_name: str) -> None:
    """
    (函数的标准说明注释)
    生成填充随机数的Excel文件并保存到指定路径
    
    参数:
        save_path (str): 文件保存路径（如 "./excel_files"）
        file_name (str): 文件名（需包含.xlsx后缀，如 "random_data.xlsx"）

    输出：在本地保存一个xlsx文件
    """
    # 模块引入部分使用函数内部引用
    import random
    from pathlib import Path
    from openpyxl import Workbook

    # 核心算法部分
    xxxxxxxxxx...

    # 函数返回部分（如果需要输出确定形式、标准结果的值）
    return xxxx

---

用户输入信息如下：

【参数设定】
<P>

【核心需求描述】
<R>

【最终输出结果要求】
<O>

请生成符合要求的Python函数代码。)";

// Markers are replaced in the order <O>, <P>, <R>, so a "<P>" or "<R>" inside the output text
// would be replaced in turn; the rows below use braces, not angle brackets, so they never meet
// this.
QString expected_prompt(const QString& parameters, const QString& requirement,
                        const QString& output) {
    // Decoded as UTF-8 because the raw literal holds non-ASCII text and QString(const char*) would
    // not otherwise be used here.
    QString prompt = QString::fromUtf8(EXPECTED_PROMPT);
    return prompt.replace(QStringLiteral("<O>"), output)
        .replace(QStringLiteral("<P>"), parameters)
        .replace(QStringLiteral("<R>"), requirement);
}

// One top-level function that imports only pathlib, so it gets past the code checks; the window
// test expects a node made from it with no name typed to be listed as list_files.
const QString LIST_FILES_CODE = QStringLiteral("def list_files(folder: str) -> list:\n"
                                               "    \"\"\"列出文件夹中的文件\"\"\"\n"
                                               "    from pathlib import Path\n"
                                               "    return sorted(p.name for p in "
                                               "Path(folder).iterdir())\n");

// Fills the rows of the dialog: one "name|type key|description" entry per row.
void fill_rows(AINodeGeneratorDialog& dialog, const QStringList& rows) {
    // Only adds rows, never removes them: starting from the dialog's one empty row, four entries
    // take three clicks, and rows beyond the list keep what they had.
    while (dialog.parameter_rows.size() < rows.size())
        dialog.add_parameter_button->click();
    for (int i = 0; i < rows.size(); ++i) {
        // QStringList::value gives an empty string for a missing part, so "a|str" leaves the
        // description empty.
        const QStringList parts = rows[i].split(QLatin1Char('|'));
        ParameterInputRow* row = dialog.parameter_rows[i];
        row->name_edit->setText(parts.value(0));
        // The type is matched against the combo's item data; an unknown key makes findData return
        // -1, which leaves the combo with no current item.
        row->type_combo->setCurrentIndex(row->type_combo->findData(parts.value(1)));
        row->description_edit->setText(parts.value(2));
    }
}

// Label and name are joined, e.g. "1." + "a" gives "1.a", so one comparison shows both the
// renumbering and which rows survived.
QStringList row_numbers(const AINodeGeneratorDialog& dialog) {
    QStringList numbers;
    for (const ParameterInputRow* row : dialog.parameter_rows)
        numbers << row->number_label->text() + row->name_edit->text();
    return numbers;
}

// Returning false for any other modal keeps the step queued until the picker appears. An empty
// category cancels; otherwise the new-category entry is chosen, its name typed, and the picker
// confirmed.
void answer_picker(ModalAnswerer& answerer, const QString& category) {
    answerer.add([category](QWidget* modal) {
        auto* picker = qobject_cast<CategorySelectDialog*>(modal);
        if (!picker)
            return false;
        if (category.isEmpty()) {
            picker->cancel_button->click();
            return true;
        }
        picker->category_combo->setCurrentText(CategorySelectDialog::NEW_CATEGORY_ENTRY);
        picker->new_category_edit->setText(category);
        picker->generate_button->click();
        return true;
    });
}

} // namespace

// The AI prompt builder: its parameter rows, the exact prompt, the clipboard buttons, and the
// create flow it shares with the code editor, alone and from the main window.
class TestAINodeGeneratorDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        orvane::testing::enter_temporary_working_dir();
        // A failed start stops the whole case, with the interpreter's error as the message.
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    }
    void init() {
        // Nodes created by an earlier row (such as 列文件) would otherwise still be in the library
        // and change later rows.
        reset_node_library();
        // An empty clipboard at the start is what the "empty clipboard" warning row relies on.
        QApplication::clipboard()->clear();
    }

    // Rows whose names are blank are dropped, notes are trimmed and shown as "- name (type):
    // note", a blank output falls back to the default return sentence, and braces in the input are
    // passed through as plain text.
    void prompt_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("requirement");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("parameters_text");
        QTest::addColumn<QString>("output_text");
        // Both rows have blank names, so the no-parameters text is expected; the output is blank,
        // so the default return sentence is expected.
        QTest::newRow("no named parameter, no output")
            << QStringList{"  |int|ignored", "|str|"} << "  读取文件  "
            << " \n "
            << "无输入参数"
            << "根据核心需求确定返回值，如果不需要返回具体值则返回None";
        // "path" with no note gives "- path (str)", the blank-named row is skipped, and " 次数 " is
        // trimmed to ": 次数".
        QTest::newRow("types and notes")
            << QStringList{"path|str|", " |str|skipped", "count|int| 次数 ", "data|any|"}
            << "统计\n行数"
            << "返回整数"
            << "- path (str)\n- count (int): 次数\n- data (any)"
            << "返回整数";
        // Braces that look like format fields must come through unchanged in every part of the
        // prompt.
        QTest::newRow("braces kept")
            << QStringList{"x|dict|{requirement}"} << "把 {output_requirement} 和 {0} 原样保留"
            << "{parameters}"
            << "- x (dict): {requirement}"
            << "{parameters}";
    }
    void prompt() {
        QFETCH(QStringList, rows);
        QFETCH(QString, requirement);
        QFETCH(QString, output);
        QFETCH(QString, parameters_text);
        QFETCH(QString, output_text);
        AINodeGeneratorDialog dialog;
        fill_rows(dialog, rows);
        dialog.requirement_edit->setPlainText(requirement);
        dialog.output_edit->setPlainText(output);
        // Nothing can be copied until a prompt exists.
        QVERIFY(!dialog.copy_prompt_button->isEnabled());
        ModalAnswerer answerer;
        // The box step must be queued before the click, because the click returns only after the
        // modal box has closed.
        answerer.box();
        dialog.generate_prompt_button->click();
        QVERIFY(answerer.done());
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("提示词已生成|提示词已生成并自动复制到剪贴板！\n\n"
                                            "请粘贴到任意AI大模型（豆包、DeepSeek、Gemini、Qwen等）"
                                            "获取代码。")});
        // Only the requirement is trimmed here; the parameter and output columns already hold
        // their final text.
        const QString expected =
            expected_prompt(parameters_text, requirement.trimmed(), output_text);
        QCOMPARE(dialog.prompt_preview->toPlainText(), expected);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        QVERIFY(dialog.copy_prompt_button->isEnabled());

        // Copying again puts the preview back on the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("something else"));
        // The clipboard was overwritten just before this, so the check below proves that the copy
        // button put the preview back.
        answerer.box();
        dialog.copy_prompt_button->click();
        QCOMPARE(answerer.boxes.last(), QStringLiteral("复制成功|提示词已复制到剪贴板！"));
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    void warnings_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::newRow("no requirement") << "generate_prompt"
                                        << "提示|请填写核心需求描述！";
        QTest::newRow("nothing to copy") << "copy_prompt"
                                         << "提示|请先生成提示词！";
        QTest::newRow("empty clipboard") << "paste_code"
                                         << "提示|剪贴板为空！";
    }
    void warnings() {
        QFETCH(QString, button);
        QFETCH(QString, box);
        AINodeGeneratorDialog dialog;
        // Whitespace only, so generating must treat it as an empty requirement.
        dialog.requirement_edit->setPlainText(QStringLiteral("  \n"));
        ModalAnswerer answerer;
        answerer.box();
        QPushButton* pressed = button == QStringLiteral("generate_prompt")
                                   ? dialog.generate_prompt_button
                               : button == QStringLiteral("paste_code") ? dialog.paste_code_button
                                                                        : dialog.copy_prompt_button;
        // The copy button is disabled while there is nothing to copy; its slot still refuses.
        pressed->setEnabled(true);
        // The three rows cover all three buttons; each must show exactly one warning box.
        pressed->click();
        QVERIFY(answerer.done());
        QCOMPARE(answerer.boxes, QStringList{box});
        // A refused action leaves both the preview and the code untouched.
        QCOMPARE(dialog.prompt_preview->toPlainText(), QString());
        QCOMPARE(dialog.code_edit->toPlainText(), QString());
    }

    void paste_inserts_at_the_cursor() {
        AINodeGeneratorDialog dialog;
        dialog.code_edit->setPlainText(QStringLiteral("# 前\n# 后"));
        QTextCursor cursor = dialog.code_edit->textCursor();
        // "# 前\n" is four characters, so position 4 is the start of the second line, where the
        // pasted text must go.
        cursor.setPosition(4);
        dialog.code_edit->setTextCursor(cursor);
        QApplication::clipboard()->setText(QStringLiteral("x = 1\n"));
        dialog.paste_code_button->click();
        QCOMPARE(dialog.code_edit->toPlainText(), QStringLiteral("# 前\nx = 1\n# 后"));
    }

    void rows_and_clearing() {
        AINodeGeneratorDialog dialog;
        // A new dialog starts with one empty row numbered "1.".
        QCOMPARE(row_numbers(dialog), QStringList{"1."});
        fill_rows(dialog, {"a|str|", "b|int|", "c|float|"});
        QCOMPARE(row_numbers(dialog), (QStringList{"1.a", "2.b", "3.c"}));
        // Removing the middle row renumbers the rest: "c" moves from 3 to 2.
        dialog.parameter_rows[1]->remove_button->click();
        QCOMPARE(row_numbers(dialog), (QStringList{"1.a", "2.c"}));
        dialog.add_parameter_button->click();
        QCOMPARE(row_numbers(dialog), (QStringList{"1.a", "2.c", "3."}));
        while (!dialog.parameter_rows.isEmpty())
            dialog.parameter_rows.first()->remove_button->click();
        // With no rows at all, the parameter text becomes the no-parameters text.
        QCOMPARE(dialog.parameters_text(), QStringLiteral("无输入参数"));

        fill_rows(dialog, {"a|str|", "b|int|"});
        dialog.requirement_edit->setPlainText(QStringLiteral("需求"));
        dialog.output_edit->setPlainText(QStringLiteral("输出"));
        dialog.code_edit->setPlainText(LIST_FILES_CODE);
        dialog.name_edit->setText(QStringLiteral("名字"));
        ModalAnswerer answerer;
        answerer.box();
        dialog.generate_prompt_button->click();
        QVERIFY(dialog.copy_prompt_button->isEnabled());
        // Clearing must bring back a single empty row, empty every field and the name, and disable
        // copying again.
        dialog.clear_all_button->click();
        QCOMPARE(row_numbers(dialog), QStringList{"1."});
        // The cast gives the braced list one element type so it can include the code editor with
        // the plain text edits.
        for (QPlainTextEdit* edit :
             {dialog.requirement_edit, dialog.output_edit, dialog.prompt_preview,
              static_cast<QPlainTextEdit*>(dialog.code_edit)})
            QCOMPARE(edit->toPlainText(), QString());
        QCOMPARE(dialog.name_edit->text(), QString());
        QVERIFY(!dialog.copy_prompt_button->isEnabled());
    }

    // A non-empty box means a refusal before the picker opens; a category means the picker is
    // answered and a success box follows; with both empty, the picker is opened and cancelled.
    void create_flow_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category"); // empty: the picker does not open or is cancelled
        QTest::addColumn<QString>("box");      // empty: no error box
        QTest::newRow("empty") << "  \n"
                               << ""
                               << ""
                               << "代码错误|代码不能为空！";
        // Only the start of this box is checked, so the syntax error details that follow the
        // newline can be anything.
        QTest::newRow("syntax error") << "def f(:\n    pass"
                                      << ""
                                      << ""
                                      << "代码错误|代码存在语法错误：\n";
        QTest::newRow("two functions") << "def a():\n    pass\ndef b():\n    pass"
                                       << ""
                                       << ""
                                       << "代码错误|代码中必须定义且仅定义一个顶层函数（def），"
                                          "当前找到 2 个。";
        // 打印节点 is already in the reset library, so this name must be refused even though the code
        // is valid.
        QTest::newRow("name taken") << LIST_FILES_CODE << "打印节点"
                                    << ""
                                    << "命名冲突|节点名 '打印节点' 已存在，请修改节点名称。";
        // The verdict plugin import and start-up give, before anything is stored.
        QTest::newRow("refused module")
            << "import os\ndef f():\n    return os.getcwd()"
            << ""
            << ""
            << "未通过安全检查|代码未通过安全检查，节点未创建：\n- 禁止导入危险模块: os";
        QTest::newRow("refused built-in") << "def f(x):\n    return eval(x)"
                                          << ""
                                          << ""
                                          << "未通过安全检查|代码未通过安全检查，节点未创建：\n- "
                                             "禁止调用危险函数: eval()";
        QTest::newRow("picker cancelled") << LIST_FILES_CODE << ""
                                          << ""
                                          << "";
        QTest::newRow("created") << LIST_FILES_CODE << " 列文件 "
                                 << "AI节点"
                                 << "";
    }
    void create_flow() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, box);
        // Snapshot of node names, to prove that a refused or cancelled flow stores nothing.
        const QStringList names_before = node_catalogue().LOCAL_NODE_LIBRARY.keys();
        AINodeGeneratorDialog dialog;
        // Shown so that the test can later check that a refusal leaves the dialog open.
        dialog.show();
        QSignalSpy created(&dialog, &AINodeGeneratorDialog::node_created);
        dialog.code_edit->setPlainText(code);
        dialog.name_edit->setText(name);
        ModalAnswerer answerer;
        // No picker step when a refusal is expected; a box step for either the refusal or the
        // success message.
        if (box.isEmpty())
            answer_picker(answerer, category);
        if (!box.isEmpty() || !category.isEmpty())
            answerer.box();
        dialog.generate_node_button->click();
        // Keeps processing events until every queued step has been used, instead of checking only
        // once.
        QTRY_VERIFY(answerer.done());

        // A refusal or a cancelled picker: nothing may change, and the dialog stays open with the
        // code as typed.
        if (category.isEmpty()) {
            if (!box.isEmpty()) {
                QCOMPARE(answerer.boxes.size(), 1);
                // The prompt builder's messages carry no example text.
                QVERIFY2(answerer.boxes[0].startsWith(box) &&
                             !answerer.boxes[0].contains(QStringLiteral("标准示例")),
                         qPrintable(answerer.boxes[0]));
            }
            QCOMPARE(node_catalogue().LOCAL_NODE_LIBRARY.keys(), names_before);
            QCOMPARE(created.size(), 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.code_edit->toPlainText(), code);
            return;
        }
        // The name " 列文件 " is expected trimmed in the message, the signal and the library.
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("成功|节点 '列文件' 已生成到分类 'AI节点'！")});
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.at(0), (QVariantList{QStringLiteral("列文件"), category}));
        QCOMPARE(dialog.generated_name, QStringLiteral("列文件"));
        QCOMPARE(dialog.selected_category_name, category);
        const NodeFunctionPtr function = get_node_function(QStringLiteral("列文件"));
        QVERIFY(function && function->is_custom);
        QCOMPARE(dialog.generated_func, function);
        // The stored source is the trimmed code, so the final newline of LIST_FILES_CODE is
        // dropped.
        QCOMPARE(function->source, code.trimmed());
        QCOMPARE(function->category, category);
    }

    // The template teaches no module the safety check refuses, and names every one of them.
    void template_teaches_no_refused_module() {
        const QString& text = AINodeGeneratorDialog::DEFAULT_PROMPT_TEMPLATE;
        const QString avoid_line =
            text.section(QLatin1Char('\n'), 4, 4); // the line after the two numbered items
        QVERIFY2(avoid_line.startsWith(QStringLiteral("代码中不要导入以下模块")),
                 qPrintable(avoid_line));
        for (const QString& module : SandboxChecker::FORBIDDEN_MODULES) {
            QVERIFY2(avoid_line.contains(module), qPrintable(module));
            // Multiline mode lets ^ match each line start; \b keeps "os" from matching a longer
            // name such as "osx", and escape keeps the module name literal.
            const QRegularExpression taught(QStringLiteral(R"(^\s*(import|from)\s+%1\b)")
                                                .arg(QRegularExpression::escape(module)),
                                            QRegularExpression::MultilineOption);
            QVERIFY2(!taught.match(text).hasMatch(), qPrintable(module));
        }
    }

    // From the window's button to the node tree, the console and the stored custom-node file.
    void window_button_creates_a_stored_node() {
        OrvaneWindow window;
        window.show();
        QStringList printed;
        connect(window.console_stream, &EmittingStream::textWritten, this,
                [&printed](const QString& text) { printed << text.trimmed(); });
        ModalAnswerer answerer;
        // The click is queued because a direct click would open the picker inside this step, and
        // ModalAnswerer schedules its next poll only after the step returns, so the picker would
        // never be answered.
        answerer.add([](QWidget* modal) {
            auto* dialog = qobject_cast<AINodeGeneratorDialog*>(modal);
            if (!dialog)
                return false;
            dialog->code_edit->setPlainText(LIST_FILES_CODE);
            QMetaObject::invokeMethod(dialog->generate_node_button, "click", Qt::QueuedConnection);
            return true;
        });
        // Queued behind the generator step: the picker gets a new category, then the success box
        // is accepted.
        answer_picker(answerer, QStringLiteral("AI节点"));
        answerer.box();
        QVERIFY(window.ai_template_button->isEnabled());
        // All three steps are queued before the click, since the generator dialog opens as a
        // modal.
        QTest::mouseClick(window.ai_template_button, Qt::LeftButton);
        QVERIFY(answerer.done());

        const QList<QTreeWidgetItem*> found =
            window.node_tree->findItems(QStringLiteral("list_files"), Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->parent()->text(0), QStringLiteral("AI节点"));
        // The console line may arrive after the click returns, so it is waited for rather than
        // checked once.
        QTRY_VERIFY(printed.contains(QStringLiteral("AI生成节点 'list_files' 已添加到节点库。")));

        // Stored at once, before any exit save.
        QFile file(get_storage_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<Json> records = read_json(file.readAll().toStdString());
        // Exactly one record: the new node is written to the custom-node file at once.
        QVERIFY(records && records->is_array() && records->size() == 1);
        QCOMPARE((*records)[0]["name"], Json("list_files"));
        QCOMPARE((*records)[0]["category"], Json("AI节点"));
        // As in the dialog test, the stored source is the trimmed code.
        QCOMPARE((*records)[0]["source_code"], Json(LIST_FILES_CODE.trimmed().toStdString()));
    }
};

QTEST_MAIN(TestAINodeGeneratorDialog)
#include "test_ai_node_generator_dialog.moc"
