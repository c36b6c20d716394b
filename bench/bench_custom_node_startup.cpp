// Start-up with 200 stored custom nodes against none: the time `orvane export` of a one-node
// graph takes (program start, reading the stored nodes from their syntax trees, the one look-up
// of their imports in the node interpreter, loading and exporting the graph), and in this
// process the two custom-node steps alone.
// Run: QT_QPA_PLATFORM=offscreen ./bench_custom_node_startup [path of orvane]

#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "utils/printing.h"
#include "values/json_writer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace orvane;

namespace {

constexpr int NODE_COUNT = 200;
constexpr int ROUNDS = 5;

const char* const MODULES[] = {"json",        "math",      "re",         "datetime",
                               "collections", "itertools", "statistics", "decimal"};

// Stored nodes of the size people write: a docstring, annotated parameters with literal and
// expression defaults, an import at the top and one inside.
QByteArray stored_nodes(int count) {
    Json records = Json::array();
    for (int i = 0; i < count; ++i) {
        const char* top = MODULES[i % 8];
        const char* inner = MODULES[(i + 3) % 8];
        const std::string source =
            std::string("import ") + top + "\n\n" + "def node_" + std::to_string(i) +
            "(text: str, count: int = 3, scale: float = 1.5, when=" + top + ".__name__) -> str:\n" +
            "    \"\"\"Node number " + std::to_string(i) +
            ".\n\n    Repeats the text.\n    \"\"\"\n" + "    import " + inner + "\n" +
            "    parts = [text] * count\n" + "    return ' '.join(parts) + str(scale)\n";
        records.push_back({{"name", "节点" + std::to_string(i)},
                           {"category", "分类" + std::to_string(i % 10)},
                           {"source_code", source}});
    }
    const std::string text = write_json(records, 2);
    return QByteArray::fromStdString(text);
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median wall time of `orvane export` in a folder holding `count` stored nodes.
double export_ms(const QString& orvane, int count) {
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral(".tavrin/custom_nodes.json")), stored_nodes(count));
    write(dir.filePath(QStringLiteral("graph.json")),
          R"({"nodes": [{"id": 1, "type": "整数", "x": 0.0, "y": 0.0}], "connections": [],
              "groups": [], "loop_nodes": [], "thread_nodes": []})");
    std::vector<double> times;
    for (int round = 0; round < ROUNDS; ++round) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(orvane, {QStringLiteral("export"), dir.filePath(QStringLiteral("graph.json")),
                               dir.filePath(QStringLiteral("out.py"))});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            std::fprintf(stderr, "orvane export failed:\n%s\n", process.readAll().constData());
            return -1;
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

class Silent : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString orvane =
        argc > 1
            ? QString::fromLocal8Bit(argv[1])
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../orvane"));

    const double none = export_ms(orvane, 0);
    const double many = export_ms(orvane, NODE_COUNT);
    std::printf("orvane export, median of %d: %.0f ms with no stored node, %.0f ms with %d "
                "(+%.0f ms)\n",
                ROUNDS, none, many, NODE_COUNT, many - none);

    // The two steps alone, in this process.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    write(get_storage_path(), stored_nodes(NODE_COUNT));
    python::start_interpreter();
    Silent silent;
    set_print_sink(&silent);
    std::vector<double> loads;
    std::vector<double> checks;
    std::vector<double> load_cpu; // processor time, which a busy machine does not inflate
    for (int round = 0; round < ROUNDS; ++round) {
        reset_node_library();
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpu_start = std::clock();
        load_custom_nodes();
        loads.push_back(timer.nsecsElapsed() / 1e6);
        load_cpu.push_back(1000.0 * double(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        timer.restart();
        const NodeImportReport report = check_custom_node_imports();
        checks.push_back(timer.nsecsElapsed() / 1e6);
        if (!report.checked)
            std::fprintf(stderr, "import check failed: %s\n", qPrintable(report.error));
    }
    set_print_sink(nullptr);
    std::printf("%d stored nodes, median of %d: reading %.1f ms (processor %.1f ms), import "
                "look-up %.1f ms\n",
                NODE_COUNT, ROUNDS, median(loads), median(load_cpu), median(checks));
    return 0;
}
