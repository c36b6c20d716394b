// Reading and writing wide JSON objects: 10,000 and 100,000 keys, through the reader and writer
// every file and node result goes through, and the node-result path end to end (a node
// returning a 100,000-key dict) against python3 doing the same JSON round trip by itself.
//
//   ./bench_json_values   (the node interpreter: TAVRIN_EMBEDDED, else /usr/bin/python3)
// Reading and writing must grow linearly: the 100k/10k ratio should stay far below 100.

#include "core/engine/graph_executor.h"
#include "core/engine/item_runs.h"
#include "core/graphics/simple_node_item.h"
#include "utils/printing.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

using namespace orvane;

namespace {

std::string wide_object_text(int keys) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        if (i > 0)
            text += ", ";
        text += "\"key_" + std::to_string(i) + "\": [" + std::to_string(i) + ", \"v\"]";
    }
    return text + "}";
}

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Milliseconds of CPU time per run, best of seven rounds of `repeat` runs each. CPU time,
// because the other core of a busy machine would otherwise decide the ratio.
template <class F> double best_ms(int repeat, F&& run) {
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const double start = cpu_ms();
        for (int i = 0; i < repeat; ++i)
            run();
        best = std::min(best, (cpu_ms() - start) / repeat);
    }
    return best;
}

double python_round_trip_ms(int keys) {
    // What the node interpreter itself spends: build the dict, dump it, load it back.
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import json, time\n"
                                              "t = time.perf_counter()\n"
                                              "d = {f'key_{i}': [i, 'v'] for i in range(%1)}\n"
                                              "json.loads(json.dumps(d))\n"
                                              "print((time.perf_counter() - t) * 1000)\n")
                                   .arg(keys)});
    if (!python.waitForFinished(60000)) {
        python.kill();
        python.waitForFinished();
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

class DiscardSink : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

// A graph of one node returning a `keys`-key dict, run by the run driver end to end.
double node_result_run_ms(int keys) {
    auto function = std::make_shared<NodeFunction>();
    function->name = QStringLiteral("大字典");
    function->source = QStringLiteral("def wide():\n"
                                      "    return {f'key_{i}': [i, 'v'] for i in range(%1)}\n")
                           .arg(keys);
    function->is_custom = true;
    function->has_return = true;
    QGraphicsScene scene;
    auto* node = new SimpleNodeItem(function->name, function);
    scene.addItem(node);
    node->setup_ports();
    DiscardSink sink;
    set_print_sink(&sink);
    QElapsedTimer timer;
    timer.start();
    const bool ok = testing::run_graph(&scene);
    const double ms = timer.nsecsElapsed() / 1e6;
    set_print_sink(nullptr);
    return ok && node->result.size() == size_t(keys) ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TAVRIN_EMBEDDED"))
        qputenv("TAVRIN_EMBEDDED", "/usr/bin/python3");
    QApplication app(argc, argv);
    double read_ms[2] = {};
    double write_ms[2] = {};
    const int sizes[2] = {10000, 100000};
    for (int i = 0; i < 2; ++i) {
        const std::string text = wide_object_text(sizes[i]);
        Json value;
        read_ms[i] = best_ms(3, [&] { value = *read_json(text); });
        write_ms[i] = best_ms(3, [&] { (void)write_json(value, 4); });
        std::printf("%6d keys: read %8.2f ms, write %8.2f ms\n", sizes[i], read_ms[i], write_ms[i]);
    }
    std::printf("ratio 100k/10k: read %.1f, write %.1f (linear: 10)\n", read_ms[1] / read_ms[0],
                write_ms[1] / write_ms[0]);
    std::printf("python3 json round trip of the same 100k-key dict: %.2f ms\n",
                python_round_trip_ms(100000));
    std::printf("a node returning that dict, run end to end (interpreter start included): "
                "%.2f ms\n",
                node_result_run_ms(100000));
    return 0;
}
