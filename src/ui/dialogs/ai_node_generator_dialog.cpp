/*
 * Builds a modal dialog that collects a node description and fills DEFAULT_PROMPT_TEMPLATE from
 * it, so the user can paste the prompt into an outside chat assistant and turn the code pasted
 * back into a custom node. The constructor puts five groups in a scroll area, adds the bottom
 * button row, then adds the first parameter row. parameter_rows and _rows_layout must stay in
 * step, because each row's number is its list position plus one. _generate_prompt reads the rows
 * through parameters_text, adds the two text fields and calls fill_prompt. _generate_node passes
 * the pasted code to create_custom_node and stores results only on success.
 */
#include "ui/dialogs/ai_node_generator_dialog.h"

#include "ui/dialogs/custom_node_creation.h"
#include "ui/dialogs/parameter_input_row.h"
#include "ui/widgets/code_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Shared by every multi-line field here, including the code editor, so all text areas share one
// dark look.
const QString MULTI_LINE_STYLE =
    QStringLiteral("background-color: #1e1e1e; color: #a9b7c6; border: 1px solid #444; "
                   "border-radius: 3px; padding: 8px;");
const QString SINGLE_LINE_STYLE =
    QStringLiteral("background-color: #2b2b2b; color: #a9b7c6; padding: 5px; "
                   "border: 1px solid #555; border-radius: 3px;");

// The error-box titles and flag for the shared create flow; unlike the editor dialog's set, the
// last value here is false.
const CustomNodeTexts AI_TEXTS{QStringLiteral("代码错误"), QStringLiteral("编译错误"), false};

// The colour is used twice, as %1, for both the title text and the frame, so each group gets one
// colour.
QGroupBox* make_group(const QString& title, const QString& colour, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setStyleSheet(
        QStringLiteral("QGroupBox { font-weight: bold; color: %1; border: 1px solid %1; "
                       "border-radius: 5px; margin-top: 10px; padding-top: 10px; } "
                       "QGroupBox::title { subcontrol-origin: margin; left: 10px; "
                       "padding: 0 5px; }")
            .arg(colour));
    return group;
}

// A push button in one colour with white text; a disabled one is greyed out.
QPushButton* make_button(const QString& text, const QString& colour, const QString& extra,
                         QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // In a QDialog an auto-default button can be pressed by Enter in a text field, which would
    // start a flow by accident.
    button->setAutoDefault(false);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none; "
                       "border-radius: 3px; %2 } QPushButton:disabled { background-color: "
                       "#9E9E9E; color: #EEEEEE; }")
            .arg(colour, extra));
    return button;
}

// Multi-line input with a placeholder, a minimum height in pixels and the shared dark style.
QPlainTextEdit* make_text_edit(const QString& placeholder, int minimum_height, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(minimum_height);
    edit->setStyleSheet(MULTI_LINE_STYLE);
    return edit;
}

} // namespace

// The QString() entries join to blank lines. The three brace names are the only text fill_prompt
// replaces; every other character goes into the prompt unchanged.
const QString AINodeGeneratorDialog::DEFAULT_PROMPT_TEMPLATE =
    QStringList{
        QStringLiteral("请根据输入的参数设定、核心需求描述、最终输出结果要求，生成一个python函数"
                       "代码，代码格式参考标准节点代码输出模板进行生成，返回结果仅需要包含："),
        QStringLiteral("1.函数代码本身；"),
        QStringLiteral("2.需要安装的第三方库名称；"),
        QString(),
        QStringLiteral("代码中不要导入以下模块（节点的安全检查会拒绝）：__builtin__, _thread, "
                       "builtins, cPickle, ctypes, ftplib, http, imp, importlib, marshal, mmap, "
                       "modulefinder, multiprocessing, os, pickle, runpy, shelve, site, smtplib, "
                       "socket, subprocess, sys, telnetlib, threading, urllib；"
                       "处理文件路径请使用 pathlib。"),
        QString(),
        QStringLiteral("标准节点代码输出模板："),
        QStringLiteral("def function_name(save_path: str, file_name: str) -> None:"),
        QStringLiteral("    \"\"\""),
        QStringLiteral("    (函数的标准说明注释)"),
        QStringLiteral("    生成填充随机数的Excel文件并保存到指定路径"),
        QStringLiteral("    "),
        QStringLiteral("    参数:"),
        QStringLiteral("        save_path (str): 文件保存路径（如 \"./excel_files\"）"),
        QStringLiteral(
            "        file_name (str): 文件名（需包含.xlsx后缀，如 \"random_data.xlsx\"）"),
        QString(),
        QStringLiteral("    输出：在本地保存一个xlsx文件"),
        QStringLiteral("    \"\"\""),
        QStringLiteral("    # 模块引入部分使用函数内部引用"),
        QStringLiteral("    import random"),
        QStringLiteral("    from pathlib import Path"),
        QStringLiteral("    from openpyxl import Workbook"),
        QString(),
        QStringLiteral("    # 核心算法部分"),
        QStringLiteral("    xxxxxxxxxx..."),
        QString(),
        QStringLiteral("    # 函数返回部分（如果需要输出确定形式、标准结果的值）"),
        QStringLiteral("    return xxxx"),
        QString(),
        QStringLiteral("---"),
        QString(),
        QStringLiteral("用户输入信息如下："),
        QString(),
        QStringLiteral("【参数设定】"),
        QStringLiteral("{parameters}"),
        QString(),
        QStringLiteral("【核心需求描述】"),
        QStringLiteral("{requirement}"),
        QString(),
        QStringLiteral("【最终输出结果要求】"),
        QStringLiteral("{output_requirement}"),
        QString(),
        QStringLiteral("请生成符合要求的Python函数代码。"),
    }
        .join(QLatin1Char('\n'));

// The groups must be built before _add_parameter_row runs at the end, since it needs _rows_layout,
// which _build_parameters_group creates.
AINodeGeneratorDialog::AINodeGeneratorDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("AI生成自定义节点"));
    resize(800, 700);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(15, 15, 15, 15);

    auto* scroll = new QScrollArea(this);
    // Lets the content widget follow the scroll area's width, so only vertical scrolling is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"));
    auto* content = new QWidget(scroll);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setSpacing(15);
    content_layout->setContentsMargins(0, 0, 10, 0);
    content_layout->addWidget(_build_parameters_group());
    content_layout->addWidget(_build_requirement_group());
    content_layout->addWidget(_build_output_group());
    content_layout->addWidget(_build_prompt_group());
    content_layout->addWidget(_build_code_group());
    scroll->setWidget(content);
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout();
    clear_all_button = make_button(QStringLiteral("🗑️ 清空所有"),
                                   QStringLiteral("#f44336"), QString(), this);
    paste_code_button =
        make_button(QStringLiteral("📋 粘贴代码"), QStringLiteral("#607D8B"), QString(), this);
    generate_node_button = make_button(
        QStringLiteral("✅ 生成节点"), QStringLiteral("#4CAF50"),
        QStringLiteral("font-weight: bold; font-size: 14px; padding: 10px 30px;"), this);
    cancel_button =
        make_button(QStringLiteral("❌ 取消"), QStringLiteral("#757575"), QString(), this);
    buttons->addWidget(clear_all_button);
    // The stretch keeps the clear button on the left and pushes the other three buttons to the
    // right.
    buttons->addStretch();
    for (QPushButton* button : {paste_code_button, generate_node_button, cancel_button})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(clear_all_button, &QPushButton::clicked, this, &AINodeGeneratorDialog::_clear_all);
    connect(paste_code_button, &QPushButton::clicked, this, &AINodeGeneratorDialog::_paste_code);
    connect(generate_node_button, &QPushButton::clicked, this,
            &AINodeGeneratorDialog::_generate_node);
    // Cancel only rejects, so generated_func, generated_name and selected_category_name keep their
    // null values.
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // The dialog opens with one empty parameter row, numbered 1.
    _add_parameter_row();
}

QWidget* AINodeGeneratorDialog::_build_parameters_group() {
    QGroupBox* group =
        make_group(QStringLiteral("📋 参数设定（输入参数）"), QStringLiteral("#4CAF50"), this);
    auto* layout = new QVBoxLayout(group);
    // Rows go in their own layout, added before the add button, so new rows always appear above
    // that button; AlignTop keeps them packed at the top.
    _rows_layout = new QVBoxLayout();
    _rows_layout->setSpacing(4);
    _rows_layout->setAlignment(Qt::AlignTop);
    layout->addLayout(_rows_layout);
    add_parameter_button = make_button(QStringLiteral("+ 添加参数"), QStringLiteral("#4CAF50"),
                                       QStringLiteral("font-weight: bold; padding: 8px;"), group);
    layout->addWidget(add_parameter_button);
    connect(add_parameter_button, &QPushButton::clicked, this,
            &AINodeGeneratorDialog::_add_parameter_row);
    return group;
}

QWidget* AINodeGeneratorDialog::_build_requirement_group() {
    QGroupBox* group =
        make_group(QStringLiteral("🎯 核心需求描述"), QStringLiteral("#2196F3"), this);
    auto* layout = new QVBoxLayout(group);
    requirement_edit = make_text_edit(
        QStringLiteral("请详细描述节点需要完成的核心任务...\n例如：读取一个CSV文件，对其中的数值"
                       "列进行归一化处理，并将结果保存为新的CSV文件"),
        100, group);
    layout->addWidget(requirement_edit);
    return group;
}

QWidget* AINodeGeneratorDialog::_build_output_group() {
    QGroupBox* group =
        make_group(QStringLiteral("📤 最终输出结果要求（可选）"), QStringLiteral("#FF9800"), this);
    auto* layout = new QVBoxLayout(group);
    output_edit = make_text_edit(
        QStringLiteral("描述节点执行后需要返回的结果类型和格式...\n例如：返回处理后的DataFrame对象"
                       "\n如果不需返回值（仅执行操作），可留空或填写'无返回值'"),
        80, group);
    layout->addWidget(output_edit);
    return group;
}

QWidget* AINodeGeneratorDialog::_build_prompt_group() {
    QGroupBox* group =
        make_group(QStringLiteral("🤖 AI提示词（点击复制后粘贴给AI大模型）"),
                   QStringLiteral("#9C27B0"), this);
    auto* layout = new QVBoxLayout(group);
    prompt_preview = make_text_edit(
        QStringLiteral("点击\"生成提示词\"按钮后，此处将显示完整的AI提示词..."), 150, group);
    // Read-only, because only _generate_prompt writes here and _copy_prompt copies exactly what is
    // shown.
    prompt_preview->setReadOnly(true);
    layout->addWidget(prompt_preview);
    auto* buttons = new QHBoxLayout();
    const QString style = QStringLiteral("font-weight: bold; font-size: 13px; padding: 10px 20px;");
    generate_prompt_button =
        make_button(QStringLiteral("🔄 生成提示词"), QStringLiteral("#9C27B0"), style, group);
    copy_prompt_button =
        make_button(QStringLiteral("📋 复制提示词"), QStringLiteral("#607D8B"), style, group);
    // Stays disabled until a prompt exists; _generate_prompt enables it and _clear_all disables it
    // again.
    copy_prompt_button->setEnabled(false);
    buttons->addWidget(generate_prompt_button);
    buttons->addWidget(copy_prompt_button);
    layout->addLayout(buttons);
    connect(generate_prompt_button, &QPushButton::clicked, this,
            &AINodeGeneratorDialog::_generate_prompt);
    connect(copy_prompt_button, &QPushButton::clicked, this, &AINodeGeneratorDialog::_copy_prompt);
    return group;
}

QWidget* AINodeGeneratorDialog::_build_code_group() {
    QGroupBox* group = make_group(QStringLiteral("📥 AI返回结果粘贴区（将AI生成的代码粘贴到这里）"),
                                  QStringLiteral("#00BCD4"), this);
    auto* layout = new QVBoxLayout(group);
    // The same editor widget as the code dialog's, given the shared multi-line style.
    code_edit = new CodeEditor(group);
    code_edit->setPlaceholderText(QStringLiteral(
        "将AI大模型返回的Python代码粘贴到这里...\n代码应该包含完整的函数定义和必要的导入语句"));
    code_edit->setMinimumHeight(150);
    code_edit->setStyleSheet(MULTI_LINE_STYLE);
    layout->addWidget(code_edit);
    auto* name_row = new QHBoxLayout();
    name_row->addWidget(new QLabel(QStringLiteral("节点显示名称："), group));
    name_edit = new QLineEdit(group);
    name_edit->setPlaceholderText(QStringLiteral("输入自定义节点名称（可选，留空则使用函数名）"));
    name_edit->setStyleSheet(SINGLE_LINE_STYLE);
    name_row->addWidget(name_edit);
    layout->addLayout(name_row);
    return group;
}

// Walks the placeholder matches in order, copies the template text before each match, then the
// matching argument. It works in one pass over the template, so braces inside the inserted texts
// are never scanned. For example, a requirement of "x{parameters}" stays literal in the result.
QString AINodeGeneratorDialog::fill_prompt(const QString& parameters, const QString& requirement,
                                           const QString& output_requirement) {
    // Static, so the pattern is compiled once; only these three names match, and any other braced
    // word stays as written.
    static const QRegularExpression placeholder(
        QStringLiteral("\\{(parameters|requirement|output_requirement)\\}"));
    QString prompt;
    qsizetype done = 0;
    for (auto it = placeholder.globalMatch(DEFAULT_PROMPT_TEMPLATE); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the template slice from the end of the last match up to the start of this one;
        // the first time, done is 0.
        prompt += DEFAULT_PROMPT_TEMPLATE.mid(done, match.capturedStart() - done);
        const QString name = match.captured(1);
        prompt += name == QStringLiteral("parameters")    ? parameters
                  : name == QStringLiteral("requirement") ? requirement
                                                          : output_requirement;
        // Advances past the placeholder, so the next slice starts right after it.
        done = match.capturedEnd();
    }
    // Adds the tail after the last match. With no match at all, done stays 0 and the whole
    // template is returned.
    return prompt + DEFAULT_PROMPT_TEMPLATE.mid(done);
}

// Rows whose get_data gives nothing are skipped. For example, name "path", type "str" and an empty
// description give "- path (str)"; a description "folder" gives "- path (str): folder".
QString AINodeGeneratorDialog::parameters_text() const {
    QStringList lines;
    for (const ParameterInputRow* row : parameter_rows) {
        const std::optional<ParameterData> data = row->get_data();
        if (!data)
            continue;
        QString line = QStringLiteral("- %1 (%2)").arg(data->name, data->type);
        if (!data->description.isEmpty())
            line += QStringLiteral(": ") + data->description;
        lines << line;
    }
    // When no row gives data, even when rows exist, the prompt says NO_PARAMETERS instead of an
    // empty section.
    return lines.isEmpty() ? NO_PARAMETERS : lines.join(QLatin1Char('\n'));
}

void AINodeGeneratorDialog::_add_parameter_row() {
    // Numbers are 1-based: with two rows present the new one gets 3, the same number
    // _remove_parameter_row expects back.
    auto* row = new ParameterInputRow(int(parameter_rows.size()) + 1, this);
    parameter_rows.append(row);
    _rows_layout->addWidget(row);
    connect(row, &ParameterInputRow::removed, this, &AINodeGeneratorDialog::_remove_parameter_row);
}

// row is a 1-based position. Numbers outside 1..size are ignored, so a stale or repeated signal
// removes nothing.
void AINodeGeneratorDialog::_remove_parameter_row(int row) {
    if (row < 1 || row > parameter_rows.size())
        return;
    ParameterInputRow* removed = parameter_rows.takeAt(row - 1);
    _rows_layout->removeWidget(removed);
    // Deleted later: the row's own button is still delivering the click that removed it.
    removed->hide();
    removed->deleteLater();
    // Renumbers after a removal so each row's number again equals its index plus one. For example,
    // removing row 2 of 3 turns the old row 3 into row 2. Removing the only row leaves none.
    for (int i = 0; i < parameter_rows.size(); ++i)
        parameter_rows[i]->set_row(i + 1);
}

// A requirement is mandatory; an empty output requirement falls back to
// DEFAULT_OUTPUT_REQUIREMENT. Both are trimmed, so text of only spaces counts as empty.
void AINodeGeneratorDialog::_generate_prompt() {
    const QString requirement = requirement_edit->toPlainText().trimmed();
    if (requirement.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请填写核心需求描述！"));
        return;
    }
    QString output = output_edit->toPlainText().trimmed();
    if (output.isEmpty())
        output = DEFAULT_OUTPUT_REQUIREMENT;
    const QString prompt = fill_prompt(parameters_text(), requirement, output);
    prompt_preview->setPlainText(prompt);
    copy_prompt_button->setEnabled(true);
    // The prompt is copied at once as well, so the copy button is only needed to copy it again.
    QApplication::clipboard()->setText(prompt);
    QMessageBox::information(this, QStringLiteral("提示词已生成"),
                             QStringLiteral("提示词已生成并自动复制到剪贴板！\n\n请粘贴到任意AI"
                                            "大模型（豆包、DeepSeek、Gemini、Qwen等）获取代码。"));
}

void AINodeGeneratorDialog::_copy_prompt() {
    const QString prompt = prompt_preview->toPlainText();
    // A guard in addition to the disabled button, for a preview that is empty.
    if (prompt.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请先生成提示词！"));
        return;
    }
    QApplication::clipboard()->setText(prompt);
    QMessageBox::information(this, QStringLiteral("复制成功"),
                             QStringLiteral("提示词已复制到剪贴板！"));
}

// Inserts the clipboard text at the editor's cursor rather than replacing the editor's contents,
// and warns when the clipboard has no text.
void AINodeGeneratorDialog::_paste_code() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("剪贴板为空！"));
        return;
    }
    code_edit->insertPlainText(text);
}

// Rows are hidden and deleted later, like a single removal. The list must be cleared before
// _add_parameter_row, which numbers the new row from the list size, so it becomes row 1.
void AINodeGeneratorDialog::_clear_all() {
    for (ParameterInputRow* row : parameter_rows) {
        _rows_layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    parameter_rows.clear();
    _add_parameter_row();
    // Clearing the preview as well makes _copy_prompt report that no prompt exists.
    for (QPlainTextEdit* edit : {requirement_edit, output_edit, prompt_preview})
        edit->clear();
    code_edit->clear();
    name_edit->clear();
    copy_prompt_button->setEnabled(false);
}

// create_custom_node shows its own error boxes and the category picker, and registers the node. An
// empty result means a failure or a cancel, and the dialog stays open with its input kept. The
// name is passed untrimmed because the check trims it.
void AINodeGeneratorDialog::_generate_node() {
    const auto created =
        create_custom_node(this, code_edit->toPlainText().trimmed(), name_edit->text(), AI_TEXTS);
    if (!created)
        return;
    generated_func = created->function;
    generated_name = created->display_name;
    selected_category_name = created->category;
    // The results are stored before the signal, so a slot can already read generated_func and the
    // other fields.
    Q_EMIT node_created(created->display_name, created->category);
    show_custom_node_created(this, *created);
    accept();
}

} // namespace orvane
