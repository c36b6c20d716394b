/*
 * Fills the right dock's panel from whatever was picked last, in one of three modes held in
 * property_panel_mode. Scene selection changes arrive in on_selection_changed, which dispatches by
 * graphics item type to the function node, loop or multithread views. A click in the node tree
 * arrives in _on_library_node_clicked, which first clears the scene selection and then shows a
 * read-only catalogue summary. Each view removes the previous parameter widgets and fills the
 * documentation, source, error and preview areas. The shown canvas item is remembered with its
 * node id, and later callbacks reach it only through _live_item, which checks that both still
 * match on this scene.
 */
#include "ui/main_window/property_panel.h"

#include "core/graphics/canvas_node.h"
#include "core/graphics/graphics_types.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/model/model_snapshot.h"
#include "core/nodes/builtin_nodes.h"
#include "core/nodes/node_library.h"
#include "core/nodes/python_literal.h"
#include "ui/main_window/property_panel_texts.h"
#include "ui/widgets/draggable_node_tree.h"
#include "ui/widgets/preview_view.h"

#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvane {

PropertyPanel::PropertyPanel(QGraphicsScene* scene, DraggableNodeTree* node_tree, QWidget* parent)
    : QWidget(parent), _scene(scene), _node_tree(node_tree) {
    auto* layout = new QVBoxLayout(this);

    param_title_label = new QLabel(QStringLiteral("📥 参数输入:"), this);
    layout->addWidget(param_title_label);

    param_area = new QWidget(this);
    param_layout = new QVBoxLayout(param_area);
    param_layout->setContentsMargins(0, 0, 0, 0);
    param_layout->setSpacing(5);
    layout->addWidget(param_area);

    error_label = new QLabel(QStringLiteral("❌ 执行错误:"), this);
    error_label->setStyleSheet(QStringLiteral("color: #FF5555; font-weight: bold;"));
    layout->addWidget(error_label);
    error_text = new QTextEdit(this);
    error_text->setReadOnly(true);
    error_text->setMaximumHeight(100);
    error_text->setStyleSheet(
        QStringLiteral("background-color: #2a1a1a; color: #FF5555; border: 1px solid #FF5555;"));
    layout->addWidget(error_text);
    // Errors start hidden; only a function node that carries a message shows them again.
    _set_error_views_visible(false);

    preview_title_label = new QLabel(QStringLiteral("🖼 预览:"), this);
    layout->addWidget(preview_title_label);
    preview_view = new PreviewView(this);
    // The stretch factor lets the preview claim spare height ahead of the zero-stretch widgets
    // around it.
    layout->addWidget(preview_view, 2);
    _show_previews(nullptr);

    doc_label = new QLabel(QStringLiteral("📄 节点文档注释:"), this);
    layout->addWidget(doc_label);
    doc_view = new QTextEdit(this);
    doc_view->setReadOnly(true);
    layout->addWidget(doc_view);

    source_label = new QLabel(QStringLiteral("💻 节点源代码:"), this);
    layout->addWidget(source_label);
    source_view = new QTextEdit(this);
    source_view->setObjectName(QStringLiteral("code_editor"));
    source_view->setReadOnly(true);
    layout->addWidget(source_view);

    layout->addStretch();
}

void PropertyPanel::on_selection_changed() {
    // A panel built without a scene, or whose scene was destroyed (the QPointer is then null),
    // sees an empty selection.
    const QList<QGraphicsItem*> selected =
        _scene ? _scene->selectedItems() : QList<QGraphicsItem*>();
    // With nothing selected, the panel clears only if it was showing something. In LIBRARY_NODE
    // mode the tree's highlighted entry is dropped too, so the tree and the empty panel agree.
    if (selected.isEmpty()) {
        if (property_panel_mode == PropertyPanelMode::CANVAS_NODE) {
            _clear_property_panel();
        } else if (property_panel_mode == PropertyPanelMode::LIBRARY_NODE) {
            if (_node_tree)
                _node_tree->clearSelection();
            _clear_property_panel();
        }
        return;
    }
    // When several items are selected, only the first in the scene's list is shown.
    QGraphicsItem* item = selected.first();
    if (property_panel_mode == PropertyPanelMode::LIBRARY_NODE && _node_tree)
        _node_tree->clearSelection();
    // Any selected item switches the panel to canvas mode, even a group or wire whose case below
    // leaves the previous editors in place.
    property_panel_mode = PropertyPanelMode::CANVAS_NODE;
    current_library_node_name = QString();

    switch (item->type()) {
    case graphics_type::MULTITHREAD_NODE:
        _show_multithread_editors(item);
        _show_container_previews(item);
        break;
    case graphics_type::LOOP_NODE:
        _show_loop_editors(item);
        _show_container_previews(item);
        break;
    case graphics_type::SIMPLE_NODE:
        _show_function_node(qgraphicsitem_cast<SimpleNodeItem*>(item));
        break;
    default:
        // A group or a wire: the last node's editors stay.
        _set_error_views_visible(false);
        break;
    }
}

void PropertyPanel::_show_function_node(SimpleNodeItem* node) {
    const NodeFunction* function = node->func.get();
    const QString docstring = function ? function->docstring : QString();
    const QString source = function ? function->source : QString();
    // A missing function and empty text both fall back to the placeholder messages.
    doc_view->setPlainText(docstring.isEmpty() ? QStringLiteral("该节点无注释。") : docstring);
    source_view->setPlainText(source.isEmpty() ? QStringLiteral("无法获取源代码。") : source);
    const QString error = node->get_error_message();
    // An empty message leaves the old text in error_text, but the views are hidden, so that text
    // is not seen.
    if (!error.isEmpty())
        error_text->setPlainText(error);
    _set_error_views_visible(!error.isEmpty());
    _show_previews(node);
    // Comes last; according to the header it also makes the node the current item that
    // refresh_previews uses.
    _setup_param_inputs(node);
}

void PropertyPanel::_show_preview_list(const NodePreviews& previews, const QString& name) {
    const bool shown = !previews.isEmpty();
    preview_title_label->setVisible(shown);
    preview_view->setVisible(shown);
    // Built again only when they changed: a table's sorting and an image's zoom stay.
    const NodePreviews& current = preview_view->previews();
    // Previews count as unchanged only when each entry shares the very same data buffer and has an
    // equal note, so equal content in a new buffer still forces a rebuild. For example, two
    // previews whose data pointers and notes both match leave the view as it is, while a count of
    // 2 against 3 rebuilds at once.
    bool same = current.size() == previews.size();
    for (int i = 0; same && i < previews.size(); ++i)
        same = previews[i].data.constData() == current[i].data.constData() &&
               previews[i].note == current[i].note;
    if (!same)
        preview_view->set_previews(previews, name);
}

void PropertyPanel::_show_previews(const SimpleNodeItem* node) {
    _show_preview_list(node ? node->previews : NodePreviews(), node ? node->name : QString());
}

void PropertyPanel::_show_container_previews(QGraphicsItem* item) {
    // The settings' table-cell limit is read on every call, so a changed setting applies at the
    // next refresh.
    const qint64 cells = preview_limits_from_settings().table_cells;
    if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item))
        _show_preview_list(collected_results_previews(loop->loop_results(), cells),
                           loop->loop_name());
    else if (auto* threads = qgraphicsitem_cast<MultithreadNodeItem*>(item))
        _show_preview_list(collected_results_previews(threads->get_aggregated_result(), cells),
                           threads->node_name());
    else
        _show_previews(nullptr);
}

void PropertyPanel::refresh_previews() {
    // Library summaries and the empty panel have no run results to refresh.
    if (property_panel_mode != PropertyPanelMode::CANVAS_NODE)
        return;
    // The remembered item is reached only through the liveness check; if its node was deleted,
    // nothing is redrawn.
    QGraphicsItem* item = _live_current_node_item();
    if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item))
        _show_previews(node);
    else if (item)
        _show_container_previews(item);
}

void PropertyPanel::_clear_property_panel() {
    _show_previews(nullptr);
    doc_view->clear();
    source_view->clear();
    _remove_param_widgets();
    _set_error_views_visible(false);
    property_panel_mode = PropertyPanelMode::EMPTY;
    current_library_node_name = QString();
}

void PropertyPanel::_on_library_node_clicked(const QString& name) {
    // Runs the selection handler, which clears the panel when a canvas node was shown.
    if (_scene)
        _scene->clearSelection();
    // The mode is set only after the selection is cleared. Had it already been LIBRARY_NODE, the
    // selection handler would also clear the tree's selection and drop the entry just clicked.
    property_panel_mode = PropertyPanelMode::LIBRARY_NODE;
    current_library_node_name = name;

    // The built-in containers have no catalogue function, so their text comes from the panel's own
    // documentation and source strings.
    if (name == RANGE_LOOP_NAME || name == LIST_LOOP_NAME) {
        _show_container_entry(name == RANGE_LOOP_NAME ? range_loop_documentation(false)
                                                      : list_loop_documentation(false),
                              LOOP_SOURCE_TEXT);
        return;
    }
    if (name == MULTITHREAD_NAME) {
        _show_container_entry(multithread_documentation(), MULTITHREAD_SOURCE_TEXT);
        return;
    }
    const NodeFunctionPtr* function = node_catalogue().LOCAL_NODE_LIBRARY.find(name);
    // An unknown name, or an entry that holds no function, empties the panel. That also resets the
    // mode set above to EMPTY.
    if (!function || !*function) {
        _clear_property_panel();
        return;
    }
    _show_library_summary(**function);
}

void PropertyPanel::_show_container_entry(const QString& documentation, const QString& source) {
    doc_view->setPlainText(documentation);
    source_view->setPlainText(source);
    _remove_param_widgets();
    _set_error_views_visible(false);
    _show_previews(nullptr);
}

void PropertyPanel::_show_library_summary(const NodeFunction& function) {
    doc_view->setPlainText(function.docstring.isEmpty() ? QStringLiteral("该节点无注释。")
                                                        : function.docstring);
    source_view->setPlainText(function.source.isEmpty() ? QStringLiteral("无法获取源代码。")
                                                        : function.source);
    _set_error_views_visible(false);
    _show_previews(nullptr);
    _remove_param_widgets();
    // A function without parameters gets a single italic note instead of rows.
    if (function.parameters.isEmpty()) {
        _add_no_params_label();
        return;
    }
    for (const NodeParameter& parameter : function.parameters) {
        auto* row = new QWidget(param_area);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        // Each row reads as the name, the type in angle brackets and, when there is one, the
        // default as Python text, in the form "name: <type> = default".
        auto* name_label = new QLabel(parameter.name + QLatin1Char(':'), row);
        name_label->setFixedWidth(80);
        row_layout->addWidget(name_label);
        auto* type_label = new QLabel(
            QLatin1Char('<') + annotation_type_name(parameter.annotation) + QLatin1Char('>'), row);
        // Plain text format keeps the angle brackets from being read as rich-text markup.
        type_label->setTextFormat(Qt::PlainText);
        type_label->setStyleSheet(QStringLiteral("color: #2196F3; font-style: italic;"));
        row_layout->addWidget(type_label);
        if (parameter.has_default) {
            auto* default_label =
                new QLabel(QStringLiteral("= ") + to_python_display(parameter.default_value), row);
            default_label->setTextFormat(Qt::PlainText);
            default_label->setStyleSheet(QStringLiteral("color: #4CAF50;"));
            row_layout->addWidget(default_label);
        }
        row_layout->addStretch();
        param_layout->addWidget(row);
    }
    param_layout->addStretch();
}

void PropertyPanel::_add_no_params_label() {
    auto* label = new QLabel(QStringLiteral("该节点无输入参数"), param_area);
    label->setStyleSheet(QStringLiteral("color: #888; font-style: italic;"));
    param_layout->addWidget(label);
}

void PropertyPanel::_remove_param_widgets() {
    // The editor map and the loop preview label are emptied first, so no accessor hands out a
    // widget that is about to be deleted.
    _param_editors.clear();
    _preview_label = nullptr;
    // takeAt(0) returns null once the layout is empty. Stretch items have no widget and are only
    // deleted.
    while (QLayoutItem* entry = param_layout->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            // Detached at once so that the area holds only the new editors; deleted later
            // because the widget may be the one whose signal led here (a picker button).
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete entry;
    }
}

void PropertyPanel::_set_error_views_visible(bool visible) {
    error_label->setVisible(visible);
    error_text->setVisible(visible);
}

void PropertyPanel::_set_current_node_item(QGraphicsItem* item) {
    current_node_item = item;
    const CanvasNode* node = as_canvas_node(item);
    // The id is what _live_item later looks up, so the remembered pointer is never trusted on its
    // own; items that are not canvas nodes get id -1.
    _current_node_id = node ? node->node_id : -1;
}

QGraphicsItem* PropertyPanel::_live_item(QGraphicsItem* item, qint64 node_id) const {
    // The item may be gone and its address reused by a newer item: the node is looked up by
    // its identity, and the pointer is only compared, never followed, until that matched.
    CanvasNode* node = CanvasNode::find(node_id);
    // All checks must pass: the node still exists, it still owns this very item, and the item
    // stands on this panel's scene, which is null if the scene was destroyed.
    if (!node || !item || !_scene || node->graphics_item() != item || item->scene() != _scene)
        return nullptr;
    return item;
}

QGraphicsItem* PropertyPanel::_live_current_node_item() const {
    return _live_item(current_node_item, _current_node_id);
}

} // namespace orvane
