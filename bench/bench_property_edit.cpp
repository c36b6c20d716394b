// One keystroke in a parameter field of the property panel while the canvas holds 5,000 wired
// nodes: the real window, shown on the offscreen platform, stores the value, records the edit
// for undo and prints its line. Prints the median time of a keystroke; a big graph must type as
// smoothly as a small one.
//
//   ./bench_property_edit

#include "core/nodes/node_library.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "wired_chain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvane;

namespace {

double median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The median time of typing one character into the selected node's "value" field.
double keystroke_ms(OrvaneWindow& window, SimpleNodeItem* node) {
    window.scene->clearSelection();
    node->setSelected(true);
    QApplication::processEvents();
    auto* field = qobject_cast<QLineEdit*>(window.property_panel->param_editor("value"));
    if (!field)
        return -1;
    std::vector<double> times;
    QElapsedTimer timer;
    for (int run = 0; run < 41; ++run) {
        timer.start();
        field->insert(QStringLiteral("x"));
        QApplication::sendPostedEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The window keeps its settings and logs in the working folder.
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QApplication app(argc, argv);
    OrvaneWindow window;
    window.show();
    QApplication::processEvents();

    const NodeFunctionPtr text = get_node_function(QStringLiteral("字符串"));
    QList<SimpleNodeItem*> nodes = bench::build_wired_chain(*window.scene, text, 1, 1);
    std::printf("one keystroke in a parameter field, median of 41\n");
    std::printf("  %5d nodes on the canvas: %7.3f ms\n", 1, keystroke_ms(window, nodes.first()));
    nodes += bench::build_wired_chain(*window.scene, text, 4999, 50);
    std::printf("  %5d nodes on the canvas: %7.3f ms\n", int(nodes.size()),
                keystroke_ms(window, nodes.at(2500)));
    return 0;
}
