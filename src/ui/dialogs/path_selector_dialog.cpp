/*
 * Builds the path selector: a left part where sample text is pasted and parsed, a right part with
 * a tree and a path field, and buttons below. Parsing sends the text to a Python helper that
 * returns the value and a shape description; _add_rows turns the shape into tree rows, each
 * storing its path under PATH_ROLE. Clicking a row copies its path into the field and
 * selected_path. Preview runs the extraction node's own function on the last parsed text, and
 * confirm accepts only a non-blank path.
 */
#include "ui/dialogs/path_selector_dialog.h"

#include "core/nodes/builtin_nodes.h"
#include "python/python_data_tools.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

const QString EXTRACTION_NODE = QStringLiteral("数据提取");
const QString EXTRACTION_FUNCTION = QStringLiteral("extract_data");
constexpr qsizetype PREVIEW_TEXT_LIMIT = 50;

const QString SAMPLE_PLACEHOLDER = QStringLiteral("粘贴示例JSON数据，例如：\n"
                                                  "{\n"
                                                  "    \"model\": \"wan2.6-i2v\",\n"
                                                  "    \"input\": {\n"
                                                  "        \"prompt\": \"\",\n"
                                                  "        \"img_url\": [\"url1\", \"url2\"]\n"
                                                  "    },\n"
                                                  "    \"parameters\": {\n"
                                                  "        \"resolution\": \"720P\"\n"
                                                  "    }\n"
                                                  "}");

// Returns empty when the key is missing or its value is not a string, so callers need not check
// the answer's layout first.
QString text_of(const Json& record, const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

// A shape without a count reads as 0.
qint64 count_of(const Json& shape) {
    return shape.value("count", qint64(0));
}

// The first 50 characters (as Python counts them) and "..." when the text is longer.
QString cut_preview(const QString& text) {
    // Counting UCS-4 code points rather than UTF-16 units keeps a character outside the basic
    // plane, such as an emoji, from being cut in half; 60 such characters give the first 50 plus
    // "...".
    const QList<uint> code_points = text.toUcs4();
    if (code_points.size() <= PREVIEW_TEXT_LIMIT)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()),
                             PREVIEW_TEXT_LIMIT) +
           QStringLiteral("...");
}

QPushButton* styled_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    return button;
}

} // namespace

PathSelectorDialog::PathSelectorDialog(QWidget* parent, const QString& current_path)
    : QDialog(parent), selected_path(current_path) {
    setWindowTitle(QStringLiteral("数据提取路径选择器"));
    resize(800, 420);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(
        QStringLiteral("粘贴示例数据到左侧，在右侧树形结构中点击选择要提取的路径"), this);
    intro->setStyleSheet(QStringLiteral("color: #666; padding: 5px;"));
    layout->addWidget(intro);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(_build_left_part());
    splitter->addWidget(_build_right_part());
    // Initial widths of 350 and 450 in the 800-pixel window give the tree side more room.
    splitter->setSizes({350, 450});
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout();
    preview_button = styled_button(QStringLiteral("👁️ 预览提取结果"),
                                   QStringLiteral("background: #FF9800; color: white;"), this);
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    confirm_button = styled_button(
        QStringLiteral("✓ 确认选择"),
        QStringLiteral("background: #4CAF50; color: white; font-weight: bold;"), this);
    buttons->addWidget(preview_button);
    buttons->addStretch();
    buttons->addWidget(cancel_button);
    buttons->addWidget(confirm_button);
    layout->addLayout(buttons);

    // These connections come after the builders because parse_button and tree only exist once
    // _build_left_part and _build_right_part have run.
    connect(parse_button, &QPushButton::clicked, this, &PathSelectorDialog::_parse_data);
    connect(tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { _select_row(item); });
    // A double-click selects the row and previews at once; on a row without a path, the preview
    // uses whatever path the field already holds.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        _select_row(item);
        _preview_extraction();
    });
    connect(preview_button, &QPushButton::clicked, this, &PathSelectorDialog::_preview_extraction);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_button, &QPushButton::clicked, this, &PathSelectorDialog::_confirm);
}

QWidget* PathSelectorDialog::_build_left_part() {
    auto* part = new QWidget(this);
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("📋 示例数据（JSON格式）："), part));
    sample_edit = new QTextEdit(part);
    sample_edit->setAcceptRichText(false);
    sample_edit->setPlaceholderText(SAMPLE_PLACEHOLDER);
    sample_edit->setStyleSheet(QStringLiteral(
        "background-color: #1e1e1e; color: #a9b7c6; font-family: Consolas; font-size: 12px;"));
    layout->addWidget(sample_edit);
    parse_button =
        styled_button(QStringLiteral("🔍 解析数据结构"),
                      QStringLiteral("background: #2196F3; color: white; padding: 8px;"), part);
    layout->addWidget(parse_button);
    return part;
}

QWidget* PathSelectorDialog::_build_right_part() {
    auto* part = new QWidget(this);
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("🌲 数据结构（点击选择路径）："), part));
    tree = new QTreeWidget(part);
    tree->setHeaderLabels(
        {QStringLiteral("字段"), QStringLiteral("类型"), QStringLiteral("预览值")});
    tree->setColumnWidth(0, 200);
    tree->setColumnWidth(1, 80);
    layout->addWidget(tree);

    auto* path_row = new QHBoxLayout();
    path_row->addWidget(new QLabel(QStringLiteral("📍 选中路径："), part));
    // The field starts with the path passed in, so the current path is visible before any parse.
    path_edit = new QLineEdit(selected_path, part);
    path_edit->setStyleSheet(
        QStringLiteral("background-color: #2b2b2b; color: #4CAF50; font-family: Consolas; "
                       "font-size: 13px; padding: 5px;"));
    path_row->addWidget(path_edit);
    layout->addLayout(path_row);
    return part;
}

void PathSelectorDialog::_parse_data() {
    const QString text = sample_edit->toPlainText().trimmed();
    if (text.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请先粘贴示例数据"));
        return;
    }
    const Json answer = python::read_sample_data(text, LIST_ROWS_SHOWN);
    if (!answer.value("ok", false)) {
        QMessageBox::critical(this, QStringLiteral("解析错误"),
                              QStringLiteral("无法解析数据格式：\n") + text_of(answer, "error"));
        return;
    }
    // The value and text are stored only after a successful parse, so a failed parse keeps the
    // previous tree, data and preview source.
    parsed_data = answer.at("value");
    _parsed_text = text;
    tree->clear();
    _add_rows(nullptr, QString(), answer.at("shape"), QString());
    // Expands the root and the rows one level under it; deeper rows stay folded.
    tree->expandToDepth(1);
    QMessageBox::information(this, QStringLiteral("解析成功"),
                             QStringLiteral("数据结构已加载，请点击选择要提取的路径"));
}

// Adds one row for shape under parent, or as a top-level row, then recurses into dict entries and
// list items, extending path as it goes.
void PathSelectorDialog::_add_rows(QTreeWidgetItem* parent, const QString& field, const Json& shape,
                                   const QString& path) {
    const bool top = parent == nullptr;
    const QString type = text_of(shape, "type");
    // The top row receives the empty path, so clicking the root never selects anything.
    auto* row = top ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent);
    row->setData(0, PATH_ROLE, path);
    row->setText(1, type);
    if (type == QStringLiteral("dict")) {
        row->setText(0, top ? QStringLiteral("(根对象)") : field);
        row->setText(2, QStringLiteral("{%1个字段}").arg(count_of(shape)));
        for (const Json& entry : shape.value("entries", Json::array())) {
            const QString key = QString::fromStdString(entry.at(0).get<std::string>());
            // Keys of the top dict start the path bare, and deeper keys join with a dot: {"input":
            // {"prompt": ...}} gives input, then input.prompt.
            _add_rows(row, key, entry.at(1), top ? key : path + QLatin1Char('.') + key);
        }
        return;
    }
    if (type == QStringLiteral("list")) {
        row->setText(0, top ? QStringLiteral("(根数组)") : field);
        const qint64 count = count_of(shape);
        row->setText(2, QStringLiteral("[%1个元素]").arg(count));
        qint64 index = 0;
        for (const Json& item : shape.value("items", Json::array())) {
            const QString element = QStringLiteral("[%1]").arg(index++);
            // Elements append their index with no dot, so the second item of img_url under input
            // becomes input.img_url[1]; a top-level list gives [0], [1] and so on.
            _add_rows(row, element, item, path + element);
        }
        // When the shape lists fewer items than count, one extra row with an empty path reports
        // the rest: count 12 with 5 items shows "..." and 7 more.
        if (count > index) {
            auto* rest = new QTreeWidgetItem(row);
            rest->setText(0, QStringLiteral("..."));
            rest->setText(2, QStringLiteral("还有 %1 个元素").arg(count - index));
            rest->setData(0, PATH_ROLE, QString());
        }
        return;
    }
    // Any other type is a leaf with its name and a preview of at most 50 characters; a top-level
    // scalar gets an empty name.
    row->setText(0, field);
    row->setText(2, cut_preview(text_of(shape, "text")));
}

void PathSelectorDialog::_select_row(QTreeWidgetItem* item) {
    const QString path = item ? item->data(0, PATH_ROLE).toString() : QString();
    // Rows without a path (the root and the overflow row) leave the field and selected_path
    // unchanged.
    if (path.isEmpty())
        return;
    path_edit->setText(path);
    selected_path = path;
}

void PathSelectorDialog::_preview_extraction() {
    // parsed_data only serves as proof that a parse has succeeded; the extraction itself reads
    // _parsed_text.
    if (!parsed_data) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请先解析示例数据"));
        return;
    }
    const QString path = path_edit->text().trimmed();
    if (path.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请先选择或输入提取路径"));
        return;
    }
    // The node's own run source does the extraction, so the preview cannot drift from it.
    const Json answer = python::extract_from_sample(
        _parsed_text, path, BUILTIN_NODE_SOURCE().value(EXTRACTION_NODE), EXTRACTION_FUNCTION);
    if (!answer.value("ok", false)) {
        QMessageBox::critical(this, QStringLiteral("提取结果"),
                              QStringLiteral("预览失败：\n") + text_of(answer, "error"));
        return;
    }
    // A successful run with found false covers both a path that leads nowhere and a result of
    // None, which the message names together.
    if (!answer.value("found", false)) {
        QMessageBox::warning(this, QStringLiteral("提取结果"),
                             QStringLiteral("路径无效或提取结果为 None"));
        return;
    }
    QMessageBox::information(this, QStringLiteral("提取结果预览"),
                             QStringLiteral("类型: %1\n\n结果:\n%2")
                                 .arg(text_of(answer, "type"), text_of(answer, "text")));
}

void PathSelectorDialog::_confirm() {
    // The field's text takes precedence over the last clicked row, so a typed path is confirmed as
    // typed, minus surrounding spaces.
    const QString path = path_edit->text().trimmed();
    if (path.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请先选择或输入提取路径"));
        return;
    }
    selected_path = path;
    accept();
}

// The dialog lives on the stack and exec blocks until it closes, so the path is read before the
// dialog is destroyed.
std::optional<QString> show_path_selector(QWidget* parent, const QString& current_path) {
    PathSelectorDialog dialog(parent, current_path);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_selected_path();
}

} // namespace orvane
