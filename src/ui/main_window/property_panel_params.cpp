// The parameter editors of a function node: one row per parameter, the editor chosen by the
// node's name and the parameter's annotation, every change written into the node at once.

#include "ui/main_window/property_panel.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/container_values.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "ui/main_window/property_panel_texts.h"
#include "ui/main_window/wide_spin_box.h"
#include "utils/printing.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

namespace orvane {

namespace {

const QString FILE_PICKER_NAME = QStringLiteral("文件选择器");
const QString PARAM_EDIT_TEXT = QStringLiteral("修改参数");
const QString FOLDER_PICKER_NAME = QStringLiteral("文件夹选择器");
const QString DEFAULT_FILE_FILTER = QStringLiteral("全部文件 (*)");

// The float editor's range is ±999999.99. A stored value outside it is clamped by QDoubleSpinBox
// when set, and the clamped value is not stored until the user edits.
constexpr double FLOAT_EDITOR_LIMIT = 999999.99;

// The stored value of a parameter; a missing entry reads as null, which counts as none.
ParamValue stored_value(const SimpleNodeItem* node, const QString& param_name) {
    // A non-object param_values or a missing key gives a null ParamValue, the same as a stored
    // null.
    const std::string key = param_name.toStdString();
    if (!node->param_values.is_object() || !node->param_values.contains(key))
        return nullptr;
    return node->param_values.at(key);
}

// Null becomes empty text so the field shows its placeholder instead of a literal.
QString plain_text_or_empty(const ParamValue& value) {
    return value.is_null() ? QString() : to_python_display(value);
}

// A single-line field for a parameter value. Values have no length limit, so the field has none
// either: Qt's default of 32,767 characters would cut a pasted value without a word.
QLineEdit* value_field(const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setText(text);
    return field;
}

QPushButton* picker_button(QWidget* parent, const QString& tooltip) {
    auto* button = new QPushButton(QStringLiteral("📁 选取"), parent);
    button->setFixedWidth(60);
    button->setToolTip(tooltip);
    button->setObjectName(QStringLiteral("btn_primary_small"));
    return button;
}

} // namespace

// Every rebuild starts from scratch: old editors are removed and the current node is set, even
// when it is null. The empty check comes before the folder check, so a folder picker with no
// parameter types shows the no-parameters label.
void PropertyPanel::_setup_param_inputs(SimpleNodeItem* node) {
    _remove_param_widgets();
    _set_current_node_item(node);
    if (!node)
        return;
    if (node->param_types.isEmpty()) {
        _add_no_params_label();
        return;
    }
    if (node->name == FOLDER_PICKER_NAME) {
        _add_folder_row(node);
        return;
    }
    // Rows follow the order of param_types, and _add_editor picks each editor.
    for (const auto& [param_name, annotation] : node->param_types)
        _add_editor(node, param_name, annotation);
}

// Rows go into param_layout. The fixed 80-pixel label keeps the editors of all rows aligned.
QWidget* PropertyPanel::_add_param_row(const QString& param_name) {
    auto* row = new QWidget(param_area);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(param_name + QLatin1Char(':'), row);
    label->setFixedWidth(80);
    row_layout->addWidget(label);
    param_layout->addWidget(row);
    return row;
}

void PropertyPanel::_add_folder_row(SimpleNodeItem* node) {
    QWidget* row = _add_param_row(QStringLiteral("文件夹路径"));
    // The cast relies on _add_param_row always giving the row a QHBoxLayout.
    auto* row_layout = static_cast<QHBoxLayout*>(row->layout());

    auto* path_label = new QLabel(row);
    path_label->setObjectName(QStringLiteral("folder_path_label"));
    path_label->setWordWrap(true);
    // Plain text format shows the folder path literally, even if it contains characters that look
    // like markup.
    path_label->setTextFormat(Qt::PlainText);
    const QString style =
        QStringLiteral("padding: 5px; background: rgba(128, 128, 128, 0.1); border-radius: 3px;");
    // The folder row reads folder_path directly; param_types is not consulted for it.
    const QString folder = plain_text_or_empty(stored_value(node, QStringLiteral("folder_path")));
    if (folder.isEmpty()) {
        path_label->setText(QStringLiteral("点击右侧按钮选择文件夹..."));
        path_label->setStyleSheet(style + QStringLiteral(" color: gray; font-style: italic;"));
    } else {
        path_label->setText(folder);
        path_label->setToolTip(folder);
        path_label->setStyleSheet(style);
    }
    row_layout->addWidget(path_label, 1);

    QPushButton* button = picker_button(row, QStringLiteral("打开文件夹选择对话框"));
    row_layout->addWidget(button);
    const qint64 node_id = node->node_id;
    // The raw node pointer is only used as the item to look up; _open_folder_picker checks it
    // against node_id before use.
    connect(button, &QPushButton::clicked, this,
            [this, node, node_id] { _open_folder_picker(node, node_id); });
    // The folder entry is registered as a label, since no editor writes folder_path; only the
    // picker does.
    _param_editors.insert(QStringLiteral("folder_path"), path_label);
}

void PropertyPanel::_add_editor(SimpleNodeItem* node, const QString& param_name,
                                const QString& annotation) {
    QWidget* row = _add_param_row(param_name);
    auto* row_layout = static_cast<QHBoxLayout*>(row->layout());
    // The stored value is read once, when the row is built.
    const ParamValue current = stored_value(node, param_name);
    const qint64 node_id = node->node_id;
    QGraphicsItem* item = node;
    // Every editor writes through _store_param by item and id, so a change arriving after the node
    // is gone is dropped.
    auto store = [this, item, node_id, param_name](const ParamValue& value) {
        _store_param(item, node_id, param_name, value);
    };
    QWidget* editor = nullptr;

    // Branch order matters. The helper-dialog and file-filter cases come before any annotation
    // check, so those parameters always get a text field whatever their annotation.
    if (_has_helper_dialog(node->name, param_name)) {
        QLineEdit* field = value_field(plain_text_or_empty(current), row);
        connect(field, &QLineEdit::textChanged, this,
                [store](const QString& text) { store(text.toStdString()); });
        row_layout->addWidget(field);
        row_layout->addWidget(_helper_dialog_button(node, param_name, field, row));
        editor = field;
    } else if (node->name == FILE_PICKER_NAME && param_name == QStringLiteral("file_filter")) {
        QLineEdit* field = value_field(plain_text_or_empty(current), row);
        // An empty filter is not stored as the default. _open_file_picker substitutes
        // DEFAULT_FILE_FILTER when it reads an empty filter.
        field->setPlaceholderText(DEFAULT_FILE_FILTER);
        connect(field, &QLineEdit::textChanged, this,
                [store](const QString& text) { store(text.toStdString()); });
        row_layout->addWidget(field);
        QPushButton* button = picker_button(row, QStringLiteral("打开文件选择对话框"));
        connect(button, &QPushButton::clicked, this,
                [this, item, node_id] { _open_file_picker(item, node_id); });
        row_layout->addWidget(button);
        editor = field;
    } else if (annotation == QStringLiteral("bool")) {
        auto* box = new QCheckBox(row);
        // The start state is set before the connect, so building the box stores nothing. A stored
        // "0" string is non-empty and shows checked, while a stored 0 shows unchecked.
        box->setChecked(python_truth(current));
        connect(box, &QCheckBox::toggled, this, [store](bool checked) { store(checked); });
        row_layout->addWidget(box);
        editor = box;
    } else if (annotation == QStringLiteral("int")) {
        // Python integers have no size limit, and neither has this editor: a value is kept
        // digit for digit, never cut to a range. A value that names no integer (text from a
        // graph file) starts the editor at its integer reading and stays stored until the
        // user edits it: setting the start value stores nothing.
        auto* spin = new IntegerSpinBox(row);
        // For example, a stored 3.9 starts the editor at "3", and text of any length made only of
        // digits starts it at that number.
        spin->setDecimal(editor_int_decimal(current));
        connect(spin, &IntegerSpinBox::decimalChanged, this, [store](const QString& decimal) {
            // decimalChanged carries normalised digits; when integer_from_decimal gives no value,
            // nothing is stored.
            if (const std::optional<Json> value = integer_from_decimal(decimal.toStdString()))
                store(*value);
        });
        row_layout->addWidget(spin);
        editor = spin;
    } else if (annotation == QStringLiteral("float")) {
        auto* spin = new QDoubleSpinBox(row);
        spin->setDecimals(4);
        spin->setRange(-FLOAT_EDITOR_LIMIT, FLOAT_EDITOR_LIMIT);
        // Setting the value before the connect keeps the start value from being stored. A stored
        // value that is not numeric starts the editor at 0.
        spin->setValue(editor_float_value(current));
        connect(spin, &QDoubleSpinBox::valueChanged, this, [store](double value) { store(value); });
        row_layout->addWidget(spin);
        editor = spin;
    } else if (annotation == QStringLiteral("list") || annotation == QStringLiteral("dict")) {
        const bool map = annotation == QStringLiteral("dict");
        const QString empty_text = map ? QStringLiteral("{}") : QStringLiteral("[]");
        // A null value shows "{}" or "[]"; anything else is shown as JSON text.
        QLineEdit* field = value_field(current.is_null() ? empty_text : json_text(current), row);
        field->setPlaceholderText(
            map ? QStringLiteral("输入 JSON 格式，如: {\"key\": \"value\"} 或 {}")
                : QStringLiteral("输入 JSON 格式，如: [1, 2, 3] 或 []"));
        connect(field, &QLineEdit::textChanged, this,
                [this, item, node_id, param_name, map](const QString& text) {
                    // List and dict text goes through _apply_json_rule instead of store, because
                    // it may keep unfinished text or ignore the wrong kind of JSON.
                    _apply_json_rule(item, node_id, param_name, text, map);
                });
        row_layout->addWidget(field);
        editor = field;
    } else {
        QLineEdit* field = value_field(plain_text_or_empty(current), row);
        field->setPlaceholderText(QStringLiteral("输入值..."));
        connect(field, &QLineEdit::textChanged, this,
                [store](const QString& text) { store(text.toStdString()); });
        row_layout->addWidget(field);
        editor = field;
    }
    // Each row registers one widget under its parameter name; a helper-dialog row registers its
    // text field, not the button.
    _param_editors.insert(param_name, editor);
}

SimpleNodeItem* PropertyPanel::_live_node(QGraphicsItem* item, qint64 node_id) const {
    // A row may outlive its node (a group was selected after it, then the group and its
    // members were deleted, or an undo took the node away).
    return qgraphicsitem_cast<SimpleNodeItem*>(_live_item(item, node_id));
}

void PropertyPanel::_store_param(QGraphicsItem* item, qint64 node_id, const QString& param_name,
                                 const ParamValue& value) {
    SimpleNodeItem* node = _live_node(item, node_id);
    if (!node)
        return;
    // The state is taken before the write, so record_node_edit receives both the old state and the
    // changed node.
    const ParamValue before = node_state(node);
    node->param_values[param_name.toStdString()] = value;
    record_node_edit(node, before, param_name, PARAM_EDIT_TEXT);
    print(QStringLiteral("节点 '%1' 的参数 '%2' 设置为: %3")
              .arg(node->name, param_name, to_python_display(value)));
}

void PropertyPanel::_apply_json_rule(QGraphicsItem* item, qint64 node_id, const QString& param_name,
                                     const QString& text, bool map) {
    SimpleNodeItem* node = _live_node(item, node_id);
    if (!node)
        return;
    // Every way out of the rule below records what it changed.
    struct Recorder {
        SimpleNodeItem* node;
        const QString& param_name;
        ParamValue before;
        ~Recorder() { record_node_edit(node, before, param_name, PARAM_EDIT_TEXT); }
    } recorder{node, param_name, node_state(node)};
    const std::string key = param_name.toStdString();
    // Empty or whitespace text stores an empty map or list, so clearing a dict field stores {}.
    if (text.trimmed().isEmpty()) {
        node->param_values[key] = map ? ParamValue::object() : ParamValue::array();
        return;
    }
    const std::optional<ParamValue> parsed = parse_json_text(text);
    if (!parsed) {
        // Kept as text while the user is still typing; it becomes a value once it parses.
        node->param_values[key] = text.toStdString();
        print(QStringLiteral("节点 '%1' 的参数 '%2' 输入中: %3").arg(shown_name(node->name), param_name, text));
        return;
    }
    // Valid JSON of the wrong kind, such as "[1]" in a dict field, is only warned about. The
    // earlier stored value stays, which may be unfinished text from a previous keystroke.
    if (map ? !parsed->is_object() : !parsed->is_array()) {
        print(map ? QStringLiteral("警告: 参数 '%1' 的值不是有效的字典格式").arg(param_name)
                  : QStringLiteral("警告: 参数 '%1' 的值不是有效的列表格式").arg(param_name));
        return;
    }
    node->param_values[key] = *parsed;
    print((map ? QStringLiteral("节点 '%1' 的参数 '%2' 设置为字典: %3")
               : QStringLiteral("节点 '%1' 的参数 '%2' 设置为列表: %3"))
              .arg(node->name, param_name, to_python_display(*parsed)));
}

void PropertyPanel::_open_file_picker(QGraphicsItem* item, qint64 node_id) {
    SimpleNodeItem* node = _live_node(item, node_id);
    if (!node)
        return;
    // The dialog's filter comes from the node's file_filter parameter; when that is empty, the
    // default filter is used.
    QString filter = plain_text_or_empty(stored_value(node, QStringLiteral("file_filter")));
    if (filter.isEmpty())
        filter = DEFAULT_FILE_FILTER;
    const QString file_path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择文件"), QString(), filter);
    // The dialog ran an event loop: look the node up again.
    node = _live_node(item, node_id);
    if (file_path.isEmpty() || !node)
        return;
    const ParamValue before = node_state(node);
    // The chosen path goes to selected_file_path, not to the filter parameter. The edit is
    // recorded, and then the rows are rebuilt.
    node->param_values["selected_file_path"] = file_path.toStdString();
    record_node_edit(node, before, QStringLiteral("selected_file_path"), PARAM_EDIT_TEXT);
    _setup_param_inputs(node);
    print(QStringLiteral("文件选择器已选择: ") + file_path);
}

void PropertyPanel::_open_folder_picker(QGraphicsItem* item, qint64 node_id) {
    // Only liveness is checked here; the node pointer is not kept, because the dialog's event loop
    // may delete the node.
    if (!_live_node(item, node_id))
        return;
    const QString folder_path = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择文件夹"), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    SimpleNodeItem* node = _live_node(item, node_id);
    if (folder_path.isEmpty() || !node)
        return;
    const ParamValue before = node_state(node);
    node->param_values["folder_path"] = folder_path.toStdString();
    record_node_edit(node, before, QStringLiteral("folder_path"), PARAM_EDIT_TEXT);
    // Rebuilding the rows makes the folder label show the new path.
    _setup_param_inputs(node);
    print(QStringLiteral("文件夹选择器已选择: ") + folder_path);
}

} // namespace orvane
