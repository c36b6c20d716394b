#pragma once

#include <QFuture>
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QGraphicsScene;
class QTreeWidgetItem;
class QAction;
class QDockWidget;
class QPushButton;
class QTimer;

// The program's main window: the canvas view in the centre, the main toolbar, the node library
// on the left, the property panel on the right and the console at the bottom.
namespace orvane {

class NodeGraphicsView;
enum class GraphLoadMode;
class DraggableNodeTree;
class SimpleNodeItem;
class PropertyPanel;
class EmittingStream;
class ConsolePanel;
class GraphRunController;
class CanvasHistory;

class OrvaneWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit OrvaneWindow(QWidget* parent = nullptr);
    ~OrvaneWindow() override;

    QGraphicsScene* scene = nullptr;
    NodeGraphicsView* view = nullptr;
    DraggableNodeTree* node_tree = nullptr;

    // Toolbar actions, left to right.
    QAction* run_action = nullptr;
    QAction* stop_action = nullptr;
    QAction* save_action = nullptr;
    QAction* load_action = nullptr;
    QAction* load_overwrite_action = nullptr;
    QAction* load_increment_action = nullptr;
    QAction* export_plugin_action = nullptr;
    QAction* import_plugin_action = nullptr;
    QAction* export_script_action = nullptr;
    QAction* package_manager_action = nullptr;
    QAction* setup_environment_action = nullptr;
    QAction* theme_action = nullptr;
    QAction* settings_action = nullptr;

    QDockWidget* library_dock = nullptr;
    QDockWidget* property_dock = nullptr;
    QDockWidget* console_dock = nullptr;
    PropertyPanel* property_panel = nullptr;  // holds the panel state (mode, entry, item)
    EmittingStream* console_stream = nullptr; // destination of printed text while open
    ConsolePanel* console_panel = nullptr;

    // Theme: the toolbar action's text and tooltip for the theme in force.
    void _update_theme_action();

    void _refresh_node_tree();

    // Graph files: the toolbar's save and load commands (replacing the canvas or added to it), and
    // loading a given file, with message boxes or, when not interactive, printed texts only.
    // Saving marks the canvas saved; false when nothing was saved (cancelled or failed).
    bool save_to_json();
    void load_from_json(GraphLoadMode mode);
    bool load_graph_file(const QString& path, GraphLoadMode mode, bool interactive);
    // The function nodes of the scene, in the scene's item order.
    QList<SimpleNodeItem*> get_all_nodes() const;

    // The toolbar's run and stop commands (orvane_window_run.cpp). A run goes on on a worker
    // thread; "▶ 运行" stays disabled until it has ended.
    GraphRunController* run_controller = nullptr;
    void run_graph();
    void stop_graph();

    // Custom categories and nodes (orvane_window_custom_nodes.cpp).
    QPushButton* new_category_button = nullptr;
    QPushButton* custom_node_button = nullptr;
    QPushButton* ai_template_button = nullptr;
    void _add_custom_category();
    void _open_custom_node_editor();
    void _on_node_right_clicked(const QString& name, const QPoint& global_position);
    void _edit_custom_node(const QString& node_name);
    void _delete_custom_node(const QString& node_name);
    void _on_custom_node_updated(const QString& original_name, const QString& new_name,
                                 const QString& category);

    // "📄 导出 .py 文件" (orvane_window_export.cpp).
    void export_to_python();
    // The node interpreter's set-up (orvane_window_setup.cpp).
    void _setup_environment();
    void _on_setup_finished(bool success, const QString& message);
    // The package manager (orvane_window_packages.cpp).
    void _open_package_manager();
    // Node plugin files (orvane_window_plugins.cpp).
    void _export_node_plugin();
    void _import_node_plugin();
    // "⚙ 设置" (orvane_window_settings.cpp). Set once the dialog changed a window value, so that
    // the exit keeps it for the next start instead of storing the current geometry.
    void _open_settings();
    // Applies the settings that take effect at once (canvas, deletion question, interface font,
    // tool tips, node interpreter); called at start and after the settings dialog's OK.
    void apply_live_settings();
    // Starts the set-up of the node interpreter without asking (the start-up's automatic
    // initialisation); `_setup_environment` asks first.
    void _start_environment_setup();
    // At start, with automatic initialisation on: sets up the node interpreter when none exists.
    void _auto_init_environment();
    bool keep_stored_geometry = false;
    // "🤖 AI模板" (orvane_window_custom_nodes.cpp).
    void _open_ai_node_generator();

    // The canvas history, undo and redo, and the unsaved-changes marker
    // (orvane_window_history.cpp).
    CanvasHistory* history = nullptr;
    QAction* undo_action = nullptr; // "↶ 撤销", after the other toolbar actions
    QAction* redo_action = nullptr; // "↷ 重做"
    void undo();
    void redo();
    // Whether the canvas differs from the file last saved or loaded.
    bool has_unsaved_changes() const;
    // The canvas now matches a file (saved, or loaded in overwrite mode).
    void mark_saved();

    // Autosave and recovery (orvane_window_recovery.cpp): recovery.json in the storage folder.
    QTimer* autosave_timer = nullptr;
    static QString recovery_path();
    static QString discarded_recovery_path();
    // Starts writing the canvas to the recovery file off the GUI thread when it has changes
    // that are neither saved nor autosaved; true when a write was started.
    bool autosave();
    // Writes the recovery file now, on this thread.
    bool write_recovery_file();
    void remove_recovery_file();
    // At start-up, after the window is shown: asks about a recovery file left behind, and
    // restores ("恢复") or sets it aside ("丢弃"). True when the graph was restored.
    bool offer_recovery();
    // SIGINT and SIGTERM: closes without asking, leaving unsaved changes in the recovery file.
    void close_for_signal();
    // Whether a termination signal has closed (or is closing) the window.
    bool closed_by_signal() const { return _closing_without_asking; }

    // The program's exit saves, run once when the window really closes, while it is still on
    // screen and after printing has gone back to standard output; they return one line per save
    // that failed, which a box then shows (a close after a signal shows none: nobody may be there
    // to answer it). Unset: nothing is saved on close.
    std::function<QStringList()> exit_saves;
    bool exit_saves_ran() const { return _exit_saves_ran; }
    const QStringList& failed_exit_saves() const { return _failed_exit_saves; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_console_dock();
    void _build_run_controller();
    // The canvas's requests: the node search pop-up and the debug commands.
    void _connect_canvas();
    void _build_toolbar();
    void _build_history();
    void _build_autosave();
    void _schedule_autosave();
    void _update_title();
    // Asks about unsaved changes before closing (or, with another question, before replacing the
    // canvas): 保存 / 不保存 / 取消. False when the canvas must stay as it is: cancelled, or the
    // save was cancelled or failed.
    bool _confirm_close(const QString& question = QString());
    QString _base_title;
    bool _closing_without_asking = false;
    bool _exit_saves_ran = false;
    QStringList _failed_exit_saves;
    int _edit_generation = 0;      // counts changes of the history's position
    int _autosaved_generation = 0; // the generation the recovery file holds
    QFuture<bool> _autosave_write;
    void _build_left_dock();
    void _build_right_dock();
    void _on_tree_double_click(QTreeWidgetItem* item, int column);
    void _apply_saved_theme();
    void _apply_theme();
    void _toggle_theme();
    void _on_theme_changed(const QString& theme);
};

} // namespace orvane
