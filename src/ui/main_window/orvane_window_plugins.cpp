// The main window's node plugin export and import commands.

#include "core/engine/embedded_executor.h"
#include "core/nodes/node_library.h"
#include "ui/dialogs/node_plugin_export_dialog.h"
#include "ui/dialogs/node_plugin_import_dialog.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"

#include <QMessageBox>

namespace orvane {

void OrvaneWindow::_export_node_plugin() {
    if (custom_node_categories().isEmpty()) {
        QMessageBox::information(
            this, QStringLiteral("提示"),
            QStringLiteral("当前没有自定义节点可以导出。\n\n请先创建自定义节点。"));
        return;
    }
    NodePluginExportDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        print(QStringLiteral("节点插件导出完成。"));
}

void OrvaneWindow::_import_node_plugin() {
    EmbeddedExecutorPtr executor;
    try {
        executor = get_executor();
    } catch (const std::exception&) {
        // Nodes can still be imported; the dialog reports the missing interpreter when it
        // needs one.
    }
    NodePluginImportDialog dialog(this, QString(), executor);
    connect(&dialog, &NodePluginImportDialog::import_completed, this,
            &OrvaneWindow::_refresh_node_tree);
    dialog.exec();
}

} // namespace orvane
