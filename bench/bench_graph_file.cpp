// Saving and loading a large graph: 5,000 function nodes with a wire from each to the next; and
// loading a file that repeats one wire 100,000 times (loaded as one wire), up to the copy of the
// canvas a run works on.
// Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_graph_file

#include "core/graphics/connection_item.h"
#include "core/graphics/graph_snapshot_builder.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "storage/graph_file.h"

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
    return 0;
}
