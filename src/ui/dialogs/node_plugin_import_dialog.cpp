/*
 * Reads a node plugin file, shows its third-party dependencies and its nodes, and imports the
 * ticked nodes into the local catalogue, then stores them. Loading a file fills the dependency
 * tree with placeholder rows and starts a DependencyCheckThread, then fills the node tree with
 * rows marked existing, importable or failing the safety check; missing dependencies can be
 * installed through a PackageInstallThread. Each worker is tracked by a pointer and a generation
 * counter, and a result is applied only while its captured generation still matches, so results
 * from replaced or stopped workers are dropped. Dependencies that dependency_name_error refuses
 * are shown and counted apart, and never go to the installer.
 */
#include "ui/dialogs/node_plugin_import_dialog.h"

#include "core/engine/engine_error.h"
#include "core/nodes/node_library.h"
#include "core/nodes/shown_name.h"
#include "storage/custom_node_storage.h"
#include "storage/node_plugin.h"
#include "storage/plugin_dependencies.h"
#include "ui/dialogs/package_install_thread.h"
#include "utils/printing.h"
#include "utils/sandbox_checker.h"

#include <QBrush>
#include <QColor>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Counts every node of the category, existing ones included, so it is the node's position in the
// plugin's own "nodes" array; _import_selected reads the node back by this index.
constexpr int NODE_INDEX_ROLE = Qt::UserRole; // the node's index in its category's list
// Category rows have no source, so making one current clears the source view.
constexpr int NODE_SOURCE_ROLE = Qt::UserRole + 1; // the node's source text

const QString TREE_STYLE = QStringLiteral("QTreeWidget { border: 1px solid #444; border-radius: "
                                          "4px; }\nQTreeWidget::item { padding: 5px; }\n"
                                          "QTreeWidget::item:selected { background: #3a3a4a; }");
const QColor GREY(QStringLiteral("#888888"));
const QColor GREEN(QStringLiteral("#4CAF50"));
const QColor RED(QStringLiteral("#FF5555"));

// Rows without the checkable flag never count, whatever their check state, so category rows and
// rows of existing nodes are excluded.
bool is_ticked_row(const QTreeWidgetItem* item) {
    return (item->flags() & Qt::ItemIsUserCheckable) && item->checkState(0) == Qt::Checked;
}

// The colour goes into a style sheet that replaces the label's previous one, so the bold weight is
// set again each time.
void set_status_text(QLabel* label, const QString& text, const QString& color) {
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(color));
}

// Why a dependency never reaches pip, or empty when it may.
QString refusal_of(const QString& module) {
    return dependency_name_error(normalize_package_name(module));
}

// A dependency as one row of a box: quoted and escaped as Python's repr shows it, with the name
// pip installs when that differs, and its characters outside ASCII named.
QString dependency_row(const QString& module) {
    const QString pip_name = normalize_package_name(module);
    QString row = QStringLiteral("• '%1'").arg(escaped_name(module));
    if (pip_name != module)
        row += QStringLiteral("（安装名 '%1'）").arg(escaped_name(pip_name));
    const QStringList codes = non_ascii_code_points(module);
    if (!codes.isEmpty())
        row += QStringLiteral("  ⚠ 含非 ASCII 字符: ") + codes.join(QStringLiteral(", "));
    return row;
}

QStringList dependency_rows(const QStringList& modules) {
    QStringList rows;
    for (const QString& module : modules)
        rows << dependency_row(module);
    return rows;
}

// Names come from the plugin file: as plain text, markup in a name is shown, never rendered.
bool ask_plain(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void show_plain(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The dependency tree's first column: the escaped name, marked when it holds characters outside
// ASCII (the tooltip names them).
void fill_name_cells(QTreeWidgetItem* row, const QString& module) {
    const QStringList codes = non_ascii_code_points(module);
    row->setText(0, escaped_name(module) + (codes.isEmpty() ? QString() : QStringLiteral(" ⚠")));
    if (!codes.isEmpty())
        row->setToolTip(0, QStringLiteral("含非 ASCII 字符: ") + codes.join(QStringLiteral(", ")));
    row->setText(2, escaped_name(normalize_package_name(module)));
}

} // namespace

NodePluginImportDialog::NodePluginImportDialog(QWidget* parent, const QString& plugin_path,
                                               EmbeddedExecutorPtr executor)
    : QDialog(parent), executor(std::move(executor)) {
    // Registering the type lets DependencyStatus travel through the queued connection from the
    // check thread to this dialog.
    qRegisterMetaType<DependencyStatus>();
    setWindowTitle(QStringLiteral("导入节点插件"));
    setModal(true);
    setMinimumSize(800, 700);
    resize(900, 750);
    auto* layout = new QVBoxLayout(this);

    auto* file_group = new QGroupBox(QStringLiteral("插件文件"), this);
    auto* file_layout = new QHBoxLayout(file_group);
    path_edit = new QLineEdit(file_group);
    path_edit->setReadOnly(true);
    path_edit->setPlaceholderText(QStringLiteral("请选择插件包文件..."));
    browse_button = new QPushButton(QStringLiteral("浏览..."), file_group);
    file_layout->addWidget(path_edit);
    file_layout->addWidget(browse_button);
    layout->addWidget(file_group);

    info_label = new QLabel(QStringLiteral("请先选择插件包文件"), this);
    info_label->setStyleSheet(QStringLiteral("color: #888;"));
    layout->addWidget(info_label);

    auto* dependency_group = new QGroupBox(QStringLiteral("📦 第三方库依赖"), this);
    auto* dependency_layout = new QVBoxLayout(dependency_group);
    dependency_status_label =
        new QLabel(QStringLiteral("加载插件后显示依赖信息..."), dependency_group);
    dependency_status_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    dependency_status_label->setWordWrap(true);
    dependency_layout->addWidget(dependency_status_label);
    dependency_tree = new QTreeWidget(dependency_group);
    dependency_tree->setHeaderLabels(
        {QStringLiteral("库名称"), QStringLiteral("安装状态"), QStringLiteral("安装包名")});
    dependency_tree->setColumnWidth(0, 200);
    dependency_tree->setColumnWidth(1, 100);
    dependency_tree->setMaximumHeight(150);
    dependency_tree->setStyleSheet(
        QStringLiteral("QTreeWidget { border: 1px solid #444; border-radius: 4px; }"));
    dependency_layout->addWidget(dependency_tree);
    auto* dependency_buttons = new QHBoxLayout();
    install_button = new QPushButton(QStringLiteral("🔧 现在安装缺失依赖"), dependency_group);
    install_button->setObjectName(QStringLiteral("btn_primary"));
    install_button->setToolTip(QStringLiteral("安装所有未安装的第三方库依赖"));
    // Stays disabled until a finished check finds a dependency that is neither installed nor
    // refused.
    install_button->setEnabled(false);
    skip_button = new QPushButton(QStringLiteral("⏭ 稍后安装"), dependency_group);
    skip_button->setToolTip(QStringLiteral("跳过依赖安装，仅导入节点"));
    dependency_buttons->addWidget(install_button);
    dependency_buttons->addWidget(skip_button);
    dependency_buttons->addStretch();
    dependency_layout->addLayout(dependency_buttons);
    layout->addWidget(dependency_group);

    auto* node_group = new QGroupBox(QStringLiteral("📋 节点列表"), this);
    auto* node_layout = new QVBoxLayout(node_group);
    auto* preview = new QLabel(QStringLiteral("插件内容预览（灰色表示已存在的节点）:"), node_group);
    preview->setStyleSheet(QStringLiteral("font-size: 11px; color: #888;"));
    node_layout->addWidget(preview);
    node_tree = new QTreeWidget(node_group);
    node_tree->setHeaderLabels(
        {QStringLiteral("节点名称"), QStringLiteral("状态"), QStringLiteral("分类")});
    node_tree->setColumnWidth(0, 200);
    node_tree->setColumnWidth(1, 100);
    node_tree->setStyleSheet(TREE_STYLE);
    node_layout->addWidget(node_tree);
    auto* trust_note = new QLabel(
        QStringLiteral("插件中的节点是在本机运行图时执行的代码：请只导入可信来源的插件，"
                       "并在导入前查看每个节点的源代码。安全检查只能防止失误，不是安全边界。"),
        node_group);
    trust_note->setWordWrap(true);
    trust_note->setStyleSheet(QStringLiteral("font-size: 11px; color: #E6A23C;"));
    node_layout->addWidget(trust_note);
    // Read-only: its text comes only from NODE_SOURCE_ROLE of the current node row, so the code
    // can be read but not changed before import.
    source_view = new QPlainTextEdit(node_group);
    source_view->setObjectName(QStringLiteral("plugin_node_source"));
    source_view->setReadOnly(true);
    source_view->setPlaceholderText(QStringLiteral("选择一个节点以查看其源代码"));
    source_view->setMaximumHeight(180);
    node_layout->addWidget(source_view);
    count_label = new QLabel(QStringLiteral("已选择 0 个节点进行导入"), node_group);
    count_label->setStyleSheet(QStringLiteral("color: #4CAF50; font-weight: bold;"));
    node_layout->addWidget(count_label);
    layout->addWidget(node_group, 1);

    auto* buttons = new QHBoxLayout();
    select_all_button = new QPushButton(QStringLiteral("全选可用"), this);
    select_all_button->setToolTip(QStringLiteral("选择所有可导入的节点（排除已存在的）"));
    deselect_all_button = new QPushButton(QStringLiteral("取消全选"), this);
    import_button = new QPushButton(QStringLiteral("📥 导入选中节点"), this);
    import_button->setObjectName(QStringLiteral("btn_primary"));
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(select_all_button);
    buttons->addWidget(deselect_all_button);
    buttons->addStretch();
    buttons->addWidget(import_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(browse_button, &QPushButton::clicked, this, &NodePluginImportDialog::_browse_file);
    connect(install_button, &QPushButton::clicked, this,
            &NodePluginImportDialog::_install_dependencies);
    connect(skip_button, &QPushButton::clicked, this, &NodePluginImportDialog::_skip_install);
    // Category rows are not checkable, so a tick changes no other row and only the count needs
    // refreshing.
    connect(node_tree, &QTreeWidget::itemChanged, this, [this] { _update_count(); });
    connect(node_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        const QVariant source = current ? current->data(0, NODE_SOURCE_ROLE) : QVariant();
        source_view->setPlainText(source.toString());
    });
    connect(select_all_button, &QPushButton::clicked, this, [this] { _set_all(true); });
    connect(deselect_all_button, &QPushButton::clicked, this, [this] { _set_all(false); });
    connect(import_button, &QPushButton::clicked, this, &NodePluginImportDialog::_import_selected);
    connect(cancel_button, &QPushButton::clicked, this, &NodePluginImportDialog::reject);

    // With a path the file is loaded at once; without one the dialog waits for the browse button.
    if (!plugin_path.isEmpty())
        load_plugin_file(plugin_path);
}

// Stopping the workers first means no thread still runs, or delivers a result, once the dialog
// that owns it is gone.
NodePluginImportDialog::~NodePluginImportDialog() {
    _stop_workers();
}

bool NodePluginImportDialog::dependency_check_running() const {
    return _check_thread && _check_thread->isRunning();
}

bool NodePluginImportDialog::install_running() const {
    return _install_thread && _install_thread->isRunning();
}

// Raising both generations first drops any result already queued. Each thread is disconnected,
// asked to stop, waited for and deleted: the install thread through its own stop(), the check
// thread through an interruption request, which the check tests only before its package listing.
void NodePluginImportDialog::_stop_workers() {
    ++_check_generation;
    ++_install_generation;
    if (_install_thread) {
        _install_thread->disconnect(this);
        _install_thread->stop();
        _install_thread->wait();
        delete _install_thread;
    }
    if (_check_thread) {
        _check_thread->disconnect(this);
        _check_thread->requestInterruption();
        _check_thread->wait();
        delete _check_thread;
    }
}

// Only a running installation asks for confirmation; a running check is stopped without asking.
void NodePluginImportDialog::reject() {
    if (install_running()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("确认关闭"), QStringLiteral("依赖安装正在进行中，确定要关闭吗？"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    _stop_workers();
    QDialog::reject();
}

void NodePluginImportDialog::_browse_file() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择节点插件包"), QString(),
                                     QStringLiteral("JSON Files (*.json);;All Files (*)"));
    if (!path.isEmpty())
        load_plugin_file(path);
}

// On any read failure the new path stays in the edit box, while the previously loaded plugin, both
// trees and the labels stay as they were.
void NodePluginImportDialog::load_plugin_file(const QString& path) {
    path_edit->setText(path);
    NodePluginReading reading = read_node_plugin(path);
    switch (reading.failure) {
    case PluginReadFailure::NotJson:
        QMessageBox::critical(this, QStringLiteral("读取失败"),
                              QStringLiteral("文件不是有效的 JSON 格式。"));
        return;
    case PluginReadFailure::Unreadable:
        QMessageBox::critical(this, QStringLiteral("读取失败"),
                              QStringLiteral("读取文件失败:\n") + reading.error);
        return;
    case PluginReadFailure::WrongType:
        QMessageBox::warning(this, QStringLiteral("格式错误"),
                             QStringLiteral("所选文件不是有效的节点插件包。"));
        return;
    case PluginReadFailure::None:
        break;
    }
    plugin_data = std::move(reading.plugin);
    const Json& plugin = *plugin_data;
    const auto categories = plugin.find("categories");
    // A plugin without "categories" shows zero; otherwise the count is the number of entries under
    // that key.
    const qsizetype category_count = categories == plugin.end() ? 0 : categories->size();
    info_label->setText(QStringLiteral("📦 插件包信息\n版本: %1 | 创建时间: %2\n"
                                       "包含分类: %3 个 | 节点总数: %4 个")
                            .arg(plugin_version(plugin), plugin_created_at(plugin))
                            .arg(category_count)
                            .arg(plugin_node_count(plugin)));
    info_label->setStyleSheet(QStringLiteral("color: #4CAF50; font-weight: bold;"));
    // Refused dependencies are printed once per load; they still get a row in the dependency tree,
    // marked refused, when the check finishes.
    for (const QString& module : plugin_dependencies(plugin)) {
        const QString refusal = refusal_of(module);
        if (!refusal.isEmpty())
            colored_print(QStringLiteral("插件依赖 '%1' 已拒绝，不会安装: %2")
                              .arg(escaped_name(module), refusal),
                          QStringLiteral("warning"));
    }
    // The check is started before the node tree is filled; both read plugin_data, which the
    // successful read above has just set.
    _check_dependencies();
    _fill_node_tree();
}

// A running check is torn down before the tree is rebuilt, so its result cannot overwrite the new
// rows; dependency_status is cleared, so install and import see no dependencies until the new
// result arrives.
void NodePluginImportDialog::_check_dependencies() {
    ++_check_generation;
    if (_check_thread) {
        _check_thread->disconnect(this);
        _check_thread->requestInterruption();
        _check_thread->wait();
        delete _check_thread;
    }
    dependency_tree->clear();
    dependency_status.clear();
    const QStringList dependencies = plugin_dependencies(*plugin_data);
    // With no dependencies no thread starts and dependency_status stays empty, so the install
    // button stays disabled and import asks about no missing library.
    if (dependencies.isEmpty()) {
        set_status_text(dependency_status_label, QStringLiteral("✓ 此插件没有第三方库依赖"),
                        QStringLiteral("#4CAF50"));
        install_button->setEnabled(false);
        return;
    }
    // These rows are placeholders: the finished check clears the tree and builds it again from its
    // result.
    for (const QString& module : dependencies) {
        auto* row = new QTreeWidgetItem(dependency_tree);
        fill_name_cells(row, module);
        row->setText(1, QStringLiteral("检查中..."));
        row->setForeground(1, GREY);
    }
    _start_dependency_check(dependencies);
}

void NodePluginImportDialog::_start_dependency_check(const QStringList& dependencies) {
    // A null executor is passed as it is; the thread then tries the shared one itself.
    _check_thread = new DependencyCheckThread(dependencies, executor, this);
    // A result still queued from a check that was replaced or stopped must not be shown.
    const int generation = ++_check_generation;
    connect(_check_thread, &DependencyCheckThread::finished_signal, this,
            [this, generation](const DependencyStatus& status) {
                if (generation == _check_generation)
                    _on_dependency_check_finished(status);
            });
    _check_thread->start();
}

// Waiting makes sure run has returned before the object is scheduled for deletion; the pointer is
// cleared, so a later check or _stop_workers does not touch it again.
void NodePluginImportDialog::_on_dependency_check_finished(const DependencyStatus& status) {
    if (_check_thread) {
        _check_thread->wait();
        _check_thread->deleteLater();
        _check_thread = nullptr;
    }
    dependency_status = status;
    dependency_tree->clear();
    int installed = 0;
    int refused = 0;
    for (const auto& [module, is_installed] : status) {
        auto* row = new QTreeWidgetItem(dependency_tree);
        fill_name_cells(row, module);
        // A refusal outranks the installed flag: a refused row is red and left out of both counts
        // whatever the listing said.
        const QString refusal = refusal_of(module);
        if (!refusal.isEmpty()) {
            row->setText(1, QStringLiteral("已拒绝"));
            row->setForeground(1, RED);
            row->setToolTip(1, refusal);
            ++refused;
            continue;
        }
        row->setText(1, is_installed ? QStringLiteral("已安装") : QStringLiteral("未安装"));
        row->setForeground(1, is_installed ? GREEN : RED);
        installed += is_installed ? 1 : 0;
    }
    // Refused dependencies are never installed: the counts are of the others.
    const int total = static_cast<int>(status.size()) - refused;
    const QString refused_line =
        refused > 0 ? QStringLiteral("\n已拒绝 %1 个依赖，不会安装（原因见控制台）").arg(refused)
                    : QString();
    // All counted dependencies installed and none refused: green status, nothing to install.
    if (installed == total && refused == 0) {
        set_status_text(dependency_status_label,
                        QStringLiteral("✓ 所有依赖已安装 (%1/%2)").arg(installed).arg(total),
                        QStringLiteral("#4CAF50"));
        install_button->setEnabled(false);
    } else if (installed == total) {
        const QString head =
            total == 0 ? QStringLiteral("⚠ 此插件的依赖均已拒绝")
                       : QStringLiteral("⚠ 其余依赖均已安装 (%1/%2)").arg(installed).arg(total);
        set_status_text(dependency_status_label, head + refused_line, QStringLiteral("#FF9800"));
        install_button->setEnabled(false);
    } else {
        set_status_text(dependency_status_label,
                        QStringLiteral("⚠ 缺少 %1 个依赖库，是否一键安装？\n已安装: %2/%3")
                                .arg(total - installed)
                                .arg(installed)
                                .arg(total) +
                            refused_line,
                        QStringLiteral("#FF9800"));
        install_button->setEnabled(true);
    }
}

// Works from the last finished check; refused dependencies are listed in the question but never
// added to the install list.
void NodePluginImportDialog::_install_dependencies() {
    if (dependency_status.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请先选择插件包文件。"));
        return;
    }
    QStringList missing;
    QStringList refused_rows;
    for (const auto& [module, is_installed] : dependency_status) {
        const QString refusal = refusal_of(module);
        if (!refusal.isEmpty())
            refused_rows << dependency_row(module) + QStringLiteral("：") + refusal;
        else if (!is_installed)
            missing << module;
    }
    if (missing.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("所有依赖已安装，无需操作。"));
        return;
    }
    // One row per requirement, escaped: a line break inside a name cannot pass for two names.
    QString question = QStringLiteral("将安装以下 %1 个依赖库：\n\n%2")
                           .arg(missing.size())
                           .arg(dependency_rows(missing).join(QLatin1Char('\n')));
    if (!refused_rows.isEmpty())
        question += QStringLiteral("\n\n以下 %1 个依赖已拒绝，不会安装：\n%2")
                        .arg(refused_rows.size())
                        .arg(refused_rows.join(QLatin1Char('\n')));
    if (!ask_plain(this, QStringLiteral("确认安装"), question + QStringLiteral("\n\n是否继续？")))
        return;
    // The executor is fetched here on the GUI thread, so a missing environment is reported before
    // any thread starts; once fetched it is kept for later checks.
    if (!executor) {
        try {
            executor = get_executor();
        } catch (const std::exception& e) {
            QMessageBox::warning(this, QStringLiteral("环境未初始化"),
                                 QStringLiteral("嵌入式 Python 环境未初始化。\n\n%1\n\n"
                                                "请先在主界面点击'初始化环境'按钮。")
                                     .arg(failure_text(e)));
            return;
        }
    }
    // Both buttons stay disabled until the installation finishes, so no second installation can
    // start meanwhile.
    install_button->setEnabled(false);
    skip_button->setEnabled(false);
    _install_thread = new PackageInstallThread(missing, executor, this);
    connect(_install_thread, &PackageInstallThread::progress_signal, this,
            [](const QString& message) { print(message); });
    // Same generation pattern as the check: a finish signal from a stopped installation is
    // dropped.
    const int generation = ++_install_generation;
    connect(_install_thread, &PackageInstallThread::finished_signal, this,
            [this, generation](bool success, const QString& message, const QStringList& installed) {
                if (generation == _install_generation)
                    _on_install_finished(success, message, !installed.isEmpty());
            });
    _install_thread->start();
}

void NodePluginImportDialog::_on_install_finished(bool success, const QString& message,
                                                  bool any_installed) {
    // As with the check, the finished thread is waited for, scheduled for deletion and forgotten
    // before the buttons come back.
    if (_install_thread) {
        _install_thread->wait();
        _install_thread->deleteLater();
        _install_thread = nullptr;
    }
    install_button->setEnabled(true);
    skip_button->setEnabled(true);
    // A partial installation is a failure: the error colour and the error icon, with the names.
    if (success) {
        colored_print(message, QStringLiteral("success"));
        show_plain(this, QMessageBox::Information, QStringLiteral("安装完成"), message);
    } else {
        colored_print(message, QStringLiteral("error"));
        show_plain(this, QMessageBox::Critical, QStringLiteral("安装失败"), message);
    }
    // What did get installed shows in the rows.
    if ((success || any_installed) && plugin_data)
        _check_dependencies();
}

void NodePluginImportDialog::_skip_install() {
    QMessageBox::question(
        this, QStringLiteral("确认跳过"),
        QStringLiteral("跳过依赖安装可能导致部分节点无法正常使用。\n\n是否继续？"),
        QMessageBox::Yes | QMessageBox::No);
}

// Signals are blocked while rows are created, so itemChanged does not fire per row; existing names
// are a snapshot of the catalogue's keys at fill time. Category rows keep the default flags and
// carry no checkbox; their second column shows importable over total, e.g. 2/3 when one of three
// nodes already exists.
void NodePluginImportDialog::_fill_node_tree() {
    const QSignalBlocker blocker(node_tree);
    node_tree->clear();
    existing_nodes.clear();
    for (const QString& name : node_catalogue().LOCAL_NODE_LIBRARY.keys())
        existing_nodes.insert(name);
    const Json& plugin = *plugin_data;
    const auto categories = plugin.find("categories");
    if (categories != plugin.end()) {
        for (const auto& [key, entry] : categories->items()) {
            const QString category = QString::fromStdString(key);
            auto* category_item = new QTreeWidgetItem(node_tree, {category});
            int importable = 0;
            int total = 0;
            const auto nodes = entry.find("nodes");
            if (nodes != entry.end()) {
                for (const Json& node : *nodes) {
                    const QString name = plugin_node_name(node);
                    auto* row = new QTreeWidgetItem(category_item, {name, QString(), category});
                    row->setData(0, NODE_INDEX_ROLE, total);
                    const QString source = plugin_node_source(node);
                    row->setData(0, NODE_SOURCE_ROLE, source);
                    // The verdict import_plugin_node gives, shown before anything is ticked.
                    const SecurityCheckResult check = check_node_safety(source);
                    // The existing-name test comes first, so a node already in the library is
                    // marked existing even when its source also fails the safety check.
                    if (existing_nodes.contains(name)) {
                        row->setText(1, QStringLiteral("已存在"));
                        row->setForeground(0, GREY);
                        row->setForeground(1, RED);
                        row->setForeground(2, GREY);
                        row->setToolTip(0,
                                        QStringLiteral("节点 '%1' 已存在于本地节点库中").arg(name));
                        // No check state is ever set on these rows, so they show no checkbox and
                        // cannot be ticked.
                        row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
                    } else {
                        if (check.is_safe) {
                            row->setText(1, QStringLiteral("可导入"));
                            row->setForeground(1, GREEN);
                        } else {
                            // Ticking it is allowed; the import then refuses it with the
                            // reasons shown here.
                            row->setText(1, QStringLiteral("未通过安全检查"));
                            row->setForeground(1, RED);
                            row->setToolTip(1, check.errors.join(QLatin1Char('\n')));
                        }
                        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
                        row->setCheckState(0, Qt::Unchecked);
                        ++importable;
                    }
                    ++total;
                }
            }
            // Rows that failed the safety check count as importable here, since they can still be
            // ticked.
            category_item->setText(1, QStringLiteral("%1/%2").arg(importable).arg(total));
            category_item->setExpanded(true);
        }
    }
    _update_count();
}

// Rows without the checkable flag are skipped, so existing nodes are never ticked; the count is
// refreshed after the signal blocker's scope has ended.
void NodePluginImportDialog::_set_all(bool ticked) {
    {
        const QSignalBlocker blocker(node_tree);
        for (int i = 0; i < node_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* category = node_tree->topLevelItem(i);
            for (int j = 0; j < category->childCount(); ++j)
                if (category->child(j)->flags() & Qt::ItemIsUserCheckable)
                    category->child(j)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    _update_count();
}

// The count is rebuilt from all rows on each call rather than adjusted by the single change.
void NodePluginImportDialog::_update_count() {
    int count = 0;
    for (int i = 0; i < node_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = node_tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j)
            count += is_ticked_row(category->child(j)) ? 1 : 0;
    }
    count_label->setText(QStringLiteral("已选择 %1 个节点进行导入").arg(count));
}

// Name and source are read again from plugin_data by the stored index, not from the row texts; a
// category row whose name no longer maps to a plugin entry, or an index past its node list, is
// skipped.
void NodePluginImportDialog::_import_selected() {
    struct Selected {
        QString category;
        QString name;
        QString source;
    };
    QList<Selected> selected;
    const Json categories =
        plugin_data ? plugin_data->value("categories", Json::object()) : Json::object();
    for (int i = 0; i < node_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category_item = node_tree->topLevelItem(i);
        const std::string key = category_item->text(0).toStdString();
        const auto entry = categories.find(key);
        if (entry == categories.end())
            continue;
        const Json nodes = entry->value("nodes", Json::array());
        for (int j = 0; j < category_item->childCount(); ++j) {
            const QTreeWidgetItem* row = category_item->child(j);
            const int index = row->data(0, NODE_INDEX_ROLE).toInt();
            if (is_ticked_row(row) && index < static_cast<int>(nodes.size()))
                selected.append({category_item->text(0), plugin_node_name(nodes[index]),
                                 plugin_node_source(nodes[index])});
        }
    }
    if (selected.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请至少选择一个节点进行导入。"));
        return;
    }
    // Built from the last check's result; a refused dependency that is not installed is listed
    // here too.
    QStringList missing;
    for (const auto& [module, is_installed] : dependency_status)
        if (!is_installed)
            missing << module;
    if (!missing.isEmpty() &&
        !ask_plain(this, QStringLiteral("依赖警告"),
                   QStringLiteral("以下依赖库尚未安装：\n%1\n\n部分节点可能无法正常使用。"
                                  "是否继续导入？")
                       .arg(dependency_rows(missing).join(QLatin1Char('\n')))))
        return;
    // The final confirmation comes after the dependency warning, so declining either question
    // imports nothing.
    const auto answer = QMessageBox::question(
        this, QStringLiteral("确认导入"),
        QStringLiteral("确定要导入 %1 个节点吗？\n\n导入后会自动保存到本地节点库。")
            .arg(selected.size()),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // Nodes are imported one at a time; a failure is printed with the node's shown name and the
    // rest carry on.
    int success_count = 0;
    int fail_count = 0;
    QList<NodeImports> imported;
    for (const Selected& node : selected) {
        const QString error = import_plugin_node(node.name, node.category, node.source);
        if (error.isEmpty()) {
            imported.append({node.name, node_imported_modules(node.source)});
            ++success_count;
        } else {
            print(QStringLiteral("导入节点 '%1' 失败: %2").arg(shown_name(node.name), error));
            ++fail_count;
        }
    }
    // Modules the imported nodes need but the node interpreter lacks: the nodes stay imported
    // (the packages can be installed later), with a warning naming them.
    const QStringList import_warnings =
        imported.isEmpty() ? QStringList() : import_warning_lines(check_node_imports(imported));
    for (const QString& line : import_warnings)
        colored_print(line, QStringLiteral("warning"));
    // Nodes that were registered but not stored are gone at the next start: that is a failed
    // import, whatever the count says.
    if (success_count > 0) {
        // The nodes are stored once, after all imports, and only when at least one import
        // succeeded.
        const CustomNodeSave saved = save_custom_nodes();
        if (!saved) {
            QString text = QStringLiteral("已导入 %1 个节点，但保存到本地节点库失败：\n%2\n\n"
                                          "这些节点只在本次运行中可用，下次启动时将不存在。"
                                          "请检查存储文件夹的磁盘空间和写入权限。")
                               .arg(success_count)
                               .arg(saved.error);
            if (fail_count > 0)
                text += QStringLiteral("\n\n另有 %1 个节点导入失败，请查看控制台了解失败详情。")
                            .arg(fail_count);
            show_plain(this, QMessageBox::Critical, QStringLiteral("导入失败"), text);
            // They are in the catalogue for this run: the node tree shows them.
            Q_EMIT import_completed();
            // Workers are stopped before the dialog closes, as on the success path below.
            _stop_workers();
            accept();
            return;
        }
    }
    // Since the selection is not empty, no failures means at least one node was imported. When
    // every import failed the dialog stays open after the warning, so another selection can be
    // tried.
    if (fail_count == 0) {
        QMessageBox::information(this, QStringLiteral("导入成功"),
                                 QStringLiteral("成功导入 %1 个节点！").arg(success_count));
    } else {
        QMessageBox::warning(this, QStringLiteral("导入完成"),
                             QStringLiteral("成功导入 %1 个节点\n失败 %2 个节点\n\n"
                                            "请查看控制台了解失败详情。")
                                 .arg(success_count)
                                 .arg(fail_count));
        if (success_count == 0)
            return;
    }
    // Emitted only when at least one node was imported and stored, before the dialog closes.
    Q_EMIT import_completed();
    _stop_workers();
    accept();
}

} // namespace orvane
