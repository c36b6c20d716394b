/*
 * Builds the code editor dialog. edit_mode decides whether the action button creates a node
 * through create_custom_node or updates one through _on_update. An update checks the code with
 * original_name as the node's own name, so keeping the name is no conflict. It then settles the
 * category, removes the old entry when the name or category changed, registers the new function
 * and emits node_updated.
 */
#include "ui/dialogs/custom_node_code_dialog.h"

#include "core/nodes/node_library.h"
#include "core/nodes/node_source_scanners.h"
#include "ui/dialogs/category_select_dialog.h"
#include "ui/dialogs/custom_node_creation.h"
#include "ui/widgets/code_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Both failure kinds use the same box title here, and the last value differs from the AI dialog's
// set.
const CustomNodeTexts EDITOR_TEXTS{QStringLiteral("错误"), QStringLiteral("错误"), true};

} // namespace

CustomNodeCodeDialog::CustomNodeCodeDialog(QWidget* parent, bool edit_mode,
                                           const QString& original_name,
                                           const QString& original_code,
                                           const QString& original_display_name,
                                           const QString& original_category)
    : QDialog(parent), edit_mode(edit_mode), original_name(original_name),
      original_category(original_category) {
    setWindowTitle(edit_mode ? QStringLiteral("编辑自定义节点 - %1").arg(original_name)
                             : QStringLiteral("自定义节点 - 代码编辑器"));
    resize(600, 550);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请输入 Python 节点函数代码："), this));

    code_edit = new CodeEditor(this);
    code_edit->setStyleSheet(QStringLiteral("background-color: #1e1e1e; color: #a9b7c6; "
                                            "font-family: Consolas; font-size: 13px;"));
    // The original code fills the editor only in edit mode and only when present; otherwise the
    // editor shows NODE_CODE_EXAMPLE as a placeholder.
    if (edit_mode && !original_code.isEmpty())
        code_edit->setPlainText(original_code);
    else
        code_edit->setPlaceholderText(NODE_CODE_EXAMPLE);
    layout->addWidget(code_edit);

    layout->addWidget(new QLabel(QStringLiteral("节点显示名称（可选，留空则使用函数名）："), this));
    name_edit = new QLineEdit(this);
    name_edit->setStyleSheet(QStringLiteral(
        "background-color: #2b2b2b; color: #a9b7c6; padding: 5px; border: 1px solid #555;"));
    if (edit_mode && !original_display_name.isEmpty())
        name_edit->setText(original_display_name);
    else
        name_edit->setPlaceholderText(QStringLiteral("输入自定义节点名称..."));
    layout->addWidget(name_edit);

    auto* buttons = new QHBoxLayout();
    paste_button = new QPushButton(QStringLiteral("粘贴"), this);
    clear_button = new QPushButton(QStringLiteral("清空"), this);
    if (edit_mode) {
        action_button = new QPushButton(QStringLiteral("更新节点"), this);
        action_button->setStyleSheet(
            QStringLiteral("background: #2196F3; color: white; font-weight: bold;"));
        connect(action_button, &QPushButton::clicked, this, &CustomNodeCodeDialog::_on_update);
    } else {
        action_button = new QPushButton(QStringLiteral("生成节点"), this);
        action_button->setStyleSheet(
            QStringLiteral("background: #4CAF50; color: white; font-weight: bold;"));
        connect(action_button, &QPushButton::clicked, this, &CustomNodeCodeDialog::_on_generate);
    }
    // Enter in the name field must not press a button: the flows open boxes of their own.
    for (QPushButton* button : {paste_button, clear_button, action_button}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(paste_button, &QPushButton::clicked, this, &CustomNodeCodeDialog::_paste);
    connect(clear_button, &QPushButton::clicked, this, &CustomNodeCodeDialog::_clear);
}

QString CustomNodeCodeDialog::_stripped_code() const {
    return code_edit->toPlainText().trimmed();
}

// Runs only the source checks and shows no box; the error text comes back through error.
std::optional<QString> CustomNodeCodeDialog::validate(QString* error) const {
    return validate_custom_node_code(_stripped_code(), EDITOR_TEXTS, error);
}

void CustomNodeCodeDialog::_paste() {
    const QString text = QApplication::clipboard()->text();
    // An empty clipboard is ignored silently, unlike the AI dialog, which warns.
    if (!text.isEmpty())
        code_edit->insertPlainText(text);
}

void CustomNodeCodeDialog::_clear() {
    code_edit->clear();
    name_edit->clear();
}

// Records the results on the dialog, then registers; used only by the update flow.
void CustomNodeCodeDialog::_register(const NodeFunctionPtr& function, const QString& name,
                                     const QString& category) {
    generated_func = function;
    generated_name = name;
    selected_category_name = category;
    register_custom_node(function, name, category);
}

// The create flow registers inside create_custom_node, so _register is not called here.
void CustomNodeCodeDialog::_on_generate() {
    const auto created =
        create_custom_node(this, _stripped_code(), name_edit->text(), EDITOR_TEXTS);
    if (!created)
        return;
    generated_func = created->function;
    generated_name = created->display_name;
    selected_category_name = created->category;
    Q_EMIT node_created(created->display_name, created->category);
    show_custom_node_created(this, *created);
    accept();
}

void CustomNodeCodeDialog::_on_update() {
    const auto checked =
        check_custom_node(this, _stripped_code(), name_edit->text(), original_name, EDITOR_TEXTS);
    if (!checked)
        return;
    const QString& display_name = checked->display_name;
    const NodeFunctionPtr& function = checked->function;

    QString category;
    // Without an original category the picker opens directly. Otherwise No keeps the original, Yes
    // opens the picker, and Cancel leaves before anything has changed.
    bool pick = original_category.isEmpty();
    if (!pick) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("更改分类"),
            QStringLiteral("当前分类为 '%1'。\n是否更改分类？").arg(original_category),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        pick = answer == QMessageBox::Yes;
        category = original_category;
    }
    if (pick) {
        CategorySelectDialog picker(this);
        // Closing the picker without accepting also leaves with the library untouched.
        if (picker.exec() != QDialog::Accepted)
            return;
        category = picker.selected_category();
    }

    // The old entry is removed only when the name or category changed; otherwise the new function
    // is registered under the same name and category.
    if (display_name != original_name || category != original_category)
        remove_node_from_library(original_name);
    _register(function, display_name, category);
    // Import warnings go to the console here and also into the success box below.
    print_import_warnings(*checked);
    Q_EMIT node_updated(original_name, display_name, category);
    const QString text =
        QStringLiteral("节点 '%1' 已更新为 '%2'！").arg(original_name, display_name);
    if (checked->import_warnings.isEmpty())
        QMessageBox::information(this, QStringLiteral("成功"), text);
    else
        QMessageBox::warning(this, QStringLiteral("成功（有警告）"),
                             text + QStringLiteral("\n\n") +
                                 checked->import_warnings.join(QLatin1Char('\n')));
    accept();
}

} // namespace orvane
