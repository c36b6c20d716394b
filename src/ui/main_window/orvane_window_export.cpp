// The main window's "📄 导出 .py 文件" command.

#include "core/graphics/graph_snapshot_builder.h"
#include "storage/python_exporter.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"

#include <QFileDialog>
#include <QMessageBox>

namespace orvane {

// An empty canvas ends the command with a warning before the save dialog opens, so no empty file
// is ever written.
void OrvaneWindow::export_to_python() {
    const GraphSnapshot graph = snapshot_of_scene(scene);
    if (graph.item_order.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"),
                             QStringLiteral("画布中没有节点可导出。"));
        return;
    }
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出图表为 Python 文件"), QStringLiteral("flow_chart.py"),
        QStringLiteral("Python Files (*.py);;All Files (*)"));
    // A cancelled save dialog returns an empty path, and nothing is exported.
    if (path.isEmpty())
        return;
    // The suffix check is case-sensitive: "chart" becomes "chart.py", and "chart.PY" becomes
    // "chart.PY.py".
    if (!path.endsWith(QLatin1String(".py")))
        path += QLatin1String(".py");
    // The exporter reports failure through its returned flag. On failure, its message is both
    // logged and shown in the error box.
    const auto [success, message] = export_graph_to_python(graph, path);
    if (success) {
        print(QStringLiteral("已导出 Python 文件：") + path);
        QMessageBox::information(this, QStringLiteral("导出成功"),
                                 QStringLiteral("Python 文件已导出到:\n") + path);
    } else {
        print(QStringLiteral("导出 Python 文件失败：") + message);
        QMessageBox::critical(this, QStringLiteral("导出失败"),
                              QStringLiteral("导出时出错:\n") + message);
    }
}

} // namespace orvane
