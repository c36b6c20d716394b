// One keystroke in the node search pop-up over a catalogue of 2,000 nodes: the real widget,
// shown on the offscreen platform, filters its rows, lays them out and paints. Each search text
// is typed after the text before it; prints the median time of each keystroke, which
// must stay under a frame (16 ms), and the time to build and load the pop-up.
//
//   ./bench_search_menu

#include "sample_node_names.h"
#include "ui/widgets/node_search_menu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace orvane;

namespace {

// 20 categories of 100 names built from characters of real node names, Chinese, Latin and both.
OrderedMap<CategoryNodes> catalogue() {
    std::mt19937 random(20261214);
    OrderedMap<CategoryNodes> categories;
    for (int c = 0; c < 20; ++c) {
        CategoryNodes nodes;
        for (int i = 0; nodes.size() < 100; ++i) {
            QString name = bench::sample_node_name(random, i);
            if (i % 4 == 3)
                name += QString::number(i); // two Latin words repeat too often
            nodes.insert(name, nullptr);
        }
        categories.insert(QStringLiteral("分类%1").arg(c), nodes);
    }
    return categories;
}

// The processor time this thread has used, in milliseconds: on a busy machine the wall clock
// also counts the time other programs had the processor. Zero where there is no such clock.
double thread_ms() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
#else
    return 0;
#endif
}

double median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform warns on every window size hint it cannot pass on; printing that
    // is no part of a keystroke on a real screen.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    const OrderedMap<CategoryNodes> categories = catalogue();

    QElapsedTimer timer;
    timer.start();
    auto* menu = new NodeSearchMenu();
    menu->load_categories(categories);
    menu->show_at(QPoint(0, 0));
    QApplication::processEvents();
    std::printf("building, loading and showing 2000 rows: %.1f ms\n",
                double(timer.nsecsElapsed()) / 1e6);

    std::printf("one keystroke (filter, layout, paint), median of 21 runs\n");
    // Typing a letter after the one before, and a backspace that brings every row back.
    const std::pair<const char*, const char*> keystrokes[] = {
        {"", "f"},     {"f", "fd"},    {"fd", "fds"}, {"fudia", "fudian"}, {"", "x"},
        {"li", "lis"}, {"浮", "浮点"}, {"", " "},     {"zz", "zzz"},       {"f", ""}};
    for (const auto& [from, search] : keystrokes) {
        const QString before = QString::fromUtf8(from);
        const QString text = QString::fromUtf8(search);
        std::vector<double> times;
        std::vector<double> processor_times;
        for (int run = 0; run < 21; ++run) {
            menu->search_edit->setText(before);
            QApplication::processEvents();
            const double processor_start = thread_ms();
            timer.restart();
            menu->search_edit->setText(text);
            QApplication::sendPostedEvents();
            menu->repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            processor_times.push_back(thread_ms() - processor_start);
        }
        std::printf("  %-6s -> %-8s %4lld shown  %7.3f ms (processor %7.3f ms)\n", from, search,
                    (long long)menu->visible_node_items().size(), median(times),
                    median(processor_times));
    }
    menu->close();
    QApplication::processEvents();
    return 0;
}
