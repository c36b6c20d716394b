#pragma once

#include "core/engine/node_preview.h"
#include "core/nodes/node_function.h"
#include "core/nodes/param_value.h"

#include <QGraphicsScene>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsItem;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// The property panel of the right dock. It shows what the user picked last: for a function node
// on the canvas, editors for its parameters (written straight into the node's `param_values`),
// its last execution error, documentation and source; for a loop or multithread container, its
// own editors with live previews; for an entry of the node tree, a read-only summary. Editors
// are rebuilt from scratch for every item shown and keep no state of their own.
namespace orvane {

class DraggableNodeTree;
class PreviewView;
class LoopNodeItem;
class MultithreadNodeItem;
class SimpleNodeItem;

enum class PropertyPanelMode { EMPTY = 0, CANVAS_NODE = 1, LIBRARY_NODE = 2 };

class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    PropertyPanel(QGraphicsScene* scene, DraggableNodeTree* node_tree, QWidget* parent = nullptr);

    PropertyPanelMode property_panel_mode = PropertyPanelMode::EMPTY;
    // The catalogue entry shown; null unless the mode is LIBRARY_NODE.
    QString current_library_node_name;
    // The canvas item whose editors were built last. Clearing the panel keeps it. It may have
    // left the scene since, so it is only used after `_live_current_node_item` confirmed it.
    QGraphicsItem* current_node_item = nullptr;

    // The panel's widgets, top to bottom.
    QLabel* param_title_label = nullptr;
    QWidget* param_area = nullptr;
    QVBoxLayout* param_layout = nullptr;
    QLabel* error_label = nullptr;
    QTextEdit* error_text = nullptr;
    // "预览": the previews of the shown function node's last result; hidden when it has none.
    QLabel* preview_title_label = nullptr;
    PreviewView* preview_view = nullptr;
    QLabel* doc_label = nullptr;
    QTextEdit* doc_view = nullptr;
    QLabel* source_label = nullptr;
    QTextEdit* source_view = nullptr;

    // Shows the current function node's previews again (after a run changed them).
    void refresh_previews();
    // Connected to the scene's selectionChanged.
    void on_selection_changed();
    // Shows the catalogue entry `name`; called for the node tree's library_node_selected and
    // before the tree's context menu opens.
    void _on_library_node_clicked(const QString& name);
    // Builds the parameter editors of a function node and makes it the current node item.
    void _setup_param_inputs(SimpleNodeItem* node);
    void _clear_property_panel();

    // The editor built for a parameter of the function node shown (the field of a field with a
    // button); nullptr when there is none.
    QWidget* param_editor(const QString& param_name) const {
        return _param_editors.value(param_name);
    }
    // The live preview of the loop shown; nullptr when no loop is shown.
    QLabel* preview_label() const { return _preview_label; }
    // `current_node_item` when it still stands on the panel's scene, else nullptr.
    QGraphicsItem* _live_current_node_item() const;

private:
    void _show_function_node(SimpleNodeItem* node);
    // Containers are told apart by item type: graphics_type::LOOP_NODE and MULTITHREAD_NODE.
    void _show_loop_editors(QGraphicsItem* item);
    void _show_multithread_editors(QGraphicsItem* item);
    void _show_library_summary(const NodeFunction& function);
    void _show_container_entry(const QString& documentation, const QString& source);
    void _remove_param_widgets();
    void _set_error_views_visible(bool visible);
    void _show_previews(const SimpleNodeItem* node);
    // A loop's or multithread node's collected results as a table; hidden when it has none.
    void _show_container_previews(QGraphicsItem* item);
    void _show_preview_list(const NodePreviews& previews, const QString& name);
    void _set_current_node_item(QGraphicsItem* item);

    // Parameter rows of a function node.
    QWidget* _add_param_row(const QString& param_name);
    void _add_folder_row(SimpleNodeItem* node);
    void _add_editor(SimpleNodeItem* node, const QString& param_name, const QString& annotation);
    void _add_no_params_label();
    // `item` when the node `node_id` is still that item and on this panel's scene, else null.
    QGraphicsItem* _live_item(QGraphicsItem* item, qint64 node_id) const;
    // The function node a row was built for, while it still stands on the scene.
    SimpleNodeItem* _live_node(QGraphicsItem* item, qint64 node_id) const;
    void _store_param(QGraphicsItem* item, qint64 node_id, const QString& param_name,
                      const ParamValue& value);
    void _apply_json_rule(QGraphicsItem* item, qint64 node_id, const QString& param_name,
                          const QString& text, bool map);
    void _open_file_picker(QGraphicsItem* item, qint64 node_id);
    void _open_folder_picker(QGraphicsItem* item, qint64 node_id);
    // The path of "数据提取" and the pattern of "正则提取" get a field with a button that opens
    // a helper dialog.
    static bool _has_helper_dialog(const QString& node_name, const QString& param_name);
    QPushButton* _helper_dialog_button(SimpleNodeItem* node, const QString& param_name,
                                       QLineEdit* field, QWidget* row);
    void _open_path_selector(QGraphicsItem* item, qint64 node_id);
    void _open_regex_generator(QGraphicsItem* item, qint64 node_id);

    // Container editors.
    void _refresh_range_preview();
    void _refresh_list_preview();
    LoopNodeItem* _current_loop(const QString& loop_type) const;
    MultithreadNodeItem* _current_multithread() const;

    QPointer<QGraphicsScene> _scene; // cleared when the scene is destroyed before the panel
    DraggableNodeTree* _node_tree = nullptr;
    qint64 _current_node_id = -1;
    QHash<QString, QWidget*> _param_editors;
    QLabel* _preview_label = nullptr;
};

} // namespace orvane
