#include "app/graph_runner.h"

#include "config/settings.h"
#include "core/engine/graph_executor.h"
#include "core/graphics/simple_node_item.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "storage/graph_file.h"
#include "utils/constants.h"
#include "utils/printing.h"

#include <QApplication>
#include <QGraphicsScene>

namespace orvane {

namespace {

bool any_node_failed(const QGraphicsScene& scene) {
    for (const SimpleNodeItem* node : get_function_nodes(&scene))
        if (node->get_status() == SimpleNodeItem::STATUS_ERROR)
            return true;
    return false;
}

} // namespace

int run_saved_graph(int argc, char** argv, const QString& path) {
    // Items measure their text with real fonts, so a GUI application is needed, but never a
    // display: the offscreen platform serves unless the caller chose another one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));
    settings();
    python::set_print_callback([](const QString& line) { print(line); });
    python::start_interpreter();
    if (settings().get(QStringLiteral("nodes.auto_load_custom_nodes"), true) == Json(true)) {
        print(QStringLiteral("正在加载自定义节点..."));
        load_custom_nodes();
    }
    QApplication app(argc, argv);

    QGraphicsScene scene;
    GraphLoadResult result;
    QString error;
    if (!load_graph_file(&scene, path, GraphLoadMode::Overwrite, &result, &error)) {
        print(QStringLiteral("加载图表失败: ") + error);
        return RUN_LOAD_FAILED;
    }
    print(graph_loaded_line(path, GraphLoadMode::Overwrite));
    print(graph_loaded_summary(result));

    const bool succeeded = run_graph(&scene);
    return succeeded && !any_node_failed(scene) ? RUN_OK : RUN_NODE_FAILED;
}

} // namespace orvane
