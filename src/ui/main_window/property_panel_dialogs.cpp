// The helper dialogs behind the buttons beside the path of "数据提取" and the pattern of
// "正则提取": each opens with the stored value and stores what it hands back.

#include "ui/main_window/property_panel.h"

#include "core/graphics/simple_node_item.h"
#include "core/nodes/python_literal.h"
#include "ui/dialogs/path_selector_dialog.h"
#include "ui/dialogs/regex_generator_dialog.h"
#include "utils/printing.h"

#include <QLineEdit>
#include <QPushButton>

namespace orvane {

namespace {

// Node names and parameter keys that pick the two helper dialogs. Both the node name and the
// parameter must match, so any other parameter of these nodes gets an ordinary field.
const QString PATH_NODE_NAME = QStringLiteral("数据提取");
const QString PATH_PARAM = QStringLiteral("path");
const QString REGEX_NODE_NAME = QStringLiteral("正则提取");
const QString REGEX_PARAM = QStringLiteral("pattern");

// The stored value as the dialogs take it: its plain text form, empty when none is stored.
QString stored_text(const SimpleNodeItem* node, const QString& param_name) {
    // A non-object param_values, a missing key or a null value all open the dialog blank. Any
    // other value, a number included, is passed in its display form.
    const std::string key = param_name.toStdString();
    if (!node->param_values.is_object() || !node->param_values.contains(key) ||
        node->param_values.at(key).is_null())
        return QString();
    return to_python_display(node->param_values.at(key));
}

} // namespace

bool PropertyPanel::_has_helper_dialog(const QString& node_name, const QString& param_name) {
    return (node_name == PATH_NODE_NAME && param_name == PATH_PARAM) ||
           (node_name == REGEX_NODE_NAME && param_name == REGEX_PARAM);
}

QPushButton* PropertyPanel::_helper_dialog_button(SimpleNodeItem* node, const QString& param_name,
                                                  QLineEdit* field, QWidget* row) {
    // Any other node and parameter pair gets no button and a null result.
    if (!_has_helper_dialog(node->name, param_name))
        return nullptr;
    // Once the pair has matched, a node that is not the path node is the regex node, so this flag
    // picks between the two looks and handlers.
    const bool path = node->name == PATH_NODE_NAME;
    field->setPlaceholderText(path ? QStringLiteral("点击右侧按钮选择路径...")
                                   : QStringLiteral("点击右侧按钮生成正则表达式..."));
    auto* button = new QPushButton(path ? QStringLiteral("🔍") : QStringLiteral("🪄"), row);
    button->setFixedWidth(30);
    button->setToolTip(path ? QStringLiteral("打开路径选择器")
                            : QStringLiteral("打开正则表达式生成器"));
    button->setStyleSheet(path ? QStringLiteral("background: #2196F3; color: white;")
                               : QStringLiteral("background: #9C27B0; color: white;"));
    // The handler captures the item pointer and id, not the node. Both dialog openers check again
    // through _live_node, so a button that outlives its node does nothing.
    QGraphicsItem* item = node;
    const qint64 node_id = node->node_id;
    connect(button, &QPushButton::clicked, this, [this, item, node_id, path] {
        if (path)
            _open_path_selector(item, node_id);
        else
            _open_regex_generator(item, node_id);
    });
    return button;
}

void PropertyPanel::_open_path_selector(QGraphicsItem* item, qint64 node_id) {
    SimpleNodeItem* node = _live_node(item, node_id);
    if (!node)
        return;
    PathSelectorDialog dialog(this, stored_text(node, PATH_PARAM));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The result is read before the node is looked up again. The dialog is a local object and is
    // still alive here.
    const QString selected_path = dialog.get_selected_path();
    // The dialog ran an event loop: look the node up again.
    node = _live_node(item, node_id);
    // Cancelling, an empty selection or a node deleted while the dialog was open leaves the
    // parameter unchanged; an empty result can never clear it.
    if (!accepted || selected_path.isEmpty() || !node)
        return;
    // The write goes through _store_param, which records the edit. The rows are then rebuilt so
    // the field shows the new value.
    _store_param(item, node_id, PATH_PARAM, selected_path.toStdString());
    _setup_param_inputs(node);
    print(QStringLiteral("数据提取路径已设置为: ") + selected_path);
}

void PropertyPanel::_open_regex_generator(QGraphicsItem* item, qint64 node_id) {
    SimpleNodeItem* node = _live_node(item, node_id);
    if (!node)
        return;
    RegexGeneratorDialog dialog(this, stored_text(node, REGEX_PARAM));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const QString selected_pattern = dialog.get_selected_regex();
    // The node is looked up again for the same reason as in _open_path_selector.
    node = _live_node(item, node_id);
    if (!accepted || selected_pattern.isEmpty() || !node)
        return;
    _store_param(item, node_id, REGEX_PARAM, selected_pattern.toStdString());
    _setup_param_inputs(node);
    print(QStringLiteral("正则表达式已设置为：") + selected_pattern);
}

} // namespace orvane
