/*
 * Builds one parameter row (number label, name field, type drop-down, note field and remove
 * button) and reads it back as ParameterData. The row number is kept in _row and shown as "N.".
 * The remove button reports that number through removed, so the owner can tell which row to drop.
 */
#include "ui/dialogs/parameter_input_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvane {

const QList<std::pair<QString, QString>> ParameterInputRow::PARAM_TYPES{
    {QStringLiteral("str"), QStringLiteral("字符串 (str)")},
    {QStringLiteral("int"), QStringLiteral("整数 (int)")},
    {QStringLiteral("float"), QStringLiteral("浮点数 (float)")},
    {QStringLiteral("bool"), QStringLiteral("布尔值 (bool)")},
    {QStringLiteral("list"), QStringLiteral("列表 (list)")},
    {QStringLiteral("dict"), QStringLiteral("字典 (dict)")},
    {QStringLiteral("any"), QStringLiteral("任意类型 (any)")},
};

ParameterInputRow::ParameterInputRow(int row, QWidget* parent) : QWidget(parent) {
    const QString field_style =
        QStringLiteral("background-color: #2b2b2b; color: #a9b7c6; padding: 5px; "
                       "border: 1px solid #555; border-radius: 3px;");
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 2, 0, 2);

    number_label = new QLabel(this);
    number_label->setFixedWidth(20);
    number_label->setStyleSheet(QStringLiteral("color: #888;"));
    layout->addWidget(number_label);

    name_edit = new QLineEdit(this);
    name_edit->setPlaceholderText(QStringLiteral("参数名（如：file_path）"));
    name_edit->setStyleSheet(field_style);
    // Stretch factors 2, 1 and 3 for name, type and note split spare width in that ratio; for
    // example, 120 spare pixels give 40, 20 and 60.
    layout->addWidget(name_edit, 2);

    type_combo = new QComboBox(this);
    // Each item shows the label and stores the key as item data, which get_data reads back with
    // currentData, so the prompt receives "int" rather than the label text.
    for (const auto& [key, label] : PARAM_TYPES)
        type_combo->addItem(label, key);
    layout->addWidget(type_combo, 1);

    description_edit = new QLineEdit(this);
    description_edit->setPlaceholderText(QStringLiteral("参数说明（可选）"));
    description_edit->setStyleSheet(field_style);
    layout->addWidget(description_edit, 3);

    remove_button = new QPushButton(QStringLiteral("×"), this);
    remove_button->setFixedSize(28, 28);
    // With auto-default off, the button does not become the dialog's default when focused, so
    // pressing Enter in a field does not remove the row.
    remove_button->setAutoDefault(false);
    remove_button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #dc3545; color: white; "
                       "font-weight: bold; border: none; border-radius: 3px; padding: 0px; }"));
    layout->addWidget(remove_button);
    // The lambda reads _row at click time, not at connect time, so renumbering through set_row
    // changes the number the signal carries.
    connect(remove_button, &QPushButton::clicked, this, [this] { Q_EMIT removed(_row); });

    set_row(row);
}

void ParameterInputRow::set_row(int row) {
    _row = row;
    number_label->setText(QStringLiteral("%1.").arg(row));
}

std::optional<ParameterData> ParameterInputRow::get_data() const {
    const QString name = name_edit->text().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return ParameterData{name, type_combo->currentData().toString(),
                         description_edit->text().trimmed()};
}

} // namespace orvane
