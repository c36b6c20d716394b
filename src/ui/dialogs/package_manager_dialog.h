#pragma once

#include "core/engine/embedded_executor.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// Shows the node interpreter's environment and installed packages and changes them through pip:
// install or uninstall one package, install a requirements file, export one, show a package's
// details. Long pip runs go to worker threads; while one runs the buttons that would start a
// second are disabled, and closing asks first and then ends the pip child.
namespace orvane {

namespace package_manager {
class PackageInstallThread;
class ImportThread;
} // namespace package_manager

class PackageManagerDialog : public QDialog {
    Q_OBJECT
public:
    using PackageInstallThread = package_manager::PackageInstallThread;
    using ImportThread = package_manager::ImportThread;

    static inline const QString REQUIREMENTS_FILTER =
        QStringLiteral("Requirements Files (requirements.txt);;All Files (*)");

    PackageManagerDialog(QWidget* parent, EmbeddedExecutorPtr executor);
    ~PackageManagerDialog() override;

    QLabel* env_info_label = nullptr;
    QLineEdit* package_input = nullptr;
    QPushButton* install_button = nullptr;
    QPushButton* uninstall_button = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* close_button = nullptr;
    QListWidget* package_list = nullptr;
    QPlainTextEdit* output_text = nullptr;

    bool is_busy() const;
    PackageInstallThread* install_thread() const { return _install_thread.get(); }
    ImportThread* import_thread() const { return _import_thread.get(); }

    void load_environment_info();
    void load_packages();
    void install_package();
    void uninstall_package();
    void import_requirements();
    void export_requirements();
    void show_package_info(QListWidgetItem* item);
    // The menu for the row at `pos` (list viewport coordinates); none outside the rows.
    QMenu* create_context_menu(const QPoint& pos);
    void log(const QString& message);

    // Every way of closing passes here: while a worker runs it asks, then stops the worker.
    void done(int result) override;

private:
    void _run_package_action(const QString& package_name, const QString& action);
    void _on_package_action_finished(PackageInstallThread* thread, bool success,
                                     const QString& output);
    void _on_import_finished(ImportThread* thread, bool success, const QString& output);
    void _show_package_info(const QString& name);
    void _on_selection_changed();
    void _show_context_menu(const QPoint& pos);
    void _set_package_buttons_enabled(bool enabled);
    void _stop_workers();

    EmbeddedExecutorPtr _executor;
    std::unique_ptr<PackageInstallThread> _install_thread;
    std::unique_ptr<ImportThread> _import_thread;
};

} // namespace orvane
