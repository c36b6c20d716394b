// The canvas history at 5,000 function nodes chained by wires, in a shown view, offscreen:
// deleting every node as one command, undoing and redoing that, and the memory that a history
// of 200 commands (drags of the whole canvas, parameter edits, deletions) adds to the process.
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "storage/graph_file.h"
#include "utils/printing.h"
#include "wired_chain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QUndoStack>
#include <cstdio>
#include <ctime>

using namespace orvane;

namespace {

constexpr int NODE_COUNT = 5000;
constexpr int COLUMNS = 100;

// The deletion prints one line per node; the bench measures the canvas, not the console.
class QuietSink : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

double resident_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Wall time, and the CPU time of this thread, which stays meaningful on a busy machine.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart() {
        _wall.start();
        _cpu_start = cpu_now();
    }
    std::pair<double, double> ms() const {
        return {_wall.nsecsElapsed() / 1e6, (cpu_now() - _cpu_start) / 1e6};
    }

private:
    static qint64 cpu_now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    QElapsedTimer _wall;
    qint64 _cpu_start = 0;
};

void report(const char* what, std::pair<double, double> ms, double limit) {
    std::printf("%-44s %8.2f ms wall %8.2f ms cpu   (limit %.0f ms)%s\n", what, ms.first, ms.second,
                limit, ms.second <= limit ? "" : "   OVER");
}

QList<QGraphicsItem*> all_nodes(const QList<SimpleNodeItem*>& nodes) {
    QList<QGraphicsItem*> items;
    for (SimpleNodeItem* node : nodes)
        items << node;
    return items;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietSink sink;
    set_print_sink(&sink);

    auto function = std::make_shared<NodeFunction>();
    function->name = QStringLiteral("数据处理");
    function->func_name = QStringLiteral("process");
    function->parameters = {NodeParameter{QStringLiteral("value"), true, 0, QStringLiteral("int")}};
    function->has_return = true;

    QGraphicsScene scene;
    NodeGraphicsView view(&scene);
    view.resize(1000, 700);
    view.show();
    CanvasHistory history(&scene, nullptr);
    const QList<SimpleNodeItem*> nodes =
        bench::build_wired_chain(scene, function, NODE_COUNT, COLUMNS);
    view.viewport()->repaint();
    QApplication::processEvents();

    Stopwatch timer;
    remove_nodes_recorded(&scene, all_nodes(nodes), QStringLiteral("清空画布"));
    QApplication::processEvents();
    const auto delete_ms = timer.ms();
    timer.restart();
    history.undo();
    view.viewport()->repaint();
    QApplication::processEvents();
    const auto undo_ms = timer.ms();
    const qsizetype wires_back = scene.items().size() - NODE_COUNT * 3; // ports: one in, one out
    timer.restart();
    history.redo();
    QApplication::processEvents();
    const auto redo_ms = timer.ms();
    history.undo();
    history.clear();

    // What an autosave does on the GUI thread: the document (the writing goes to a worker).
    timer.restart();
    const ParamValue document = build_graph_document(&scene);
    const auto document_ms = timer.ms();
    timer.restart();
    QString error;
    write_graph_file(QStringLiteral("bench_undo_recovery.json"), document, &error);
    const auto write_ms = timer.ms();
    QFile::remove(QStringLiteral("bench_undo_recovery.json"));

    // What a press and release of the left button costs with every node selected (the worst
    // case): the positions noted and compared.
    for (SimpleNodeItem* node : nodes)
        node->setSelected(true);
    timer.restart();
    history.begin_moves(nodes.first());
    history.end_moves();
    const auto click_ms = timer.ms();

    // 200 commands: 50 drags of every node, 100 parameter edits, 50 deletions of 20 nodes.
    const double before_mb = resident_mb();
    for (int round = 0; round < 50; ++round) {
        history.begin_moves(nodes.first());
        for (SimpleNodeItem* node : nodes)
            node->moveBy(3, 1);
        history.end_moves();
        for (int k = 0; k < 2; ++k) {
            SimpleNodeItem* node = nodes[(round * 2 + k) * 7 % NODE_COUNT];
            const ParamValue before = node_state(node);
            node->param_values["value"] = round * 10 + k + 1;
            record_node_edit(node, before, QStringLiteral("value"), QStringLiteral("修改参数"));
        }
    }
    scene.clearSelection();
    for (int round = 0; round < 50; ++round) {
        QList<QGraphicsItem*> some;
        for (int k = 0; k < 20; ++k)
            some << nodes[round * 20 + k];
        remove_nodes_recorded(&scene, some, QStringLiteral("删除节点"));
    }
    const double added_mb = resident_mb() - before_mb;
    const int commands = history.stack()->count();

    std::printf("undo bench: %d nodes, %lld wires\n", NODE_COUNT, qlonglong(wires_back));
    report("delete every node (one command)", delete_ms, 1000);
    report("undo that deletion", undo_ms, 300);
    report("redo it", redo_ms, 1000);
    report("a click: positions noted and compared", click_ms, 16);
    report("autosave: build the document (GUI thread)", document_ms, 100);
    std::printf("%-44s %8.2f ms wall   (on a worker thread)\n", "autosave: write the file",
                write_ms.first);
    std::printf("%-46s %8.2f MB   (limit 50 MB)%s\n",
                qPrintable(QStringLiteral("memory added by %1 commands").arg(commands)), added_mb,
                added_mb <= 50 ? "" : "   OVER");
    set_print_sink(nullptr);
    return 0;
}
