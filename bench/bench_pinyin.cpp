// Filtering the node catalogue on one keystroke: search_nodes over 2,000 node names, mixed
// Chinese, Latin and both, for search texts as they grow letter by letter. Prints the median
// time of each; one keystroke must take well under a frame (16 ms).
//
//   ./bench_pinyin

#include "sample_node_names.h"
#include "utils/pinyin.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace orvane;

namespace {

QStringList catalogue(int count) {
    std::mt19937 random(20261214);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(bench::sample_node_name(random, i));
    return names;
}

} // namespace

int main() {
    const QStringList names = catalogue(2000);
    std::printf("search_nodes over %lld names, median of 51 runs\n", (long long)names.size());
    for (const char* search : {"f", "fd", "fds", "fudian", "dian", "x", "lis", "浮点"}) {
        std::vector<double> times;
        qsizetype found = 0;
        for (int run = 0; run < 51; ++run) {
            QElapsedTimer timer;
            timer.start();
            found = search_nodes(QString::fromUtf8(search), names).size();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::nth_element(times.begin(), times.begin() + 25, times.end());
        std::printf("  %-8s %5lld found  %7.3f ms\n", search, (long long)found, times[25]);
    }
    return 0;
}
