/*
 * Builds the main window and decides how it closes. The constructor builds the console dock first,
 * so printed text goes to the console before any later step runs. It then builds the scene and its
 * view, the toolbar, the run controller, the canvas connections, both side docks, the history, the
 * theme and the live settings. The environment start-up is deferred to the event loop. The node
 * tree is filled from the node catalogue, and the property panel follows both the scene's
 * selection and the tree's library picks. Closing asks about unsaved changes, handles the recovery
 * file, stops any run, sends printing back and then runs the exit saves once.
 */
#include "ui/main_window/orvane_window.h"

#include "config/settings.h"
#include "core/graphics/canvas_commands.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/nodes/node_library.h"
#include "ui/main_window/console_panel.h"
#include "ui/main_window/graph_run_controller.h"
#include "ui/main_window/property_panel.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/emitting_stream.h"
#include "utils/printing.h"
#include "utils/version.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

OrvaneWindow::OrvaneWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Orvane v") + QString::fromLatin1(VERSION));
    resize(1000, 700);

    _build_console_dock();

    // The window is the scene's parent, so the scene lives exactly as long as the window.
    scene = new QGraphicsScene(this);
    view = new NodeGraphicsView(scene, this);
    setCentralWidget(view);

    _build_toolbar();
    _build_run_controller();
    _connect_canvas();
    // The left dock must come before the right one, because the property panel is built with
    // node_tree, which the left dock creates.
    _build_left_dock();
    _build_right_dock();
    _build_history();
    _apply_saved_theme();
    apply_live_settings();
    // A zero-delay single shot fires only once control returns to the event loop, so the
    // environment set-up starts after the whole window has been built.
    QTimer::singleShot(0, this, &OrvaneWindow::_auto_init_environment);
}

OrvaneWindow::~OrvaneWindow() {
    // Printed text must never reach a console that is being destroyed.
    set_print_sink(nullptr);
}

void OrvaneWindow::_build_console_dock() {
    console_dock = new QDockWidget(QStringLiteral("💻 运行控制台"), this);
    console_stream = new EmittingStream(this);
    console_panel = new ConsolePanel(console_stream, console_dock);
    console_dock->setWidget(console_panel);
    addDockWidget(Qt::BottomDockWidgetArea, console_dock);
    // Queued even on the GUI thread: writers on any thread reach the console in their order.
    connect(console_stream, &EmittingStream::textWritten, console_panel,
            &ConsolePanel::colored_output, Qt::QueuedConnection);
    // From here on, printed text goes to the console stream; the destructor and closeEvent set the
    // sink back to null.
    set_print_sink(console_stream);
    // A null or non-text value in a hand-edited settings file falls back to the default.
    console_stream->set_log_path(
        setting_string(QStringLiteral("logging.log_dir"), QStringLiteral("output_logs")),
        setting_string(QStringLiteral("logging.log_filename"), QStringLiteral("output_log.txt")));
    // Logging stays on when the setting is absent.
    console_stream->set_enabled(setting_bool(QStringLiteral("logging.enabled"), true));
    // The label is refreshed only after set_log_path, so it shows the path just set rather than an
    // earlier one.
    console_panel->update_log_path_label();
}

void OrvaneWindow::_build_left_dock() {
    library_dock = new QDockWidget(QStringLiteral("📦 本地节点库"), this);
    auto* container = new QWidget(library_dock);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* buttons = new QHBoxLayout();
    new_category_button = new QPushButton(QStringLiteral("+ 新建分类"), container);
    new_category_button->setObjectName(QStringLiteral("btn_secondary"));
    custom_node_button = new QPushButton(QStringLiteral("+ 自定义节点"), container);
    custom_node_button->setObjectName(QStringLiteral("btn_warning"));
    ai_template_button = new QPushButton(QStringLiteral("🤖 AI模板"), container);
    ai_template_button->setObjectName(QStringLiteral("btn_ai"));
    for (QPushButton* button : {new_category_button, custom_node_button, ai_template_button})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(new_category_button, &QPushButton::clicked, this, &OrvaneWindow::_add_custom_category);
    connect(custom_node_button, &QPushButton::clicked, this,
            &OrvaneWindow::_open_custom_node_editor);
    connect(ai_template_button, &QPushButton::clicked, this,
            &OrvaneWindow::_open_ai_node_generator);

    node_tree = new DraggableNodeTree(container);
    layout->addWidget(node_tree);
    library_dock->setWidget(container);
    addDockWidget(Qt::LeftDockWidgetArea, library_dock);

    connect(node_tree, &QTreeWidget::itemDoubleClicked, this, &OrvaneWindow::_on_tree_double_click);
    connect(node_tree, &DraggableNodeTree::node_right_clicked, this,
            &OrvaneWindow::_on_node_right_clicked);
    // The tree is filled as the last step, once its signals are connected.
    _refresh_node_tree();
}

void OrvaneWindow::_build_right_dock() {
    property_dock = new QDockWidget(QStringLiteral("📝 节点属性"), this);
    // The panel has no parent here; it is owned by the scroll area once setWidget hands it over.
    property_panel = new PropertyPanel(scene, node_tree);
    // The editors of one item are wider than those of another; inside a scroll area they never
    // widen the dock, which keeps the width the user gave it.
    auto* scroll = new QScrollArea(property_dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(property_panel);
    property_dock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, property_dock);
    connect(scene, &QGraphicsScene::selectionChanged, property_panel,
            &PropertyPanel::on_selection_changed);
    // A click on a library entry in the tree shows that entry in the panel, just as a scene
    // selection shows the selected item.
    connect(node_tree, &DraggableNodeTree::library_node_selected, property_panel,
            &PropertyPanel::_on_library_node_clicked);
}

void OrvaneWindow::_refresh_node_tree() {
    // The tree is rebuilt from scratch on every call, so categories or nodes removed from the
    // catalogue disappear.
    node_tree->clear();
    const NodeCatalogue& catalogue = node_catalogue();
    node_tree->set_custom_categories(catalogue.CUSTOM_CATEGORIES);
    for (const auto& [category, nodes] : catalogue.NODE_LIBRARY_CATEGORIZED) {
        auto* category_item = new QTreeWidgetItem(node_tree, QStringList{category});
        // Category rows cannot be dragged; only node rows carry a node name under Qt::UserRole.
        category_item->setFlags(category_item->flags() & ~Qt::ItemIsDragEnabled);
        for (const auto& [name, function] : nodes) {
            auto* node_item = new QTreeWidgetItem(category_item, QStringList{name});
            node_item->setData(0, Qt::UserRole, name);
            // A node whose function is null is listed but is not marked as custom.
            if (function && function->is_custom)
                node_item->setData(0, DraggableNodeTree::CUSTOM_NODE_ROLE, true);
        }
        category_item->setExpanded(true);
    }
}

void OrvaneWindow::_on_tree_double_click(QTreeWidgetItem* item, int) {
    const QString name = DraggableNodeTree::node_name_of(item);
    // A row with no name, or a name that is no longer in LOCAL_NODE_LIBRARY, adds nothing.
    if (name.isEmpty() || !node_catalogue().LOCAL_NODE_LIBRARY.contains(name))
        return;
    const QPointF spot = free_node_position(scene, QPointF(0, 0));
    // A successful placement becomes one undoable step named "添加节点"; a null result records
    // nothing.
    if (QGraphicsItem* item = place_library_node(scene, name, spot))
        record_added_nodes(scene, {item}, QStringLiteral("添加节点"));
}

void OrvaneWindow::closeEvent(QCloseEvent* event) {
    // A close after a signal skips the question; otherwise a cancelled question ignores the event
    // and the window stays open.
    if (!_closing_without_asking && !_confirm_close()) {
        event->ignore();
        return;
    }
    // The timer is stopped first, so no new autosave can start while the window closes.
    autosave_timer->stop();
    // A close after a signal keeps the recovery file; any other close leaves nothing unsaved.
    if (_closing_without_asking)
        _autosave_write.waitForFinished();
    else
        remove_recovery_file();
    // A run going on is stopped first: no child process or script outlives the window.
    if (run_controller->is_running()) {
        // The stop request is followed by wait(), which keeps applying the run's reports until it
        // has ended.
        stop_graph();
        run_controller->wait();
    }
    // From here on, selection changes in the scene no longer reach the property panel.
    disconnect(scene, &QGraphicsScene::selectionChanged, property_panel,
               &PropertyPanel::on_selection_changed);
    // Printing goes back to standard output before the exit saves, as exit_saves expects.
    set_print_sink(nullptr);
    // The flag makes the exit saves run at most once, even when closeEvent is called again.
    if (exit_saves && !_exit_saves_ran) {
        _exit_saves_ran = true;
        _failed_exit_saves = exit_saves();
        // After a signal close, failures are only kept for failed_exit_saves(); no box is shown.
        if (!_failed_exit_saves.isEmpty() && !_closing_without_asking)
            QMessageBox::critical(this, QStringLiteral("保存失败"),
                                  QStringLiteral("退出时以下内容保存失败，本次的更改没有写入磁盘"
                                                 "（原文件保持不变）：\n\n%1\n\n"
                                                 "请检查存储文件夹的磁盘空间和写入权限。")
                                      .arg(_failed_exit_saves.join(QLatin1Char('\n'))));
    }
    QMainWindow::closeEvent(event);
}

} // namespace orvane
