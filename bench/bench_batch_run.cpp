// Batch run speed: a chain of 2,000 function nodes run end to end by the run driver, against
// the bare interpreter running an equivalent hand-written script; and the growth of ordering
// plus script building with the number of nodes.
//
//   QT_QPA_PLATFORM=offscreen ./bench_batch_run [python]

#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/graph_executor.h"
#include "core/engine/item_runs.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "utils/printing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace orvane;

namespace {

// Print sink that drops every line, so node output costs no console time during the timed runs; it
// is installed before the first run and removed before the report.
class DiscardSink : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

// A chain: the first node returns 0, every other adds one to its input.
QList<SimpleNodeItem*> make_chain(QGraphicsScene& scene, int count) {
    // Both function descriptions are shared by every node: node 0 uses `start`, all later nodes
    // use `step`.
    auto start = std::make_shared<NodeFunction>();
    start->name = QStringLiteral("起点");
    start->source = QStringLiteral("def start():\n    return 0\n");
    start->is_custom = true;
    start->has_return = true;
    auto step = std::make_shared<NodeFunction>();
    step->name = QStringLiteral("加一");
    step->source = QStringLiteral("def add_one(x):\n    return x + 1\n");
    step->is_custom = true;
    step->has_return = true;
    step->parameters << NodeParameter{QStringLiteral("x")};

    QList<SimpleNodeItem*> nodes;
    for (int i = 0; i < count; ++i) {
        // Fifty nodes per row; for example, i = 120 gives x = (120 % 50) * 150 = 3000 and y = (120
        // / 50) * 100 = 200.
        auto* node = new SimpleNodeItem(i == 0 ? start->name : step->name, i == 0 ? start : step,
                                        (i % 50) * 150, (i / 50) * 100);
        scene.addItem(node);
        node->setup_ports();
        if (i > 0)
            connect_ports(nodes.back()->output_ports.first(), node->input_ports.first());
        nodes << node;
    }
    // After reversing, the last node of the chain comes first, which is the node main checks for
    // CHAIN - 1.
    std::reverse(nodes.begin(), nodes.end()); // the worst list order for the queue
    return nodes;
}

// The same computation written by hand: the functions, the calls, one JSON block.
QString hand_written_script(int count) {
    // Each step gets its own numbered function (add_one_1 to add_one_{count-1}), so there are as
    // many definitions as there are nodes.
    QString script = QStringLiteral("import json\n\ndef start():\n    return 0\n\n");
    for (int i = 1; i < count; ++i)
        script += QStringLiteral("def add_one_%1(x):\n    return x + 1\n\n").arg(i);
    script += QStringLiteral("def main():\n    results = {}\n    r = start()\n"
                             "    results['node_0'] = {'success': True, 'result': r}\n");
    for (int i = 1; i < count; ++i)
        script += QStringLiteral("    r = add_one_%1(r)\n"
                                 "    results['node_%1'] = {'success': True, 'result': r}\n")
                      .arg(i);
    // The markers delimit the JSON so that bare_run can cut it out of stdout.
    script += QStringLiteral("    print('__START__')\n    print(json.dumps(results))\n"
                             "    print('__END__')\n\nmain()\n");
    return script;
}

// Takes its own copy and sorts it, then reads the upper middle element: index 2 of 5 values. The
// list must not be empty.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen is set only when the caller has set no platform, so an explicit choice is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString python =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/bin/python3");
    QTemporaryDir work;
    // The chosen interpreter is linked into the temporary folder as embedded/bin/python3, and
    // TAVRIN_EMBEDDED is pointed at that link.
    const QString interpreter = work.filePath(QStringLiteral("embedded/bin/python3"));
    QDir().mkpath(QFileInfo(interpreter).absolutePath());
    QFile::link(python, interpreter);
    qputenv("TAVRIN_EMBEDDED", interpreter.toUtf8());
    DiscardSink sink;
    set_print_sink(&sink);
    constexpr int RUNS = 5;

    // End to end through the run driver.
    constexpr int CHAIN = 2000;
    QList<double> engine_ms;
    bool all_ok = true;
    for (int run = 0; run < RUNS; ++run) {
        // A fresh scene and chain each run keeps runs independent, and building the chain stays
        // outside the timer.
        QGraphicsScene scene;
        const QList<SimpleNodeItem*> nodes = make_chain(scene, CHAIN);
        QElapsedTimer timer;
        timer.start();
        // The call comes before `&& all_ok`, so every run executes even after an earlier failure.
        all_ok = testing::execute_graph(nodes) && all_ok;
        engine_ms << timer.nsecsElapsed() / 1e6;
        // The first node after reversal is the end of the chain, so the expected value is 1999.
        all_ok = all_ok && nodes.first()->result == ParamValue(CHAIN - 1);
    }

    // The batch executor alone: script, child, reading the block; no statuses, no console.
    QList<double> batch_ms;
    // The generated script is kept so the bare interpreter can later run exactly the script built
    // for this chain.
    QString generated;
    {
        QGraphicsScene scene;
        const QList<SimpleNodeItem*> nodes = make_chain(scene, CHAIN);
        // The scene, chain and executor are built once, so only batch_run falls inside the timer.
        const BatchGraphExecutor executor(python);
        generated = testing::build_batch_script(testing::run_order(nodes), QStringLiteral("bench"));
        for (int run = 0; run < RUNS; ++run) {
            QElapsedTimer timer;
            timer.start();
            const BatchOutcome outcome = testing::batch_run(executor, nodes);
            batch_ms << timer.nsecsElapsed() / 1e6;
            // A correct run yields one result per node.
            all_ok = all_ok && outcome.success && outcome.results.size() == CHAIN;
        }
    }

    // The bare interpreter on a script written by hand: with the per-node error capture and
    // log lines the editor's script has (the same work), and as a minimal chain.
    auto bare_run = [&](const QString& name, const QString& text, const char* start,
                        const char* end) {
        const QString path = work.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.close();
        QList<double> times;
        for (int run = 0; run < RUNS; ++run) {
            QElapsedTimer timer;
            timer.start();
            QProcess process;
            process.start(python, {path});
            // A timeout of -1 waits with no time limit.
            process.waitForFinished(-1);
            const QByteArray out = process.readAllStandardOutput();
            // a is the position just past the start marker and b is the end marker; the JSON
            // between them is parsed inside the timed span.
            const qsizetype a = out.indexOf(start) + qstrlen(start), b = out.indexOf(end);
            const auto parsed = ParamValue::parse(out.mid(a, b - a).toStdString());
            times << timer.nsecsElapsed() / 1e6;
            // An empty parse counts as a wrong result.
            all_ok = all_ok && !parsed.empty();
        }
        return median(times);
    };
    // These markers carry the tag "bench" that was given to build_batch_script.
    const double same_work = bare_run(QStringLiteral("same_work.py"), generated,
                                      "__BATCH_RESULT_START_bench__", "__BATCH_RESULT_END_bench__");
    const double minimal =
        bare_run(QStringLiteral("minimal.py"), hand_written_script(CHAIN), "__START__", "__END__");
    // The sink is detached before printing the report.
    set_print_sink(nullptr);
    const double engine = median(engine_ms), batch = median(batch_ms);
    std::printf("chain of %d nodes, median of %d runs (%s)\n", CHAIN, RUNS,
                all_ok ? "results correct" : "RESULTS WRONG");
    std::printf("  run driver end to end                 : %8.1f ms\n", engine);
    std::printf("  batch executor alone                  : %8.1f ms\n", batch);
    // The ratio is driver time over bare time; for example, 600 ms against 400 ms prints 1.50.
    std::printf("  bare interpreter, same work by hand   : %8.1f ms   ratio %.2f\n", same_work,
                engine / same_work);
    std::printf("  bare interpreter, minimal chain       : %8.1f ms   ratio %.2f\n", minimal,
                engine / minimal);

    // Ordering and script building alone.
    std::printf("\nordering + script building (median of %d)\n", RUNS);
    std::printf("  %6s %10s %12s %14s\n", "nodes", "order ms", "script ms", "us per node");
    // The counts double each time, so linear growth shows as a steady figure in the "us per node"
    // column.
    for (int count : {1000, 2000, 4000, 8000}) {
        QGraphicsScene scene;
        const QList<SimpleNodeItem*> nodes = make_chain(scene, count);
        QList<double> order_ms, script_ms;
        qsizetype size = 0;
        for (int run = 0; run < RUNS; ++run) {
            // The ItemRun copy and its RunNode list are made outside the timer, so only ordering
            // and script building are measured.
            testing::ItemRun copy(nodes);
            const QList<RunNode*> copies = copy.nodes(nodes);
            QElapsedTimer timer;
            timer.start();
            const QList<RunNode*> ordered = BatchGraphExecutor::run_order(copies);
            order_ms << timer.nsecsElapsed() / 1e6;
            timer.restart();
            size = BatchGraphExecutor::build_script(ordered, QStringLiteral("bench")).size();
            script_ms << timer.nsecsElapsed() / 1e6;
        }
        const double o = median(order_ms), s = median(script_ms);
        // Microseconds per node is (order + script) ms × 1000 / count; for example, 3 ms for 2000
        // nodes gives 1.5.
        std::printf("  %6d %10.2f %12.2f %14.2f   (%lld characters)\n", count, o, s,
                    (o + s) * 1000 / count, static_cast<long long>(size));
    }
    // The exit status is nonzero when any correctness check failed.
    return all_ok ? 0 : 1;
}
