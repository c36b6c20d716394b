#include "ui/dialogs/custom_node_code_dialog.h"

#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "core/nodes/node_source_scanners.h"
#include "ui/dialogs/category_select_dialog.h"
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

QString with_example(const QString& text) {
    return text + QStringLiteral("\n\n标准示例：\n") + NODE_CODE_EXAMPLE;
}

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

std::optional<QString> CustomNodeCodeDialog::validate(QString* error) const {
    const QString code = _stripped_code();
    if (code.isEmpty()) {
        *error = QStringLiteral("代码不能为空！");
        return std::nullopt;
    }
    const NodeSourceReading reading = read_node_function(code);
    if (reading.ok())
        return reading.function->func_name;
    if (reading.syntax_error)
        *error = with_example(QStringLiteral("代码存在语法错误：\n") + reading.error);
    else if (reading.function_count >= 0)
        *error = with_example(
            QStringLiteral("代码中必须定义且仅定义一个顶层函数（def），当前找到 %1 个。")
                .arg(reading.function_count));
    else // no interpreter to read the source with
        *error = with_example(QStringLiteral("代码执行失败：\n") + reading.error);
    return std::nullopt;
}

QString CustomNodeCodeDialog::_display_name(const QString& func_name) const {
    const QString typed = name_edit->text().trimmed();
    return typed.isEmpty() ? func_name : typed;
}

NodeFunctionPtr CustomNodeCodeDialog::_build_function(QString* error) const {
    NodeFunctionBuild build = make_node_function(_stripped_code());
    if (build.failure == NodeSourceFailure::NotCallable) {
        *error = QStringLiteral("定义的对象不是可调用函数。");
        return nullptr;
    }
    if (!build.ok()) {
        *error = with_example(QStringLiteral("代码执行失败：\n") + build.error);
        return nullptr;
    }
    build.function->is_custom = true;
    return build.function;
}

void CustomNodeCodeDialog::_paste() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        code_edit->insertPlainText(text);
}

void CustomNodeCodeDialog::_clear() {
    code_edit->clear();
    name_edit->clear();
}

void CustomNodeCodeDialog::_error(const QString& title, const QString& text) {
    QMessageBox::critical(this, title, text);
}

void CustomNodeCodeDialog::_register(const NodeFunctionPtr& function, const QString& name,
                                     const QString& category) {
    generated_func = function;
    generated_name = name;
    selected_category_name = category;
    function->name = name;
    function->category = category;
    add_node_to_library(name, function, category);
}

std::optional<std::pair<QString, NodeFunctionPtr>>
CustomNodeCodeDialog::_checked_node(const QString& own_name) {
    QString error;
    const std::optional<QString> func_name = validate(&error);
    if (!func_name) {
        _error(QStringLiteral("错误"), error);
        return std::nullopt;
    }
    const QString display_name = _display_name(*func_name);
    if (display_name != own_name && node_catalogue().LOCAL_NODE_LIBRARY.contains(display_name)) {
        _error(QStringLiteral("命名冲突"),
               QStringLiteral("节点名 '%1' 已存在，请修改节点名称。").arg(display_name));
        return std::nullopt;
    }
    const NodeFunctionPtr function = _build_function(&error);
    if (!function) {
        _error(QStringLiteral("错误"), error);
        return std::nullopt;
    }
    return std::make_pair(display_name, function);
}

void CustomNodeCodeDialog::_on_generate() {
    const auto checked = _checked_node(QString());
    if (!checked)
        return;
    const auto& [display_name, function] = *checked;
    CategorySelectDialog picker(this);
    if (picker.exec() != QDialog::Accepted)
        return;
    const QString category = picker.selected_category();
    _register(function, display_name, category);
    Q_EMIT node_created(display_name, category);
    QMessageBox::information(
        this, QStringLiteral("成功"),
        QStringLiteral("节点 '%1' 已生成到分类 '%2'！").arg(display_name, category));
    accept();
}

void CustomNodeCodeDialog::_on_update() {
    const auto checked = _checked_node(original_name);
    if (!checked)
        return;
    const auto& [display_name, function] = *checked;

    QString category;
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
        if (picker.exec() != QDialog::Accepted)
            return;
        category = picker.selected_category();
    }

    if (display_name != original_name || category != original_category)
        remove_node_from_library(original_name);
    _register(function, display_name, category);
    Q_EMIT node_updated(original_name, display_name, category);
    QMessageBox::information(
        this, QStringLiteral("成功"),
        QStringLiteral("节点 '%1' 已更新为 '%2'！").arg(original_name, display_name));
    accept();
}

} // namespace orvane
