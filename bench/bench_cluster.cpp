// Multithread elements on a Dask cluster against the same elements on this machine.
//
// 64 elements whose node sleeps 0.5 s: on a LocalCluster of 4 worker processes with one thread
// each (started before the clock runs), and locally with 4 threads. Both should take about
// 16 rounds of 0.5 s; the cluster run must stay within 1.3 times the local one, which shows
// that what an element costs on the cluster beyond its own work is small, so that on a real
// cluster the time falls as workers are added.
//
// The node interpreter is the system's Python (it has python3-distributed), for both runs.

#include "config/cluster_settings.h"
#include "core/engine/item_runs.h"
#include "core/engine/local_cluster.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/thread_executor.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "python/python_runtime.h"
#include "utils/printing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvane;

namespace {

class QuietSink : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

constexpr int ELEMENTS = 64;
constexpr int WORKERS = 4;
const QString NAP_NODE = QStringLiteral("睡眠半秒");

double multithread_seconds(const QString& scheduler) {
    set_dask_scheduler_for_process(scheduler);
    QGraphicsScene scene;
    auto* item = new MultithreadNodeItem();
    scene.addItem(item);
    ParamValue items = ParamValue::array();
    for (int i = 0; i < ELEMENTS; ++i)
        items.push_back(i);
    item->set_input_list(items);
    item->set_thread_count(WORKERS);
    auto* node = new SimpleNodeItem(NAP_NODE, get_node_function(NAP_NODE));
    scene.addItem(node);
    node->setup_ports();
    connect_ports(item->output_port(ITERATION_PORT), node->input_port(QStringLiteral("x")));

    QElapsedTimer timer;
    timer.start();
    const ParamValue results = testing::execute_multithreaded_node(item, {node});
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (results != items) {
        std::fprintf(stderr, "unexpected results: %s\n", results.dump().c_str());
        std::exit(2);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TAVRIN_EMBEDDED", "/usr/bin/python3");
    QTemporaryDir scripts;
    qputenv("TMPDIR", scripts.path().toUtf8());
    QApplication app(argc, argv);
    python::start_interpreter();

    const NodeFunctionBuild build = make_node_function(
        QStringLiteral("import time\n\ndef nap(x) -> int:\n    time.sleep(0.5)\n    return x\n"));
    if (!build.ok()) {
        std::fprintf(stderr, "node source rejected: %s\n", qPrintable(build.error));
        return 2;
    }
    build.function->name = NAP_NODE;
    build.function->is_custom = true;
    add_node_to_library(NAP_NODE, build.function, QStringLiteral("基准"));

    testing::LocalCluster cluster(WORKERS);
    if (!cluster.started()) {
        std::fprintf(stderr, "the LocalCluster did not start: %s\n", qPrintable(cluster.error()));
        return 2;
    }
    QuietSink quiet;
    set_print_sink(&quiet);
    // Once each to warm up (imports, the workers' first task), then measured.
    multithread_seconds(QString());
    multithread_seconds(cluster.address);
    const double local = multithread_seconds(QString());
    const double on_cluster = multithread_seconds(cluster.address);
    set_print_sink(nullptr);

    std::printf("multithread, %d x 0.5 s: local with %d threads %.3f s, LocalCluster of %d "
                "single-thread workers %.3f s, ratio %.2f (needs <= 1.3)\n",
                ELEMENTS, WORKERS, local, WORKERS, on_cluster, on_cluster / local);
    return on_cluster / local <= 1.3 ? 0 : 1;
}
