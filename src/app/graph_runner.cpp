#include "app/graph_runner.h"

#include "config/cluster_settings.h"
#include "config/constants.h"
#include "config/settings.h"
#include "core/engine/child_lifetime.h"
#include "core/engine/graph_executor.h"
#include "core/engine/node_preview.h"
#include "core/engine/python_locator.h"
#include "core/model/model_snapshot.h"
#include "core/nodes/shown_name.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "storage/graph_reader.h"
#include "storage/python_exporter.h"
#include "utils/printing.h"
#include "utils/termination_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QThread>
#include <algorithm>

namespace orvane {

namespace {

// Reads the graph file into a model; false (the failure printed) when it cannot be read, or
// when it names node types the catalogue lacks: running or exporting the rest would report a
// success for a graph that is not there. `what` is the refused action ("运行", "导出").
bool read_headless(const QString& path, GraphReading& reading, const QString& what) {
    QString error;
    if (!read_graph_model_file(path, &reading, &error)) {
        print(QStringLiteral("加载图表失败: ") + error);
        return false;
    }
    const GraphLoadResult& result = reading.result;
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

// Prepares the program and reads the custom nodes. Nothing here needs a display, a font or a
// GUI platform: the graph is read into a model, never into canvas items.
void prepare_headless() {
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

// Keeps each function node's last status and previews, from the run's thread: the run failed
// when a node ended in an error; the previews are those of each node's last successful result.
class RunRecorder : public RunObserver {
public:
    void node_status(ItemId id, NodeStatus status, const ParamValue&, const QString&) override {
        QMutexLocker lock(&_lock);
        _statuses.insert(id, status);
        if (status != NodeStatus::Success)
            _previews.remove(id);
    }
    void node_previews(ItemId id, const NodePreviews& previews) override {
        QMutexLocker lock(&_lock);
        _previews.insert(id, previews);
    }
    bool any_failed() const {
        QMutexLocker lock(&_lock);
        for (const NodeStatus status : _statuses)
            if (status == NodeStatus::Error)
                return true;
        return false;
    }
    NodePreviews previews(ItemId id) const {
        QMutexLocker lock(&_lock);
        return _previews.value(id);
    }

private:
    mutable QMutex _lock;
    QHash<ItemId, NodeStatus> _statuses;
    QHash<ItemId, NodePreviews> _previews;
};

// A node name as part of a file name: separators and control characters become "_", and a long
// name is cut so that the whole file name stays within what file systems allow (255 bytes).
QString file_name_part(const QString& name) {
    constexpr qsizetype MAX_PART = 60; // at most 240 bytes of UTF-8
    qsizetype length = std::min(name.size(), MAX_PART);
    if (length < name.size() && name.at(length - 1).isHighSurrogate())
        --length; // never half a character
    QString part;
    for (const QChar c : name.first(length))
        part += (c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                 c.category() == QChar::Other_Control || c == QChar::Null)
                    ? QLatin1Char('_')
                    : c;
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
        part = QStringLiteral("_");
    return part;
}

// Writes the previews of every function node of the run into `dir`, one line per file; false
// when a file could not be written (each failure printed).
bool write_previews(const GraphSnapshot& snapshot, const RunRecorder& recorder,
                    const QString& dir) {
    QList<const FunctionNodeSnapshot*> nodes;
    for (const FunctionNodeSnapshot& node : snapshot.nodes)
        nodes << &node;
    std::sort(
        nodes.begin(), nodes.end(),
        [](const FunctionNodeSnapshot* a, const FunctionNodeSnapshot* b) { return a->id < b->id; });
    bool written = true;
    for (const FunctionNodeSnapshot* node : nodes) {
        const NodePreviews previews = recorder.previews(node->id);
        const QString stem = QStringLiteral("%1-%2").arg(node->id).arg(file_name_part(node->name));
        const auto files =
            std::count_if(previews.begin(), previews.end(),
                          [](const NodePreview& p) { return p.kind != PreviewKind::Note; });
        int number = 0;
        for (const NodePreview& preview : previews) {
            if (preview.kind == PreviewKind::Note) {
                colored_print(QStringLiteral("节点 '%1' 没有预览：%2")
                                  .arg(shown_name(node->name), preview.note),
                              QStringLiteral("warning"));
                continue;
            }
            ++number;
            const QString name =
                (files > 1 ? QStringLiteral("%1-%2").arg(stem).arg(number) : stem) +
                QLatin1Char('.') + preview_file_suffix(preview);
            const QString path = QDir(dir).filePath(name);
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(preview.data) != preview.data.size() || !file.commit()) {
                colored_print(QStringLiteral("无法写出预览 %1：%2").arg(path, file.errorString()),
                              QStringLiteral("error"));
                written = false;
                continue;
            }
            print(preview.note.isEmpty()
                      ? QStringLiteral("预览：") + path
                      : QStringLiteral("预览：%1（%2）").arg(path, preview.note));
        }
    }
    return written;
}

} // namespace

int export_saved_graph(int argc, char** argv, const QString& graph_path, const QString& out_path) {
    prepare_headless();
    QCoreApplication app(argc, argv);
    report_custom_node_imports();
    GraphReading reading;
    if (!read_headless(graph_path, reading, QStringLiteral("导出")))
        return RUN_LOAD_FAILED;
    const auto [success, message] =
        export_graph_to_python(snapshot_of_model(reading.model), out_path);
    if (!success) {
        print(QStringLiteral("导出 Python 文件失败：") + message);
        return RUN_NODE_FAILED;
    }
    print(QStringLiteral("已导出 Python 文件：") + out_path);
    return RUN_OK;
}

std::optional<RunArguments> parse_run_arguments(const QStringList& arguments) {
    static const QString DASK = QStringLiteral("--dask-scheduler");
    static const QString PREVIEWS = QStringLiteral("--previews");
    RunArguments run;
    bool have_graph = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // "--option VALUE" or "--option=VALUE" for the two options; nullopt for anything else.
        auto value_of = [&](const QString& option) -> std::optional<QString> {
            if (argument == option)
                return i + 1 < arguments.size() ? std::optional<QString>(arguments.at(++i))
                                                : std::optional<QString>(QString());
            if (argument.startsWith(option + QLatin1Char('=')))
                return argument.mid(option.size() + 1);
            return std::nullopt;
        };
        if (const std::optional<QString> address = value_of(DASK)) {
            if (run.dask_scheduler || address->trimmed().isEmpty())
                return std::nullopt;
            run.dask_scheduler = address->trimmed();
        } else if (const std::optional<QString> folder = value_of(PREVIEWS)) {
            if (!run.previews_dir.isEmpty() || folder->isEmpty())
                return std::nullopt;
            run.previews_dir = *folder;
        } else if (have_graph) {
            return std::nullopt;
        } else {
            run.graph_path = argument;
            have_graph = true;
        }
    }
    return have_graph ? std::optional<RunArguments>(run) : std::nullopt;
}

int run_saved_graph(int argc, char** argv, const RunArguments& arguments) {
    const QString& path = arguments.graph_path;
    const QString& previews_dir = arguments.previews_dir;
    prepare_headless();
    if (arguments.dask_scheduler)
        set_dask_scheduler_for_process(*arguments.dask_scheduler);
    QCoreApplication app(argc, argv);
    if (!previews_dir.isEmpty() && !QDir().mkpath(previews_dir)) {
        colored_print(QStringLiteral("无法创建预览文件夹：") + previews_dir,
                      QStringLiteral("error"));
        return RUN_LOAD_FAILED;
    }

    // SIGINT and SIGTERM stop the run as "⏹ 停止" does; the status then names the signal. The
    // handler is in place before the import look-up and the read, so a signal while they work
    // ends the program the same way instead of killing it with its children still running.
    const StopTokenPtr stop = std::make_shared<StopToken>();
    QObject handler_context;
    int stopped_by = 0;
    install_termination_handler(&handler_context, [&stop, &stopped_by](int signal) {
        if (stopped_by != 0)
            return;
        stopped_by = signal;
        print(QStringLiteral("已发送停止信号。"));
        stop->request_stop();
    });
    report_custom_node_imports();
    GraphReading reading;
    if (!read_headless(path, reading, QStringLiteral("运行")))
        return stopped_by != 0 ? 128 + stopped_by : RUN_LOAD_FAILED;
    // A signal that came while the graph was being prepared is delivered here: nothing ran.
    QCoreApplication::processEvents();
    if (stopped_by != 0) {
        colored_print(QStringLiteral("⏹ 运行已停止"), QStringLiteral("warning"));
        return 128 + stopped_by;
    }

    // The run works on its own thread; this one waits for it and meanwhile handles signals.
    GraphSnapshot snapshot = snapshot_of_model(reading.model);
    // Previews cost time; they are made only when they are written.
    snapshot.make_previews = !previews_dir.isEmpty();
    RunRecorder recorder;
    RunOutcome outcome = RunOutcome::Succeeded;
    QThread* runner = QThread::create(
        [&] { outcome = run_graph(snapshot, &recorder, stop.get()); });
    runner->setObjectName(QStringLiteral("graph_run"));
    QEventLoop waiting;
    QObject::connect(runner, &QThread::finished, &waiting, &QEventLoop::quit);
    runner->start();
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    runner->wait();
    delete runner;

    if (stopped_by != 0) {
        // Also what nodes that had finished before the signal left running.
        end_all_marked_descendants();
        return 128 + stopped_by;
    }
    const bool previews_written =
        previews_dir.isEmpty() || write_previews(snapshot, recorder, previews_dir);
    return outcome == RunOutcome::Succeeded && !recorder.any_failed() && previews_written
               ? RUN_OK
               : RUN_NODE_FAILED;
}

} // namespace orvane
