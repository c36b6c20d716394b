// Saving and loading a large graph: 5,000 function nodes with a wire from each to the next; and
// loading a file that repeats one wire 100,000 times (loaded as one wire), up to the copy of the
// canvas a run works on.
// Then loading and exporting a graph of one loop and one multithread node with very long names
// (100,000 characters to 5 MB): the time should grow with the length, not its square.
// Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_graph_file

#include "core/graphics/connection_item.h"
#include "core/graphics/graph_snapshot_builder.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "storage/graph_file.h"
#include "storage/python_exporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvane;

namespace {

constexpr int NODE_COUNT = 5000;
constexpr int WIRE_COPIES = 100000;

double elapsed_ms(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

void build_chain(QGraphicsScene& scene) {
    const NodeFunctionPtr function = get_node_function(QStringLiteral("字符串"));
    SimpleNodeItem* previous = nullptr;
    SimpleNodeItem* first = nullptr;
    for (int i = 0; i < NODE_COUNT; ++i) {
        auto* node = new SimpleNodeItem(function->name, function, (i % 100) * 200.0,
                                        (i / 100) * 120.0);
        scene.addItem(node);
        node->setup_ports();
        node->param_values["value"] = QStringLiteral("值 %1").arg(i).toStdString();
        if (previous)
            connect_ports(previous->output_port(QStringLiteral("output")),
                          node->input_port(QStringLiteral("value")));
        previous = node;
        if (!first)
            first = node;
    }
    // Close the chain so that there are as many wires as nodes.
    connect_ports(previous->output_port(QStringLiteral("output")),
                  first->input_port(QStringLiteral("value")));
}

// One loop and one multithread node named with `length` characters: load of the saved document
// into items, then the export of the loaded scene.
void bench_long_names(const QString& folder, qsizetype length) {
    const QString name = QStringLiteral("循环名").repeated(length / 3 + 1).left(length);
    ParamValue document;
    {
        QGraphicsScene source;
        source.addItem(new ListLoopNodeItem(QStringLiteral("L"), 0, 0));
        source.addItem(new MultithreadNodeItem(QStringLiteral("M"), 0, 400));
        document = build_graph_document(&source);
        document["loop_nodes"][0]["loop_name"] = name.toStdString();
        document["thread_nodes"][0]["node_name"] = name.toStdString();
    }
    QElapsedTimer timer;
    timer.start();
    QGraphicsScene target;
    load_graph_document(&target, document, GraphLoadMode::Overwrite);
    const double load_ms = elapsed_ms(timer);
    timer.restart();
    const ExportOutcome exported =
        export_graph_to_python(snapshot_of_scene(&target), folder + QStringLiteral("/long.py"));
    const double export_ms = elapsed_ms(timer);
    std::printf("names of %9lld characters: load %8.1f ms, export %8.1f ms%s\n",
                static_cast<long long>(length), load_ms, export_ms,
                exported.first ? "" : " (export failed)");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.json"));

    QGraphicsScene source;
    build_chain(source);

    QElapsedTimer timer;
    timer.start();
    const ParamValue document = build_graph_document(&source);
    QString error;
    if (!write_graph_file(path, document, &error)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    const double save_ms = elapsed_ms(timer);

    QGraphicsScene target;
    timer.restart();
    const std::optional<ParamValue> read = read_graph_file(path, &error);
    const double parse_ms = elapsed_ms(timer);
    const GraphLoadResult result = load_graph_document(&target, *read, GraphLoadMode::Overwrite);
    const double load_ms = elapsed_ms(timer);

    std::printf("nodes %d, wires %zu\n", result.created_count, document["connections"].size());
    std::printf("save (document + atomic write): %.1f ms\n", save_ms);
    std::printf("load (read + parse):            %.1f ms\n", parse_ms);
    std::printf("load (read + parse + items):    %.1f ms\n", load_ms);

    ParamValue wires = ParamValue::array();
    for (int i = 0; i < WIRE_COPIES; ++i)
        wires.push_back(
            {{"from_node", 1}, {"from_port", "output"}, {"to_node", 2}, {"to_port", "data"}});
    const ParamValue duplicated = {
        {"nodes", {{{"id", 1}, {"type", "整数"}}, {{"id", 2}, {"type", "打印节点"}, {"x", 300.0}}}},
        {"connections", std::move(wires)}};
    QGraphicsScene copies;
    timer.restart();
    const GraphLoadResult copies_result =
        load_graph_document(&copies, duplicated, GraphLoadMode::Overwrite);
    const double copies_load_ms = elapsed_ms(timer);
    timer.restart();
    const GraphSnapshot snapshot = snapshot_of_scene(&copies);
    const double snapshot_ms = elapsed_ms(timer);
    std::printf("%d copies of one wire: load %.1f ms (%d dropped), run copy %.1f ms (%lld wires)\n",
                WIRE_COPIES, copies_load_ms, copies_result.duplicate_wires, snapshot_ms,
                static_cast<long long>(snapshot.wires.size()));
    const QStringList args = app.arguments();
    // "--names-up-to N": stop the long-name series at N characters (the series before the
    // change took minutes from 200,000 on).
    const qsizetype up_to = args.size() > 2 && args.at(1) == QLatin1String("--names-up-to")
                                ? args.at(2).toLongLong()
                                : 5'000'000;
    for (const qsizetype length : {qsizetype(10'000), qsizetype(100'000), qsizetype(200'000),
                                   qsizetype(1'000'000), qsizetype(5'000'000)})
        if (length <= up_to)
            bench_long_names(dir.path(), length);
    return 0;
}
