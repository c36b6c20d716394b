// Canvas speed at 5,000 function nodes chained by wires, in a 1000 x 700 view, offscreen:
// building nodes and wires, the first render, moving a node that has 100 wires (repaint
// included), rendering the whole scene zoomed out, and the peak memory of the process.
// "--thumbnails": the same with 200 nodes showing a preview thumbnail: the 100 nodes the moved
// node feeds (in view while it moves) and the first 100 of the chain.
#include "core/graphics/connection_item.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "wired_chain.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <ctime>

using namespace orvane;

namespace {

constexpr int NODE_COUNT = 5000;
constexpr int COLUMNS = 100;
constexpr int HUB_WIRES = 100;
constexpr int THUMBNAILS = 200;

// A 320 x 240 PNG preview, as a plot's would be.
NodePreviews plot_preview() {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::blue, 2));
    for (int x = 0; x < 320; x += 8)
        painter.drawLine(x, 240 - (x * x) % 240, x + 8, 240 - ((x + 8) * (x + 8)) % 240);
    painter.end();
    NodePreview preview;
    preview.kind = PreviewKind::Image;
    preview.format = QStringLiteral("png");
    QBuffer buffer(&preview.data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {preview};
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Wall time, and the CPU time of this thread, which stays meaningful on a busy machine.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart() {
        _wall.start();
        _cpu_start = cpu_now();
    }
    double wall_ms() const { return _wall.nsecsElapsed() / 1e6; }
    double cpu_ms() const { return (cpu_now() - _cpu_start) / 1e6; }

private:
    static qint64 cpu_now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    QElapsedTimer _wall;
    qint64 _cpu_start = 0;
};

struct Figure {
    double wall = 0;
    double cpu = 0;
    Figure operator/(int n) const { return {wall / n, cpu / n}; }
};

Figure measure(const Stopwatch& watch) {
    return {watch.wall_ms(), watch.cpu_ms()};
}

QString peak_memory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    return QStringLiteral("?");
}

void report(const char* what, Figure figure, double limit) {
    std::printf("%-46s %8.2f ms wall %8.2f ms cpu   (limit %.0f ms)%s\n", what, figure.wall,
                figure.cpu, limit, figure.cpu <= limit ? "" : "   OVER");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto function = std::make_shared<NodeFunction>();
    function->name = QStringLiteral("数据处理");
    function->func_name = QStringLiteral("process");
    function->parameters = {NodeParameter{QStringLiteral("value"), true, 0, QStringLiteral("int")}};
    function->has_return = true;
    function->return_annotation = QStringLiteral("int");

    QGraphicsScene scene;
    NodeGraphicsView view(&scene);
    // "--grid": the same figures with the background grid drawn (20 units apart).
    const bool grid = QCoreApplication::arguments().contains(QStringLiteral("--grid"));
    const bool thumbnails = QCoreApplication::arguments().contains(QStringLiteral("--thumbnails"));
    view.set_grid(grid, 20);
    view.resize(1000, 700);
    view.show();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QApplication::processEvents();

    // Building: nodes with their ports, then a wire from each node to the next.
    Stopwatch timer;
    const QList<SimpleNodeItem*> nodes =
        bench::build_wired_chain(scene, function, NODE_COUNT, COLUMNS);
    const Figure build = measure(timer);
    const NodePreviews previews = plot_preview();
    if (thumbnails) {
        for (int i = 0; i < THUMBNAILS - HUB_WIRES && i < nodes.size(); ++i) {
            nodes[i]->set_shows_thumbnail(true);
            nodes[i]->set_previews(previews);
        }
    }

    // First render of the view (the item index is built on the way).
    counter.paints = 0;
    timer.restart();
    view.viewport()->repaint();
    const Figure first_render = measure(timer);

    // A hub whose output feeds 100 nodes, all in view; it is moved 50 times.
    auto* hub = new SimpleNodeItem(function->name, function, 300, 300);
    scene.addItem(hub);
    hub->setup_ports();
    for (int i = 0; i < HUB_WIRES; ++i) {
        auto* sink = new SimpleNodeItem(function->name, function, 600 + (i % 10) * 30.0,
                                        100 + (i / 10) * 50.0);
        scene.addItem(sink);
        sink->setup_ports();
        if (thumbnails) {
            sink->set_shows_thumbnail(true);
            sink->set_previews(previews);
        }
        connect_ports(hub->output_ports.first(), sink->input_ports.first());
    }
    view.viewport()->repaint();
    QApplication::processEvents();
    const int moves = 50;
    counter.paints = 0;
    timer.restart();
    for (int i = 0; i < moves; ++i) {
        hub->setPos(300 + (i % 10) * 7.0, 300 + (i % 7) * 5.0);
        QApplication::processEvents(); // the scene's update reaches the view and repaints
    }
    const Figure per_move = measure(timer) / moves;
    const int move_paints = counter.paints;

    // The whole scene in view.
    view.fit_all_nodes();
    QApplication::processEvents();
    counter.paints = 0;
    timer.restart();
    view.viewport()->repaint();
    const Figure zoomed_out = measure(timer);
    const int zoomed_paints = counter.paints;

    std::printf("canvas bench: %d nodes, %d wires, view 1000 x 700, scale after fit %.4f, "
                "grid %s, thumbnails %d\n",
                NODE_COUNT + 1 + HUB_WIRES, NODE_COUNT - 1 + HUB_WIRES, view.transform().m11(),
                grid ? "on" : "off", thumbnails ? THUMBNAILS : 0);
    report("build nodes and wires", build, 150);
    report("first view render", first_render, 40);
    report("move a node with 100 wires, repaint included", per_move, 10);
    std::printf("   (%d moves, %d viewport paints)\n", moves, move_paints);
    report("render the whole scene zoomed out", zoomed_out, 100);
    std::printf("   (%d viewport paints)\n", zoomed_paints);
    std::printf("%-44s %s   (limit 100 MB)\n", "peak memory (VmHWM)", qPrintable(peak_memory()));
    return 0;
}
