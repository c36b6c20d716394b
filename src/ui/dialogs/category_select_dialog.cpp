/*
 * Builds a small dialog that picks a category: the combo lists get_all_categories in order, then
 * NEW_CATEGORY_ENTRY last. The line edit is visible only while that entry is current. The generate
 * button accepts only when selected_category is non-empty, so the caller can read it after exec
 * returns Accepted.
 */
#include "ui/dialogs/category_select_dialog.h"

#include "core/nodes/node_library.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

CategorySelectDialog::CategorySelectDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("选择节点保存分类"));
    resize(350, 180);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("选择分类（或新建）："), this));

    category_combo = new QComboBox(this);
    category_combo->addItems(get_all_categories());
    category_combo->addItem(NEW_CATEGORY_ENTRY);
    // Index 0 is the first existing category; with no categories it is the new-category entry, and
    // the name field is then shown.
    category_combo->setCurrentIndex(0);
    layout->addWidget(category_combo);

    new_category_edit = new QLineEdit(this);
    new_category_edit->setPlaceholderText(QStringLiteral("输入新分类名称..."));
    layout->addWidget(new_category_edit);

    auto* buttons = new QHBoxLayout();
    generate_button = new QPushButton(QStringLiteral("生成"), this);
    generate_button->setStyleSheet(
        QStringLiteral("background: #4CAF50; color: white; font-weight: bold;"));
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(generate_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(category_combo, &QComboBox::currentIndexChanged, this,
            &CategorySelectDialog::_on_current_changed);
    connect(generate_button, &QPushButton::clicked, this, &CategorySelectDialog::_on_generate);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // Called once by hand, because setCurrentIndex came before the connect and emitted no signal
    // that reached this slot.
    _on_current_changed();
}

QString CategorySelectDialog::selected_category() const {
    if (category_combo->currentText() == NEW_CATEGORY_ENTRY)
        return new_category_edit->text().trimmed();
    return category_combo->currentText();
}

void CategorySelectDialog::_on_current_changed() {
    new_category_edit->setVisible(category_combo->currentText() == NEW_CATEGORY_ENTRY);
}

// Refuses the new-category entry with a blank or space-only name, which selected_category trims to
// empty.
void CategorySelectDialog::_on_generate() {
    if (selected_category().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请选择或输入一个分类名称。"));
        return;
    }
    accept();
}

} // namespace orvane
