// Multithread and loop runs against the node interpreter.
//
// 1. A multithread node over 16 elements whose node sleeps 0.25 s, with 8 threads and with 1.
//    Eight workers each waiting for their own child should be at least 6 times faster.
// 2. A 1,000-iteration range loop in batch mode, against one bare interpreter start: all
//    iterations share one child process, so the loop should cost about one start.
//
// The interpreter is the one the program finds (TAVRIN_EMBEDDED, python_embedded); without
// one, a virtual environment of the system Python made for the run.

#include "core/engine/child_process.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/item_runs.h"
#include "core/engine/loop_executor.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/thread_executor.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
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
#include <cstdlib>
#include <functional>

using namespace orvane;

namespace {

// Swallows the console: the bench measures the run, not the printing.
class QuietSink : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

// These two names are the keys that register_node files the nodes under and that place later looks
// up, so both calls must use the same constant.
const QString NAP_NODE = QStringLiteral("睡眠四分之一秒");
const QString INC_NODE = QStringLiteral("加一");

// Builds a node function from Python source and adds it to the library under name; a rejected
// source ends the whole process with exit code 2, the same code main returns when no interpreter
// can be had.
void register_node(const QString& name, const QString& source) {
    const NodeFunctionBuild build = make_node_function(source);
    if (!build.ok()) {
        std::fprintf(stderr, "node source rejected: %s\n", qPrintable(build.error));
        std::exit(2);
    }
    NodeFunctionPtr function = build.function;
    // Setting name here makes the function's own name match the library key it is registered
    // under.
    function->name = name;
    function->is_custom = true;
    add_node_to_library(name, function, QStringLiteral("基准"));
}

// Returns the node with its ports already set up, so callers can wire its "x" input at once.
SimpleNodeItem* place(QGraphicsScene& scene, const QString& name) {
    auto* node = new SimpleNodeItem(name, get_node_function(name));
    scene.addItem(node);
    node->setup_ports();
    return node;
}

// Runs elements 0 to 15 through the nap node and times only the run, not the scene building. One
// thread needs at least 16 × 0.25 = 4 s; eight threads run two rounds of eight, so ideally about
// 0.5 s.
double multithread_seconds(int threads) {
    QGraphicsScene scene;
    auto* item = new MultithreadNodeItem();
    scene.addItem(item);
    ParamValue items = ParamValue::array();
    for (int i = 0; i < 16; ++i)
        items.push_back(i);
    item->set_input_list(items);
    item->set_thread_count(threads);
    SimpleNodeItem* node = place(scene, NAP_NODE);
    connect_ports(item->output_port(ITERATION_PORT), node->input_port(QStringLiteral("x")));

    QElapsedTimer timer;
    timer.start();
    const ParamValue results = testing::execute_multithreaded_node(item, {node});
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The nap node returns its input, so the results should equal the input list in order; a
    // mismatch is only reported, and the time is still returned.
    if (results != items)
        std::fprintf(stderr, "unexpected results: %s\n", results.dump().c_str());
    return seconds;
}

double loop_seconds(int iterations) {
    QGraphicsScene scene;
    auto* loop = new RangeLoopNodeItem();
    scene.addItem(loop);
    loop->set_range_end(iterations);
    SimpleNodeItem* node = place(scene, INC_NODE);
    connect_ports(loop->output_port(ITERATION_PORT), node->input_port(QStringLiteral("x")));

    QElapsedTimer timer;
    timer.start();
    testing::execute_graph_with_loops({node}, {loop});
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Expects one result per iteration with iterations as the last one: for 1000, the last input
    // 999 plus one gives 1000.
    if (loop->get_aggregated_result().size() != size_t(iterations) ||
        loop->get_aggregated_result().back() != iterations)
        std::fprintf(stderr, "unexpected loop results\n");
    return seconds;
}

// Times one start of the interpreter that imports json, os and sys and exits; the child's result
// is not checked.
double bare_start_seconds(const QString& python_exe) {
    QElapsedTimer timer;
    timer.start();
    run_child_process(python_exe, {QStringLiteral("-c"), QStringLiteral("import json, os, sys")},
                      QString(), 30000);
    return timer.nsecsElapsed() / 1e9;
}

// Makes sure the lookup finds an interpreter; returns false when none can be had.
bool ensure_interpreter(QTemporaryDir& scratch) {
    // The lookup signals that no interpreter was found by throwing, so a caught exception means
    // falling back to a fresh virtual environment.
    try {
        get_executor();
        return true;
    } catch (const std::exception&) {
    }
    // The environment lives in scratch, which main keeps for the whole run.
    const QString venv = scratch.filePath(QStringLiteral("venv"));
    const ChildResult made = run_child_process(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), venv},
        QString(), 120000);
    if (!made.ok())
        return false;
    // Points the lookup at the new environment's python, then resets the executor before trying
    // the lookup again.
    qputenv("TAVRIN_EMBEDDED", (venv + QStringLiteral("/bin/python3")).toUtf8());
    reset_executor();
    try {
        get_executor();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps the fastest of runs measurements, so runs slowed by other load on the machine drop out;
// 1e9 starts above any real time.
double best_of(int runs, const std::function<double()>& measure) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, measure());
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Started once here so that its start-up is not counted in any timing.
    python::start_interpreter();
    QTemporaryDir scratch;
    if (!ensure_interpreter(scratch)) {
        std::fprintf(stderr, "no node interpreter\n");
        return 2;
    }
    QuietSink quiet;
    // Node output goes to the quiet sink until it is set back to nullptr just before the results
    // are printed.
    set_print_sink(&quiet);

    register_node(NAP_NODE, QStringLiteral("import time\n\ndef nap(x) -> int:\n"
                                           "    time.sleep(0.25)\n    return x\n"));
    register_node(INC_NODE, QStringLiteral("def inc(x) -> int:\n    return x + 1\n"));
    // The bare starts use the same interpreter the nodes run on, so the loop is compared against
    // that interpreter's own start cost.
    const QString python_exe = get_executor()->python_exe;

    const double eight = best_of(3, [] { return multithread_seconds(8); });
    const double one = best_of(2, [] { return multithread_seconds(1); });
    const double bare = best_of(5, [&] { return bare_start_seconds(python_exe); });
    const double loop_1000 = best_of(3, [] { return loop_seconds(1000); });
    // A one-iteration loop shows the fixed cost of a run, apart from the iterations themselves.
    const double loop_1 = best_of(3, [] { return loop_seconds(1); });

    set_print_sink(nullptr);
    std::printf("interpreter: %s\n", qPrintable(python_exe));
    std::printf("multithread, 16 x 0.25 s: 8 threads %.3f s, 1 thread %.3f s, speed-up %.1fx "
                "(needs >= 6)\n",
                eight, one, one / eight);
    std::printf("range loop in batch mode: 1000 iterations %.3f s, 1 iteration %.3f s, "
                "bare interpreter start %.3f s (1000 iterations = %.1f starts)\n",
                loop_1000, loop_1, bare, loop_1000 / bare);
    // Only the speed-up decides the exit code, for example 4.1 s / 0.6 s ≈ 6.8 passes; the loop
    // figures are printed for reading only.
    return one / eight >= 6 ? 0 : 1;
}
