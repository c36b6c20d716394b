// Stored custom nodes in the real executable: a saved graph using one runs headless, and the
// editor closed by a signal writes every stored record back, the skipped ones included.

#include "test_support.h"
#include "values/json_reader.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Three stored records. The first has a default x of 21, so the graph below runs it with no inputs
// and expects 42. The second imports os and calls os.system, and the run reports that it failed
// the safety check. The run's summary counts both the second and the third among the two not
// loaded.
const char* STORED = R"([
  {"name": "加倍", "category": "我的工具",
   "source_code": "def double(x: int = 21) -> int:\n    return x * 2\n"},
  {"name": "危险", "category": "我的工具",
   "source_code": "import os\n\ndef run(cmd):\n    return os.system(cmd)\n"},
  {"name": "整数", "category": "我的工具", "source_code": "def f():\n    return 1\n"}
])";

// A single node of type 加倍 with no connections and no param_values, so the node runs on its
// default argument; the container arrays are present but empty.
const char* GRAPH = R"({
  "nodes": [{"id": 1, "type": "加倍", "x": 0.0, "y": 0.0}],
  "connections": [], "groups": [], "loop_nodes": [], "thread_nodes": []
})";

} // namespace

// Each slot starts the built executable as a child process inside work_dir, which is created once
// for the whole object and shared by both tests.
class TestRunCustomNodes : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    QString path(const char* relative) const {
        return work_dir.filePath(QString::fromUtf8(relative));
    }

    // Parent folders are made first because ".tavrin" does not exist in a fresh temporary folder.
    // A failing QVERIFY here returns only from this helper; the test is still marked failed.
    void write(const char* relative, const char* text) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // DISPLAY is dropped and the offscreen platform is forced so the editor can start with no
    // display server; TAVRIN_EMBEDDED is set to the system python3 path.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), QStringLiteral("/usr/bin/python3"));
        return env;
    }

private Q_SLOTS:
    // Runs before each test, so the editor test, which rewrites the store on exit, cannot change
    // what the other test reads.
    void init() { write(".tavrin/custom_nodes.json", STORED); }

    // Only standard output is read; the binary's output is passed as the failure message, so a
    // failed check shows what it printed.
    void saved_graph_with_a_custom_node_runs_headless() {
        write("graph.json", GRAPH);
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"),
                      {QStringLiteral("run"), path("graph.json")});
        QVERIFY(process.waitForFinished(120000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("已加载自定义节点: 加倍 (我的工具)\n")),
                 qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("节点 '危险' 未通过安全检查:\n")));
        QVERIFY(out.contains(
            QStringLiteral("成功加载 1 个自定义节点，2 个未能加载（记录保留在存储文件中）\n")));
        // 42 is the stored default 21 doubled by the first record.
        QVERIFY(out.contains(QStringLiteral("  节点 '加倍' 结果：42")));
    }

    // Started with no arguments, the binary opens the editor rather than running a graph.
    void editor_closed_by_a_signal_keeps_every_record() {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"), {});
        QVERIFY(process.waitForStarted());
        // Waits up to 10 s for the first output or an early exit, then gives the window and the
        // signal handler more time before SIGTERM is sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            process.bytesAvailable() > 0 || process.state() != QProcess::Running, 10000);
        QTest::qWait(1500); // the window and the signal handler come up
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // The count is 3, not 1: the two records that did not load are written back too.
        QVERIFY2(out.contains(QStringLiteral("已保存 3 个自定义节点到: ")), qPrintable(out));

        QFile file(path(".tavrin/custom_nodes.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const std::optional<orvane::Json> saved =
            orvane::read_json(std::string_view(bytes.constData(), bytes.size()));
        const std::optional<orvane::Json> stored = orvane::read_json(STORED);
        QVERIFY(saved && stored);
        // Only the loaded record's name is compared; the two unloaded records must equal the ones
        // in STORED field for field.
        QCOMPARE(saved->size(), size_t(3));
        QCOMPARE((*saved)[0]["name"], orvane::Json("加倍"));
        QCOMPARE((*saved)[1], (*stored)[1]);
        QCOMPARE((*saved)[2], (*stored)[2]);
    }
};

// The test runner needs no GUI of its own; the editor runs in the child process.
QTEST_GUILESS_MAIN(TestRunCustomNodes)
#include "test_run_custom_nodes.moc"
