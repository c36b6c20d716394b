#pragma once

#include "core/engine/embedded_executor.h"
#include "ui/dialogs/dependency_check_thread.h"
#include "values/json_value.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Reads a node plugin file, shows which of its packages the node interpreter lacks and installs
// them on request, marks the nodes that exist already, and registers the ticked new ones in the
// catalogue, saving the custom nodes at once. Its workers never outlive it.
namespace orvane {

class PackageInstallThread;

class NodePluginImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit NodePluginImportDialog(QWidget* parent = nullptr,
                                    const QString& plugin_path = QString(),
                                    EmbeddedExecutorPtr executor = nullptr);
    ~NodePluginImportDialog() override;

    QLineEdit* path_edit = nullptr;
    QPushButton* browse_button = nullptr;
    QLabel* info_label = nullptr;
    QLabel* dependency_status_label = nullptr;
    QTreeWidget* dependency_tree = nullptr;
    QPushButton* install_button = nullptr;
    QPushButton* skip_button = nullptr;
    QTreeWidget* node_tree = nullptr;
    QLabel* count_label = nullptr;
    // The source of the node row picked in node_tree, read-only: a plugin is code that runs on
    // this computer when a graph runs, so each node can be read before it is imported.
    QPlainTextEdit* source_view = nullptr;
    QPushButton* select_all_button = nullptr;
    QPushButton* deselect_all_button = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* cancel_button = nullptr;

    std::optional<Json> plugin_data;
    QSet<QString> existing_nodes;
    DependencyStatus dependency_status;
    EmbeddedExecutorPtr executor;

    void load_plugin_file(const QString& path);
    bool dependency_check_running() const;
    bool install_running() const;

    void _install_dependencies();
    void _import_selected();
    // Closing by any means asks first while an installation runs, then stops the workers.
    void reject() override;

Q_SIGNALS:
    void import_completed();

private:
    void _browse_file();
    void _check_dependencies();
    void _start_dependency_check(const QStringList& dependencies);
    void _on_dependency_check_finished(const DependencyStatus& status);
    void _on_install_finished(bool success, const QString& message, bool any_installed);
    void _skip_install();
    void _fill_node_tree();
    void _set_all(bool ticked);
    void _update_count();
    void _stop_workers();

    QPointer<DependencyCheckThread> _check_thread;
    QPointer<PackageInstallThread> _install_thread;
    int _check_generation = 0;
    int _install_generation = 0;
};

} // namespace orvane
