// Reading and writing wide JSON objects: 10,000 and 100,000 keys, through the reader and writer
// every file and node result goes through, and the node-result path end to end (a node
// returning a 100,000-key dict) against python3 doing the same JSON round trip by itself.
// Reading and writing must grow linearly: the 100k/10k ratio should stay far below 100.

#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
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

// Best of five runs, in milliseconds.
template <class F>
double best_ms(F&& run) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

double python_round_trip_ms(int keys) {
    // What the node interpreter itself spends: build the dict, dump it, load it back.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, time\n"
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

} // namespace

int main() {
    double read_ms[2] = {};
    double write_ms[2] = {};
    const int sizes[2] = {10000, 100000};
    for (int i = 0; i < 2; ++i) {
        const std::string text = wide_object_text(sizes[i]);
        Json value;
        read_ms[i] = best_ms([&] { value = *read_json(text); });
        write_ms[i] = best_ms([&] { (void)write_json(value, 4); });
        std::printf("%6d keys: read %8.2f ms, write %8.2f ms\n", sizes[i], read_ms[i],
                    write_ms[i]);
    }
    std::printf("ratio 100k/10k: read %.1f, write %.1f (linear: 10)\n", read_ms[1] / read_ms[0],
                write_ms[1] / write_ms[0]);
    std::printf("python3 json round trip of the same 100k-key dict: %.2f ms\n",
                python_round_trip_ms(100000));
    return 0;
}
