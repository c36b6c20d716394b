/*
 * Shows the interpreter's environment and installed packages, and runs pip install, uninstall and
 * requirements imports on worker threads. The owning pointers _install_thread and _import_thread
 * are the only busy state. Each action refuses to start while its own worker exists, and buttons
 * are disabled during the run. Each finish handler joins its worker, hands it to deleteLater,
 * re-enables the buttons and reloads on success. Environment, package list, package info and
 * export queries run synchronously on the GUI thread. Closing while busy asks first, then stops
 * and joins both workers.
 */
#include "ui/dialogs/package_manager_dialog.h"

#include "core/engine/engine_error.h"
#include "ui/dialogs/package_manager_threads.h"
#include "values/json_writer.h"

#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Each row stores the bare package name here because the visible text also carries the version.
// Selection, info and the context menu all read the name from this role.
constexpr int PACKAGE_NAME_ROLE = Qt::UserRole;

// A field of a record from pip as text; `fallback` when it is missing, null or empty.
QString field_text(const Json& record, const char* key, const QString& fallback) {
    // Non-string values such as numbers are written as JSON text, so a count of 42 shows as "42".
    // A present but empty string also yields the fallback.
    if (!record.is_object() || !record.contains(key))
        return fallback;
    const Json& value = record[key];
    QString text;
    if (value.is_string())
        text = QString::fromStdString(value.get<std::string>());
    else if (!value.is_null())
        text = QString::fromStdString(write_json(value));
    return text.isEmpty() ? fallback : text;
}

// Rich text lines of a bold label and a value each; values are shown as plain text.
QString labelled_lines(const QList<QPair<QString, QString>>& lines) {
    QStringList parts;
    // Label and value are both HTML-escaped because the result goes to rich-text widgets. A path
    // containing '<' therefore shows literally instead of being parsed as markup.
    for (const auto& [label, value] : lines)
        parts << QStringLiteral("<b>%1</b> %2").arg(label.toHtmlEscaped(), value.toHtmlEscaped());
    return parts.join(QStringLiteral("<br>"));
}

} // namespace

PackageManagerDialog::PackageManagerDialog(QWidget* parent, EmbeddedExecutorPtr executor)
    : QDialog(parent), _executor(std::move(executor)) {
    setWindowTitle(QStringLiteral("依赖包管理"));
    setMinimumSize(700, 500);
    auto* layout = new QVBoxLayout(this);

    auto* env_group = new QGroupBox(QStringLiteral("环境信息"), this);
    auto* env_layout = new QVBoxLayout(env_group);
    env_info_label = new QLabel(QStringLiteral("正在加载..."), env_group);
    env_info_label->setWordWrap(true);
    env_info_label->setTextFormat(Qt::RichText);
    env_layout->addWidget(env_info_label);
    layout->addWidget(env_group);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* install_group = new QGroupBox(QStringLiteral("安装/卸载包"), this);
    auto* install_layout = new QHBoxLayout(install_group);
    install_layout->addWidget(new QLabel(QStringLiteral("包名:"), install_group));
    package_input = new QLineEdit(install_group);
    package_input->setPlaceholderText(QStringLiteral("输入包名，如: requests 或 requests==2.28.0"));
    install_layout->addWidget(package_input);
    install_button = new QPushButton(QStringLiteral("安装"), install_group);
    install_layout->addWidget(install_button);
    uninstall_button = new QPushButton(QStringLiteral("卸载"), install_group);
    // Uninstall starts disabled; _on_selection_changed enables it once a row is picked.
    uninstall_button->setEnabled(false);
    install_layout->addWidget(uninstall_button);
    layout->addWidget(install_group);

    auto* list_group = new QGroupBox(QStringLiteral("已安装的包"), this);
    auto* list_layout = new QVBoxLayout(list_group);
    auto* list_buttons = new QHBoxLayout();
    refresh_button = new QPushButton(QStringLiteral("刷新"), list_group);
    import_button = new QPushButton(QStringLiteral("从 requirements.txt 导入"), list_group);
    export_button = new QPushButton(QStringLiteral("导出到 requirements.txt"), list_group);
    list_buttons->addWidget(refresh_button);
    list_buttons->addStretch();
    list_buttons->addWidget(import_button);
    list_buttons->addWidget(export_button);
    list_layout->addLayout(list_buttons);
    package_list = new QListWidget(list_group);
    // The custom policy makes a right-click emit customContextMenuRequested, which is wired to
    // _show_context_menu below.
    package_list->setContextMenuPolicy(Qt::CustomContextMenu);
    list_layout->addWidget(package_list);
    // A stretch factor of 1 gives the package list all spare height; the output box is capped at
    // 150 pixels.
    layout->addWidget(list_group, 1);

    auto* output_group = new QGroupBox(QStringLiteral("操作输出"), this);
    auto* output_layout = new QVBoxLayout(output_group);
    output_text = new QPlainTextEdit(output_group);
    output_text->setReadOnly(true);
    output_text->setMaximumHeight(150);
    output_layout->addWidget(output_text);
    layout->addWidget(output_group);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    close_button = new QPushButton(QStringLiteral("关闭"), this);
    bottom->addWidget(close_button);
    layout->addLayout(bottom);

    // Return in the name field must start an installation, not press a default button.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    connect(package_input, &QLineEdit::returnPressed, this, &PackageManagerDialog::install_package);
    connect(install_button, &QPushButton::clicked, this, &PackageManagerDialog::install_package);
    connect(uninstall_button, &QPushButton::clicked, this,
            &PackageManagerDialog::uninstall_package);
    connect(refresh_button, &QPushButton::clicked, this, &PackageManagerDialog::load_packages);
    connect(import_button, &QPushButton::clicked, this, &PackageManagerDialog::import_requirements);
    connect(export_button, &QPushButton::clicked, this, &PackageManagerDialog::export_requirements);
    // Close goes through accept and therefore through done(), which checks for running work.
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(package_list, &QListWidget::itemSelectionChanged, this,
            &PackageManagerDialog::_on_selection_changed);
    connect(package_list, &QListWidget::itemDoubleClicked, this,
            &PackageManagerDialog::show_package_info);
    connect(package_list, &QWidget::customContextMenuRequested, this,
            &PackageManagerDialog::_show_context_menu);

    // Both loads call the executor directly, so opening the dialog blocks until the environment
    // and package queries return.
    load_environment_info();
    load_packages();
}

PackageManagerDialog::~PackageManagerDialog() {
    // Stops and joins both workers without asking, so no worker thread outlives the dialog. If
    // done() already stopped them, both pointers are empty and this does nothing.
    _stop_workers();
}

bool PackageManagerDialog::is_busy() const {
    // Each pointer is set when its worker starts and cleared when its finish is handled or the
    // workers are stopped.
    return _install_thread || _import_thread;
}

void PackageManagerDialog::log(const QString& message) {
    output_text->appendPlainText(message);
    // Scrolling to the maximum keeps the newest line in view after each append.
    output_text->verticalScrollBar()->setValue(output_text->verticalScrollBar()->maximum());
}

void PackageManagerDialog::load_environment_info() {
    // Without an executor, the error is shown in the label itself and no query is made.
    if (!_executor) {
        env_info_label->setText(QStringLiteral("错误: 未提供执行器实例"));
        return;
    }
    try {
        const Json info = _executor->get_environment_info();
        const QString unknown = QStringLiteral("未知");
        env_info_label->setText(labelled_lines({
            {QStringLiteral("Python 解释器:"), field_text(info, "python_exe", unknown)},
            {QStringLiteral("Python 版本:"), field_text(info, "python_version", unknown)},
            {QStringLiteral("Site-packages:"), field_text(info, "site_packages", unknown)},
            {QStringLiteral("已安装包数:"),
             field_text(info, "installed_packages_count", QStringLiteral("0"))},
        }));
    } catch (const std::exception& e) {
        env_info_label->setText(QStringLiteral("加载环境信息失败: ") + failure_text(e));
    }
}

void PackageManagerDialog::load_packages() {
    // Without an executor, the list is left as it is and nothing is logged.
    if (!_executor)
        return;
    // The list is cleared before the query, so a failed query leaves it empty and shows a warning.
    package_list->clear();
    try {
        const Json packages = _executor->list_installed_packages();
        const QString unknown = QStringLiteral("Unknown");
        for (const Json& record : packages) {
            // A record without a name gets the fallback as both its shown text and its stored
            // name.
            const QString name = field_text(record, "name", unknown);
            auto* item = new QListWidgetItem(
                QStringLiteral("%1 (%2)").arg(name, field_text(record, "version", unknown)));
            item->setData(PACKAGE_NAME_ROLE, name);
            package_list->addItem(item);
        }
        log(QStringLiteral("已加载 %1 个包").arg(packages.size()));
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("加载包列表失败: ") + failure_text(e);
        log(message);
        QMessageBox::warning(this, QStringLiteral("错误"), message);
    }
}

void PackageManagerDialog::_on_selection_changed() {
    const QList<QListWidgetItem*> selected = package_list->selectedItems();
    // Uninstall stays disabled while a package action runs, even with a row picked.
    uninstall_button->setEnabled(!selected.isEmpty() && !_install_thread);
    // Picking a row copies its bare name into the input, which is the field install and uninstall
    // read.
    if (!selected.isEmpty())
        package_input->setText(selected.first()->data(PACKAGE_NAME_ROLE).toString());
}

void PackageManagerDialog::install_package() {
    // Only one package action runs at a time; a click or Return while one runs is ignored without
    // a message.
    if (_install_thread)
        return;
    // The text is passed on after trimming only, so a pinned form such as "requests==2.28.0"
    // reaches the worker unchanged.
    const QString package_name = package_input->text().trimmed();
    if (package_name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请输入包名"));
        return;
    }
    _run_package_action(package_name, QStringLiteral("install"));
}

void PackageManagerDialog::uninstall_package() {
    if (_install_thread)
        return;
    // The name comes from the input field, not the selection, so a name typed or edited after
    // picking a row is what gets uninstalled.
    const QString package_name = package_input->text().trimmed();
    if (package_name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请选择要卸载的包"));
        return;
    }
    const auto answer = QMessageBox::question(
        this, QStringLiteral("确认卸载"),
        QStringLiteral("确定要卸载 %1 吗？\n这可能会影响依赖此包的功能。").arg(package_name),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    _run_package_action(package_name, QStringLiteral("uninstall"));
}

// Re-enabling also turns on uninstall with no row selected. Refresh is locked along with the
// others, so the list cannot be reloaded while a worker runs.
void PackageManagerDialog::_set_package_buttons_enabled(bool enabled) {
    install_button->setEnabled(enabled);
    uninstall_button->setEnabled(enabled);
    refresh_button->setEnabled(enabled);
}

void PackageManagerDialog::_run_package_action(const QString& package_name, const QString& action) {
    if (!_executor) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("未提供执行器实例"));
        return;
    }
    _set_package_buttons_enabled(false);
    // The output is cleared per action, so the log shows only the current run.
    output_text->clear();
    log(QStringLiteral("开始%1: %2").arg(action, package_name));
    // While this pointer is set, install_package, uninstall_package and the selection handler all
    // treat a package action as running.
    _install_thread = std::make_unique<PackageInstallThread>(_executor, package_name, action);
    PackageInstallThread* thread = _install_thread.get();
    connect(thread, &package_manager::PipWorkerThread::progress_signal, this,
            &PackageManagerDialog::log);
    connect(thread, &package_manager::PipWorkerThread::finished_signal, this,
            [this, thread](bool success, const QString& output) {
                _on_package_action_finished(thread, success, output);
            });
    thread->start();
}

void PackageManagerDialog::_on_package_action_finished(PackageInstallThread* thread, bool success,
                                                       const QString& output) {
    // A worker stopped by closing the dialog was released already; its late report is dropped.
    if (thread != _install_thread.get())
        return;
    // The worker has emitted its last signal, so wait() returns once run() ends. release() then
    // clears the busy state at once, while deleteLater defers deleting the object to the event
    // loop.
    thread->wait();
    _install_thread.release()->deleteLater();
    _set_package_buttons_enabled(true);
    log(output);
    if (success) {
        log(QStringLiteral("✓ 操作成功"));
        QMessageBox::information(this, QStringLiteral("成功"), QStringLiteral("操作完成"));
        // On success, both the list and the environment info reload so the changed package and
        // count show.
        load_packages();
        load_environment_info();
    } else {
        log(QStringLiteral("✗ 操作失败"));
        QMessageBox::critical(this, QStringLiteral("失败"), QStringLiteral("操作失败:\n") + output);
    }
}

void PackageManagerDialog::import_requirements() {
    // A second import request while one runs is ignored. The import has its own pointer, separate
    // from package actions.
    if (_import_thread)
        return;
    if (!_executor) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("未提供执行器实例"));
        return;
    }
    const QString file_path = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择 requirements.txt"), QString(), REQUIREMENTS_FILTER);
    if (file_path.isEmpty())
        return;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("确认导入"),
        QStringLiteral("确定要从 %1 导入依赖吗？\n这将安装文件中列出的所有包。").arg(file_path),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    _set_package_buttons_enabled(false);
    // Unlike a package action, an import also locks import and export, so all five list and
    // package buttons stay off until it ends.
    import_button->setEnabled(false);
    export_button->setEnabled(false);
    log(QStringLiteral("开始导入: ") + file_path);
    _import_thread = std::make_unique<ImportThread>(_executor, file_path);
    ImportThread* thread = _import_thread.get();
    connect(thread, &package_manager::PipWorkerThread::progress_signal, this,
            &PackageManagerDialog::log);
    connect(thread, &package_manager::PipWorkerThread::finished_signal, this,
            [this, thread](bool success, const QString& output) {
                _on_import_finished(thread, success, output);
            });
    thread->start();
}

void PackageManagerDialog::_on_import_finished(ImportThread* thread, bool success,
                                               const QString& output) {
    if (thread != _import_thread.get())
        return;
    thread->wait();
    // The path is copied before the worker is handed to deleteLater on the next line.
    const QString file_path = thread->file_path;
    _import_thread.release()->deleteLater();
    _set_package_buttons_enabled(true);
    import_button->setEnabled(true);
    export_button->setEnabled(true);
    log(output);
    if (success) {
        log(QStringLiteral("✓ 导入成功: ") + file_path);
        QMessageBox::information(this, QStringLiteral("成功"), QStringLiteral("依赖导入完成"));
        load_packages();
        load_environment_info();
    } else {
        log(QStringLiteral("✗ 导入失败"));
        QMessageBox::critical(this, QStringLiteral("失败"), QStringLiteral("导入失败:\n") + output);
    }
}

void PackageManagerDialog::export_requirements() {
    // Export runs synchronously and is not refused while a worker runs. A false result gets a
    // generic failure message, and a thrown error shows its text.
    if (!_executor) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("未提供执行器实例"));
        return;
    }
    const QString file_path =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存 requirements.txt"),
                                     QStringLiteral("requirements.txt"), REQUIREMENTS_FILTER);
    if (file_path.isEmpty())
        return;
    try {
        if (_executor->export_requirements(file_path)) {
            log(QStringLiteral("✓ 已导出到: ") + file_path);
            QMessageBox::information(this, QStringLiteral("成功"),
                                     QStringLiteral("已导出到:\n") + file_path);
        } else {
            QMessageBox::critical(this, QStringLiteral("失败"), QStringLiteral("导出失败"));
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("错误"),
                              QStringLiteral("导出失败: ") + failure_text(e));
    }
}

void PackageManagerDialog::show_package_info(QListWidgetItem* item) {
    // Double-click handler; a null item is ignored.
    if (item)
        _show_package_info(item->data(PACKAGE_NAME_ROLE).toString());
}

void PackageManagerDialog::_show_package_info(const QString& name) {
    if (!_executor)
        return;
    const QString title = QStringLiteral("包信息: ") + name;
    try {
        const Json info = _executor->get_package_info(name);
        // A null result means the executor found no details, which is shown as a note rather than
        // an error.
        if (info.is_null()) {
            QMessageBox::information(this, title, QStringLiteral("无法获取详细信息"));
            return;
        }
        const QString missing = QStringLiteral("N/A");
        // A local box is used so its text format can be set to rich text before exec(), letting
        // the bold labels render.
        QMessageBox box(QMessageBox::Information, title,
                        labelled_lines({
                            {QStringLiteral("包名:"), field_text(info, "name", missing)},
                            {QStringLiteral("版本:"), field_text(info, "version", missing)},
                            {QStringLiteral("摘要:"), field_text(info, "summary", missing)},
                            {QStringLiteral("主页:"), field_text(info, "home-page", missing)},
                            {QStringLiteral("作者:"), field_text(info, "author", missing)},
                            {QStringLiteral("许可证:"), field_text(info, "license", missing)},
                            {QStringLiteral("位置:"), field_text(info, "location", missing)},
                        }),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::RichText);
        box.exec();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("错误"),
                             QStringLiteral("获取信息失败: ") + failure_text(e));
    }
}

QMenu* PackageManagerDialog::create_context_menu(const QPoint& pos) {
    // Returns null when the click is not on a row.
    QListWidgetItem* item = package_list->itemAt(pos);
    if (!item)
        return nullptr;
    // Making the row current also selects it, so _on_selection_changed copies its name into the
    // input. The Uninstall action, which reads the input, therefore targets this row.
    package_list->setCurrentItem(item);
    const QString name = item->data(PACKAGE_NAME_ROLE).toString();
    auto* menu = new QMenu(this);
    // The popup frees itself when closed, so callers must not keep the returned pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("查看信息")), &QAction::triggered, this,
            [this, name] { _show_package_info(name); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("卸载")), &QAction::triggered, this,
            &PackageManagerDialog::uninstall_package);
    return menu;
}

void PackageManagerDialog::_show_context_menu(const QPoint& pos) {
    if (QMenu* menu = create_context_menu(pos))
        menu->popup(package_list->viewport()->mapToGlobal(pos));
}

void PackageManagerDialog::done(int result) {
    // accept and reject both end here, so the close button, Escape and the window's close all get
    // this check. Answering No keeps the dialog open and the workers running.
    if (is_busy()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("确认关闭"), QStringLiteral("有操作正在进行中，确定要关闭吗？"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // Workers are stopped and joined before the base class hides the dialog.
        _stop_workers();
    }
    QDialog::done(result);
}

void PackageManagerDialog::_stop_workers() {
    // Ask both first, so their pip children end together, then wait for each.
    if (_install_thread)
        _install_thread->request_stop();
    if (_import_thread)
        _import_thread->request_stop();
    if (_install_thread) {
        _install_thread->wait();
        // reset() deletes the worker at once, so is_busy() turns false once both pointers are
        // cleared.
        _install_thread.reset();
    }
    if (_import_thread) {
        _import_thread->wait();
        _import_thread.reset();
    }
}

} // namespace orvane
