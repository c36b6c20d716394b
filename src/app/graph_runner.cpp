#include "app/graph_runner.h"

#include "config/settings.h"
#include "core/engine/child_lifetime.h"
#include "core/engine/graph_executor.h"
#include "core/engine/python_locator.h"
#include "core/graphics/graph_snapshot_builder.h"
#include "core/graphics/simple_node_item.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "storage/graph_file.h"
#include "storage/python_exporter.h"
#include "ui/main_window/graph_run_controller.h"
#include "utils/constants.h"
#include "utils/printing.h"
#include "utils/termination_signals.h"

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

// Loads the graph file into `scene`; false (the failure printed) when it cannot be loaded, or
// when it names node types the catalogue lacks: running or exporting the rest would report a
// success for a graph that is not there. `what` is the refused action ("运行", "导出").
bool load_headless(const QString& path, QGraphicsScene& scene, const QString& what) {
    GraphLoadResult result;
    QString error;
    if (!load_graph_file(&scene, path, GraphLoadMode::Overwrite, &result, &error)) {
        print(QStringLiteral("加载图表失败: ") + error);
        return false;
    }
    print(graph_loaded_line(path, GraphLoadMode::Overwrite));
    for (const QString& line : graph_load_warnings(result))
        colored_print(line, QStringLiteral("warning"));
    if (!result.missing_types.isEmpty()) {
        colored_print(QStringLiteral("无法%1：图表中有节点库缺少的节点类型：%2")
                          .arg(what, missing_types_text(result)),
                      QStringLiteral("error"));
        return false;
    }
    print(graph_loaded_summary(result));
    return true;
}

// Prepares the program without a display and reads the custom nodes. Items measure their text
// with real fonts, so a GUI application is needed, but never a display: the offscreen platform
// serves unless the caller chose another one.
void prepare_headless() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));
    settings();
    // The node interpreter chosen in the settings runs the graph here as in the window.
    set_configured_interpreter(setting_string(QStringLiteral("embedded_python.path"), QString()));
    python::set_print_callback([](const QString& line) { print(line); });
    python::start_interpreter();
    if (settings().get(QStringLiteral("nodes.auto_load_custom_nodes"), true) == Json(true)) {
        print(QStringLiteral("正在加载自定义节点..."));
        load_custom_nodes();
    }
}

// Modules the custom nodes import that the node interpreter cannot find, named before the run
// fails on them.
void report_custom_node_imports() {
    for (const QString& line : import_warning_lines(check_custom_node_imports()))
        print(line);
}

} // namespace

int export_saved_graph(int argc, char** argv, const QString& graph_path, const QString& out_path) {
    prepare_headless();
    QApplication app(argc, argv);
    report_custom_node_imports();
    QGraphicsScene scene;
    if (!load_headless(graph_path, scene, QStringLiteral("导出")))
        return RUN_LOAD_FAILED;
    const auto [success, message] = export_graph_to_python(snapshot_of_scene(&scene), out_path);
    if (!success) {
        print(QStringLiteral("导出 Python 文件失败：") + message);
        return RUN_NODE_FAILED;
    }
    print(QStringLiteral("已导出 Python 文件：") + out_path);
    return RUN_OK;
}

int run_saved_graph(int argc, char** argv, const QString& path) {
    prepare_headless();
    QApplication app(argc, argv);

    // SIGINT and SIGTERM stop the run as "⏹ 停止" does; the status then names the signal. The
    // handler is in place before the import look-up and the load, so a signal while they work
    // ends the program the same way instead of killing it with its children still running.
    GraphRunController controller;
    int stopped_by = 0;
    install_termination_handler(&controller, [&controller, &stopped_by](int signal) {
        if (stopped_by != 0)
            return;
        stopped_by = signal;
        print(QStringLiteral("已发送停止信号。"));
        controller.stop();
    });
    report_custom_node_imports();
    QGraphicsScene scene;
    if (!load_headless(path, scene, QStringLiteral("运行")))
        return stopped_by != 0 ? 128 + stopped_by : RUN_LOAD_FAILED;
    // A signal that came while the graph was being prepared is delivered here: nothing ran.
    QCoreApplication::processEvents();
    if (stopped_by != 0) {
        colored_print(QStringLiteral("⏹ 运行已停止"), QStringLiteral("warning"));
        return 128 + stopped_by;
    }

    const RunOutcome outcome = controller.run_and_wait(&scene);
    if (stopped_by != 0) {
        // Also what nodes that had finished before the signal left running.
        end_all_marked_descendants();
        return 128 + stopped_by;
    }
    return outcome == RunOutcome::Succeeded && !any_node_failed(scene) ? RUN_OK : RUN_NODE_FAILED;
}

} // namespace orvane
