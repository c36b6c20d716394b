// How long the GUI thread stalls while a run goes on, and how long the copy of the canvas a
// run works on takes to make.
//
//   ./bench_run_responsiveness [python3]   (default /usr/bin/python3 as the node interpreter)
//
// A 10 ms timer ticks on the GUI thread while the run controller runs the graph on its worker
// thread and hands the reports back; the largest gap between two ticks is the longest stall
// (target: under 50 ms for a 2,000-node run and for a 16-element multithread run). The
// snapshot of a 5,000-node chain is built 11 times (target: median under 20 ms).

#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/graph_snapshot_builder.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "python/python_runtime.h"
#include "ui/main_window/graph_run_controller.h"
#include "utils/printing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace orvane;

namespace {

class DiscardSink : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

NodeFunctionPtr custom(const QString& name, const QString& source, const QStringList& params) {
    auto function = std::make_shared<NodeFunction>();
    function->name = name;
    function->source = source;
    function->is_custom = true;
    function->has_return = true;
    for (const QString& param : params)
        function->parameters << NodeParameter{param};
    return function;
}

SimpleNodeItem* add(QGraphicsScene& scene, const NodeFunctionPtr& function, qreal x, qreal y) {
    auto* node = new SimpleNodeItem(function->name, function, x, y);
    scene.addItem(node);
    node->setup_ports();
    node->is_custom_node = true;
    node->source_code = function->source;
    return node;
}

// The first node returns 0, every other adds one to its input.
void make_chain(QGraphicsScene& scene, int count) {
    const NodeFunctionPtr start =
        custom(QStringLiteral("起点"), QStringLiteral("def start():\n    return 0\n"), {});
    const NodeFunctionPtr step =
        custom(QStringLiteral("加一"), QStringLiteral("def add_one(x):\n    return x + 1\n"),
               {QStringLiteral("x")});
    SimpleNodeItem* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        SimpleNodeItem* node =
            add(scene, i == 0 ? start : step, (i % 50) * 150.0, (i / 50) * 100.0);
        if (previous)
            connect_ports(previous->output_ports.first(), node->input_ports.first());
        previous = node;
    }
}

void make_multithread(QGraphicsScene& scene, int elements) {
    auto* item = new MultithreadNodeItem();
    scene.addItem(item);
    Json list = Json::array();
    for (int i = 0; i < elements; ++i)
        list.push_back(i);
    item->set_input_list(list);
    item->set_thread_count(4);
    SimpleNodeItem* node =
        add(scene,
            custom(QStringLiteral("平方"),
                   QStringLiteral("def square(x):\n    import time\n    time.sleep(0.2)\n"
                                  "    return x * x\n"),
                   {QStringLiteral("x")}),
            300, 0);
    connect_ports(item->output_port(QStringLiteral("迭代值")), node->input_ports.first());
}

// The largest gap between 10 ms ticks on this thread while the scene's graph runs.
double longest_stall_ms(const QGraphicsScene& scene, double* run_ms) {
    GraphRunController controller;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    timer.start(10);
    controller.run_and_wait(&scene);
    *run_ms = clock.nsecsElapsed() / 1e6;
    timer.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString python =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/bin/python3");
    QTemporaryDir work;
    const QString interpreter = work.filePath(QStringLiteral("embedded/bin/python3"));
    QDir().mkpath(QFileInfo(interpreter).absolutePath());
    QFile::link(python, interpreter);
    qputenv("TAVRIN_EMBEDDED", interpreter.toUtf8());
    reset_executor();
    reset_batch_executor();
    DiscardSink sink;
    set_print_sink(&sink);
    // The editor starts its embedded interpreter at start-up, not during a run.
    python::start_interpreter();

    std::printf("GUI thread during a run (10 ms ticks)\n");
    std::printf("  %-28s %12s %12s\n", "graph", "run ms", "stall ms");
    {
        QGraphicsScene scene;
        make_chain(scene, 2000);
        double run_ms = 0;
        const double stall = longest_stall_ms(scene, &run_ms);
        std::printf("  %-28s %12.1f %12.1f\n", "2,000-node chain", run_ms, stall);
    }
    {
        QGraphicsScene scene;
        make_multithread(scene, 16);
        double run_ms = 0;
        const double stall = longest_stall_ms(scene, &run_ms);
        std::printf("  %-28s %12.1f %12.1f\n", "16-element multithread", run_ms, stall);
    }

    std::printf("\nsnapshot of the canvas (median of 11)\n");
    for (int count : {1000, 5000, 20000}) {
        QGraphicsScene scene;
        make_chain(scene, count);
        QList<double> times;
        qsizetype wires = 0;
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer timer;
            timer.start();
            const GraphSnapshot snapshot = snapshot_of_scene(&scene);
            times << timer.nsecsElapsed() / 1e6;
            wires = snapshot.wires.size();
        }
        std::sort(times.begin(), times.end());
        std::printf("  %6d nodes, %6lld wires: %8.2f ms\n", count, static_cast<long long>(wires),
                    times[5]);
    }
    set_print_sink(nullptr);
    return 0;
}
