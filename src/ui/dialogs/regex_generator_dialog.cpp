/*
 * Runs a dialog for writing the pattern of the regex extraction node. The user types sample lines
 * and a bracket-marked target, and generate_regex turns them into a pattern. A template list
 * offers ready patterns, and a test hands the pattern and the samples to run_regex_matches on a
 * worker thread. Every path writes into regex_edit, and its textChanged handler keeps
 * selected_regex in step. A pattern is checked for compile errors before it is tested or
 * confirmed. _test_watcher and _test_stop tie each worker run to its result display and to the
 * destructor, which stops and waits for it.
 */
#include "ui/dialogs/regex_generator_dialog.h"

#include "core/engine/python_locator.h"
#include "python/python_data_tools.h"
#include "python/python_runtime.h"
#include "utils/regex_inference.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace orvane {

namespace {

const QString EDITOR_STYLE = QStringLiteral(
    "background-color: #1e1e1e; color: #a9b7c6; font-family: Consolas; font-size: 12px;");
const QString PATTERN_STYLE =
    QStringLiteral("background-color: #2b2b2b; color: #4CAF50; font-family: Consolas; "
                   "font-size: 13px; padding: 5px;");
// matches_text numbers every match it gets and appends a total only past this count, so 25 matches
// give 25 numbered lines and then a line saying 25 in all.
constexpr int LISTED_MATCHES_BEFORE_TOTAL = 20;

const QString SAMPLE_PLACEHOLDER = QStringLiteral("每行输入一个示例文本，例如：\n"
                                                  "CG 渲染_2026-02-26_21-11-27\n"
                                                  "彩虹小马_2026-02-26_21-18-55\n"
                                                  "国产 3D_2026-02-27_08-31-44\n"
                                                  "\n"
                                                  "或者：\n"
                                                  "姓名：张三，年龄：25 岁\n"
                                                  "姓名：李四，年龄：30 岁");

const QString TARGET_PLACEHOLDER =
    QStringLiteral("复制上面的一行示例文本，并用 [] 标记需要提取的部分，例如：\n"
                   "[CG 渲染]_2026-02-26_21-11-27\n"
                   "或\n"
                   "[彩虹小马]_2026-02-26_21-18-55\n"
                   "\n"
                   "系统会自动分析所有示例，生成通用的正则表达式。\n"
                   "捕获组会自动添加，例如：^(.+?)_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");

// The list is built once, on the first call. The empty entries at its start and end become blank
// lines around the text once it is joined.
QString help_text() {
    static const QStringList lines = {
        QString(),
        QStringLiteral("正则表达式快速参考:"),
        QString(),
        QStringLiteral("基本语法:"),
        QStringLiteral("  .     匹配任意单个字符"),
        QStringLiteral("  \\d    匹配数字 (0-9)"),
        QStringLiteral("  \\w    匹配字母、数字或下划线"),
        QStringLiteral("  \\s    匹配空白字符"),
        QStringLiteral("  [abc]  匹配方括号中的任意字符"),
        QStringLiteral("  [^abc] 匹配除方括号中字符外的任意字符"),
        QString(),
        QStringLiteral("数量限定:"),
        QStringLiteral("  *     匹配 0 次或多次"),
        QStringLiteral("  +     匹配 1 次或多次"),
        QStringLiteral("  ?     匹配 0 次或 1 次"),
        QStringLiteral("  {n}   匹配恰好 n 次"),
        QStringLiteral("  {n,}  匹配至少 n 次"),
        QStringLiteral("  {n,m} 匹配 n 到 m 次"),
        QString(),
        QStringLiteral("位置锚点:"),
        QStringLiteral("  ^     匹配字符串开头"),
        QStringLiteral("  $     匹配字符串结尾"),
        QStringLiteral("  \\b    匹配单词边界"),
        QString(),
        QStringLiteral("分组:"),
        QStringLiteral("  ()    捕获组"),
        QStringLiteral("  (?:)  非捕获组"),
        QStringLiteral("  |     或操作"),
        QString(),
        QStringLiteral("常用示例:"),
        QStringLiteral("  文件名前缀：^(.+?)_"),
        QStringLiteral("  邮箱：[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"),
        QStringLiteral("  手机：1[3-9]\\d{9}"),
        QStringLiteral("  日期：\\d{4}-\\d{2}-\\d{2}"),
        QStringLiteral("  中文：[\\u4e00-\\u9fa5]+"),
        QStringLiteral("  "),
        QStringLiteral("智能生成技巧:"),
        QStringLiteral("  1. 在示例文本区输入多个相似格式的示例"),
        QStringLiteral("  2. 在目标区复制一行并用 [] 标记要提取的部分"),
        QStringLiteral("  3. 系统会自动分析固定模式和可变模式"),
        QStringLiteral("  4. 生成的正则会自动适配所有示例"),
        QString(),
    };
    return lines.join(QLatin1Char('\n'));
}

// Rich text is refused, so pasted formatting never enters the sample or target editors; their
// content is always read with toPlainText.
QTextEdit* code_editor(QWidget* parent, const QString& placeholder) {
    auto* editor = new QTextEdit(parent);
    editor->setAcceptRichText(false);
    editor->setPlaceholderText(placeholder);
    editor->setStyleSheet(EDITOR_STYLE);
    return editor;
}

QPushButton* styled_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    return button;
}

// An empty list gives a hint to check the pattern or the samples instead of an empty area.
// Numbering starts at 1.
QString matches_text(const QStringList& matches) {
    if (matches.isEmpty())
        return QStringLiteral("未找到匹配项，请检查正则表达式或示例文本");
    QString text = QStringLiteral("找到以下匹配项:\n\n");
    for (qsizetype i = 0; i < matches.size(); ++i)
        text += QStringLiteral("%1. %2\n").arg(i + 1).arg(matches[i]);
    if (matches.size() > LISTED_MATCHES_BEFORE_TOTAL)
        text += QStringLiteral("\n... 共 %1 条匹配结果").arg(matches.size());
    return text;
}

} // namespace

RegexGeneratorDialog::RegexGeneratorDialog(QWidget* parent, const QString& current_regex)
    : QDialog(parent), selected_regex(current_regex) {
    setWindowTitle(QStringLiteral("正则表达式生成器"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);

    auto* intro =
        new QLabel(QStringLiteral("输入示例文本，标记需要提取的内容，自动生成正则表达式"), this);
    intro->setStyleSheet(QStringLiteral("color: #666; padding: 5px;"));
    layout->addWidget(intro);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(_build_left_half());
    splitter->addWidget(_build_right_half());
    // The splitter starts with the two halves at equal widths.
    splitter->setSizes({450, 450});
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout();
    help_button = styled_button(QStringLiteral("❓ 正则语法帮助"),
                                QStringLiteral("background: #607D8B; color: white;"), this);
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    confirm_button = styled_button(
        QStringLiteral("✓ 确认使用"),
        QStringLiteral("background: #4CAF50; color: white; font-weight: bold;"), this);
    buttons->addWidget(help_button);
    buttons->addStretch();
    buttons->addWidget(cancel_button);
    buttons->addWidget(confirm_button);
    layout->addLayout(buttons);

    // The connections come after both halves are built, because generate_button, test_button and
    // regex_edit are only created inside _build_left_half and _build_right_half.
    connect(generate_button, &QPushButton::clicked, this, &RegexGeneratorDialog::_generate_regex);
    connect(test_button, &QPushButton::clicked, this, &RegexGeneratorDialog::_test_regex);
    connect(help_button, &QPushButton::clicked, this, &RegexGeneratorDialog::_show_help);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_button, &QPushButton::clicked, this, &RegexGeneratorDialog::_confirm);
    // selected_regex follows the untrimmed field text on every change, including changes from the
    // generate and template buttons; only _confirm trims it.
    connect(regex_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { selected_regex = text; });
    // The watcher lives in the dialog's thread, so this handler runs on the GUI thread and can
    // touch the widgets while it reads the worker's result.
    connect(&_test_watcher, &QFutureWatcher<RegexMatchOutcome>::finished, this,
            [this] { _show_test_outcome(_test_watcher.result()); });
}

RegexGeneratorDialog::~RegexGeneratorDialog() {
    // A test still running is ended with its interpreter before the dialog goes.
    if (_test_stop)
        _test_stop->request_stop();
    // Waiting keeps the watcher from being destroyed while its future is still running. Once the
    // stop has been requested, the wait only lasts until the child interpreter is ended.
    _test_watcher.waitForFinished();
}

bool RegexGeneratorDialog::is_testing() const {
    return _test_watcher.isRunning();
}

QWidget* RegexGeneratorDialog::_build_left_half() {
    auto* half = new QWidget(this);
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("📝 示例文本（多行输入，每行一个示例）："), half));
    sample_edit = code_editor(half, SAMPLE_PLACEHOLDER);
    layout->addWidget(sample_edit);
    layout->addWidget(new QLabel(QStringLiteral("🎯 期望提取的内容（用 [] 标记）："), half));
    target_edit = code_editor(half, TARGET_PLACEHOLDER);
    layout->addWidget(target_edit);
    generate_button = styled_button(
        QStringLiteral("🪄 智能生成正则表达式"),
        QStringLiteral("background: #9C27B0; color: white; font-weight: bold; padding: 10px;"),
        half);
    layout->addWidget(generate_button);
    return half;
}

QWidget* RegexGeneratorDialog::_build_right_half() {
    auto* half = new QWidget(this);
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("📐 生成的正则表达式："), half));
    regex_edit = new QLineEdit(selected_regex, half);
    regex_edit->setPlaceholderText(QStringLiteral("点击左侧生成按钮，或手动输入正则表达式"));
    regex_edit->setStyleSheet(PATTERN_STYLE);
    layout->addWidget(regex_edit);

    auto* group = new QGroupBox(QStringLiteral("📋 常用正则模板（点击使用）"), half);
    auto* group_layout = new QVBoxLayout(group);
    // Fifteen buttons do not fit the dialog's height next to the test area: they scroll.
    auto* scroll = new QScrollArea(group);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* list_layout = new QVBoxLayout(list);
    list_layout->setContentsMargins(0, 0, 0, 0);
    // Each button captures its own copy of the pattern. A click only sets regex_edit, and the
    // textChanged connection carries that text into selected_regex.
    for (const RegexTemplate& entry : REGEX_TEMPLATES()) {
        auto* button = styled_button(
            entry.name + QStringLiteral(": ") + entry.pattern,
            QStringLiteral("text-align: left; font-family: Consolas; font-size: 11px; "
                           "padding: 5px;"),
            list);
        const QString pattern = entry.pattern;
        connect(button, &QPushButton::clicked, this,
                [this, pattern] { regex_edit->setText(pattern); });
        list_layout->addWidget(button);
        // template_buttons keeps the buttons in template order; layout ownership does not depend
        // on it.
        template_buttons << button;
    }
    list_layout->addStretch();
    scroll->setWidget(list);
    group_layout->addWidget(scroll);
    layout->addWidget(group, 1);

    layout->addWidget(new QLabel(QStringLiteral("🧪 测试提取结果："), half));
    result_area = new QTextEdit(half);
    result_area->setReadOnly(true);
    result_area->setPlaceholderText(QStringLiteral("点击测试按钮查看提取结果"));
    result_area->setStyleSheet(
        QStringLiteral("color: #FF9800; font-family: Consolas; font-size: 12px;"));
    result_area->setMaximumHeight(200);
    layout->addWidget(result_area);
    test_button =
        styled_button(QStringLiteral("▶ 测试提取"),
                      QStringLiteral("background: #FF9800; color: white; padding: 8px;"), half);
    layout->addWidget(test_button);
    return half;
}

// The inputs are trimmed first, so text made only of whitespace counts as empty and is refused
// with a warning.
void RegexGeneratorDialog::_generate_regex() {
    const QString sample = sample_edit->toPlainText().trimmed();
    const QString target = target_edit->toPlainText().trimmed();
    if (sample.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请先输入示例文本"));
        return;
    }
    if (target.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请输入期望提取的内容（用 [] 标记）或描述提取目标"));
        return;
    }
    // The sample text is split into lines by regex_sample_lines before inference. An empty result
    // from generate_regex means no pattern could be inferred.
    const QString regex = generate_regex(target, regex_sample_lines(sample));
    if (regex.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("生成失败"),
                             QStringLiteral("无法自动生成正则表达式，请手动输入或修改输入内容"));
        return;
    }
    // Setting the field first lets the dialog show the pattern before the confirmation box
    // appears.
    regex_edit->setText(regex);
    selected_regex = regex;
    QMessageBox::information(this, QStringLiteral("生成成功"),
                             QStringLiteral("已生成正则表达式:\n") + regex);
}

// When the editor's interpreter is running, it answers in process with an ok flag or an error
// message. An answer without ok counts as an error, and a missing message gives empty text.
std::optional<QString> RegexGeneratorDialog::_compile_error(const QString& pattern) const {
    if (python::is_started()) {
        const Json answer = python::check_regex(pattern);
        if (answer.value("ok", false))
            return std::nullopt;
        return QString::fromStdString(answer.value("error", std::string()));
    }
    // Without the editor's interpreter the node interpreter compiles it; a check that cannot
    // run lets the pattern through, as the node reports a bad pattern itself.
    const RegexMatchOutcome outcome =
        run_regex_matches(_find_python(), pattern, {}, test_timeout_ms);
    if (outcome.status == RegexMatchOutcome::Status::SyntaxError)
        return outcome.error;
    return std::nullopt;
}

void RegexGeneratorDialog::_test_regex() {
    const QString pattern = regex_edit->text().trimmed();
    if (pattern.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请先输入或生成正则表达式"));
        return;
    }
    const QString sample = sample_edit->toPlainText().trimmed();
    if (sample.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请输入示例文本用于测试"));
        return;
    }
    // A compile error goes through the same display path as a test result. It therefore re-enables
    // test_button and emits test_finished even though no worker ran.
    if (const std::optional<QString> error = _compile_error(pattern)) {
        RegexMatchOutcome outcome;
        outcome.status = RegexMatchOutcome::Status::SyntaxError;
        outcome.error = *error;
        _show_test_outcome(outcome);
        return;
    }
    // This check comes after the compile check, so a second click during a run is ignored, but
    // only after the pattern has been checked again.
    if (is_testing())
        return;
    result_area->setPlainText(QStringLiteral("正在测试..."));
    test_button->setEnabled(false);
    // Each test gets a fresh token. The worker holds its own shared copy, so the token outlives a
    // later replacement of _test_stop.
    _test_stop = std::make_shared<StopToken>();
    // The pattern runs in its own interpreter: a pattern that backtracks without end is ended
    // by the time-out and cannot hold the editor.
    _test_watcher.setFuture(
        QtConcurrent::run([python_exe = _find_python(), pattern, lines = regex_sample_lines(sample),
                           timeout = test_timeout_ms, stop = _test_stop] {
            return run_regex_matches(python_exe, pattern, lines, timeout, stop.get());
        }));
}

void RegexGeneratorDialog::_show_test_outcome(const RegexMatchOutcome& outcome) {
    // The button is re-enabled for every status, including a stopped run.
    test_button->setEnabled(true);
    using Status = RegexMatchOutcome::Status;
    switch (outcome.status) {
    case Status::Matched:
        result_area->setPlainText(matches_text(outcome.matches));
        break;
    case Status::SyntaxError:
        result_area->setPlainText(QStringLiteral("正则表达式错误:\n") + outcome.error);
        QMessageBox::warning(this, QStringLiteral("正则错误"),
                             QStringLiteral("正则表达式语法错误:\n") + outcome.error);
        break;
    case Status::TimedOut:
        result_area->setPlainText(
            QStringLiteral("测试超时：匹配在 %1 秒内没有完成，已停止。\n"
                           "正则表达式可能存在灾难性回溯（例如 (a+)+$ 这样的嵌套重复），"
                           "请修改后重试。")
                .arg(test_timeout_ms / 1000.0));
        break;
    case Status::Stopped:
        // A stopped run leaves the area empty rather than showing partial text.
        result_area->clear();
        break;
    case Status::Failed:
        result_area->setPlainText(QStringLiteral("测试失败：无法运行节点解释器:\n") +
                                  outcome.error);
        break;
    }
    // Listeners get this signal after every outcome, including a compile error caught before any
    // worker started.
    Q_EMIT test_finished();
}

void RegexGeneratorDialog::_show_help() {
    QMessageBox::information(this, QStringLiteral("正则表达式语法帮助"), help_text());
}

// The pattern is trimmed and must compile before the dialog closes. On any refusal the dialog
// stays open with selected_regex unchanged.
void RegexGeneratorDialog::_confirm() {
    const QString pattern = regex_edit->text().trimmed();
    if (pattern.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请先输入或生成正则表达式"));
        return;
    }
    if (const std::optional<QString> error = _compile_error(pattern)) {
        QMessageBox::warning(this, QStringLiteral("正则错误"),
                             QStringLiteral("正则表达式语法错误:\n") + *error);
        return;
    }
    selected_regex = pattern;
    accept();
}

// The dialog lives on the stack, so its destructor, which stops any running test, runs before this
// function returns. Without acceptance the caller gets nullopt, not the last field text.
std::optional<QString> show_regex_generator(QWidget* parent, const QString& current_regex) {
    RegexGeneratorDialog dialog(parent, current_regex);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_selected_regex();
}

} // namespace orvane
