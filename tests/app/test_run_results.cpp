// Results of saved graphs through `orvane run` and through the script `orvane export` writes,
// run with python3: variadic parameters, values JSON cannot hold, text beginning with U+FEFF,
// ranges past 64 bits, run times, and what a failed node does to the nodes after it. The real
// binary, real node interpreters, custom nodes from a real storage file.

#include "test_support.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Thirteen stored nodes. rest_args returns x*10 plus the counts of its extra positional and
// keyword arguments. keyed builds a tuple-keyed dict from x. fail always raises ValueError.
// add_one returns x+1.
const char* STORED = R"([
  {"name": "余参", "category": "测试",
   "source_code": "def rest_args(x: int = 1, *rest, **named) -> int:\n    return x * 10 + len(rest) + len(named)\n"},
  {"name": "元组键", "category": "测试",
   "source_code": "def tuple_keys() -> dict:\n    return {(1, 2): 'x'}\n"},
  {"name": "七", "category": "测试", "source_code": "def fine() -> int:\n    return 7\n"},
  {"name": "集合", "category": "测试", "source_code": "def a_set() -> set:\n    return {3}\n"},
  {"name": "字节", "category": "测试",
   "source_code": "def some_bytes() -> bytes:\n    return b'ab'\n"},
  {"name": "复数", "category": "测试",
   "source_code": "def a_complex() -> complex:\n    return 1+2j\n"},
  {"name": "小数", "category": "测试",
   "source_code": "from decimal import Decimal\n\ndef a_decimal() -> object:\n    return Decimal('1.10')\n"},
  {"name": "非文本键", "category": "测试",
   "source_code": "def other_keys() -> dict:\n    return {1: 'a', None: 'b'}\n"},
  {"name": "坏显示", "category": "测试",
   "source_code": "class Unshowable:\n    def __repr__(self):\n        raise ValueError('boom')\n\n\ndef unshowable() -> object:\n    return Unshowable()\n"},
  {"name": "键映射", "category": "测试",
   "source_code": "def keyed(x: int = 0) -> dict:\n    return {(x,): x}\n"},
  {"name": "带BOM", "category": "测试",
   "source_code": "def bom() -> str:\n    return '\\ufeffabc'\n"},
  {"name": "失败", "category": "测试",
   "source_code": "def fail(x: int = 0) -> int:\n    raise ValueError('坏了')\n"},
  {"name": "加一", "category": "测试",
   "source_code": "def add_one(x: int = 0) -> int:\n    return x + 1\n"}
])";

// A function node entry of a graph file.
QString node(int id, const QString& type, const QString& values = QString()) {
    // For example, node(1, "余参", R"({"x": 4})") gives {"id": 1, "type": "余参", "x": 200, "y": 0,
    // "param_values": {"x": 4}}. The x position is id*200, and param_values is added only when
    // values is non-empty.
    return QStringLiteral(R"({"id": %1, "type": "%2", "x": %3, "y": 0%4})")
        .arg(id)
        .arg(type)
        .arg(id * 200)
        .arg(values.isEmpty() ? QString() : QStringLiteral(", \"param_values\": ") + values);
}

QString wire(int from, const QString& from_port, int to, const QString& to_port) {
    // A connection entry from one node's port to another's; the port names are put in as JSON
    // strings.
    return QStringLiteral(R"({"from_node": %1, "from_port": "%2", "to_node": %3, "to_port": "%4"})")
        .arg(from)
        .arg(from_port)
        .arg(to)
        .arg(to_port);
}

QString graph(const QStringList& nodes, const QStringList& wires = {},
              const QString& containers = QString()) {
    // The container text is appended after the connections, preceded by a comma. The
    // multi-argument arg fills %1 to %3 in a single pass, so placeholder-like text inside the node
    // entries is not substituted again.
    return QStringLiteral(R"({"nodes": [%1], "connections": [%2]%3})")
        .arg(nodes.join(QStringLiteral(", ")), wires.join(QStringLiteral(", ")),
             containers.isEmpty() ? QString() : QStringLiteral(", ") + containers);
}

QString range_loop(int id, const QString& start, const QString& end) {
    // start and end are inserted as bare JSON numbers, which lets a row give integers past 64
    // bits. The step is 1 and there are no inner nodes.
    return QStringLiteral(R"("loop_nodes": [{"id": %1, "type": "loop", "loop_type": "range",
        "loop_name": "L", "x": 0, "y": 300, "range_start": %2, "range_end": %3, "range_step": 1,
        "inner_nodes": []}])")
        .arg(id)
        .arg(start, end);
}

QString multithread(int id, const QString& list) {
    // input_list is stored as a JSON string holding the list text, and thread_count is 2.
    return QStringLiteral(R"("thread_nodes": [{"id": %1, "type": "multithread",
        "node_name": "M", "x": 0, "y": 300, "input_list": "%2", "thread_count": 2,
        "return_order": "按输入顺序"}])")
        .arg(id)
        .arg(list);
}

} // namespace

class TestRunResults : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    struct Outcome {
        int exit_code = -1;
        QString out;
    };

    QString path(const QString& relative) const { return work_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), qint64(text.size()));
    }

    // Runs either the built binary or python3 in work_dir with the same environment. On a 180 s
    // timeout the child is killed and the default Outcome, with exit code -1, is returned.
    Outcome start(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), QStringLiteral("/usr/bin/python3"));
        env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(work_dir.isValid()); }

    // Runs before every data row. It restores the store and deletes any settings file, so a row's
    // settings cannot carry over into the next row.
    void init() {
        write(QStringLiteral(".tavrin/custom_nodes.json"), STORED);
        QFile::remove(path(QStringLiteral(".tavrin/settings.json")));
    }

    // Each row gives the expected exit code, text that must appear in the run's output, text that
    // must not appear, and lines the exported script must print when run with python3.
    void runs_and_exports_agree_data() {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("run_lines");
        QTest::addColumn<QStringList>("absent_from_run");
        QTest::addColumn<QStringList>("export_lines"); // empty: the export is not run

        // *rest and **named are not ports: Python leaves them empty, so x * 10 + 0 + 0.
        QTest::newRow("variadic parameters, plain")
            << graph({node(1, QStringLiteral("余参"), QStringLiteral(R"({"x": 4})"))}) << QString()
            << 0
            << QStringList{QStringLiteral("节点 '余参' 结果：40"),
                           QStringLiteral("⏱ 节点 '余参' 耗时：")}
            << QStringList() << QStringList{QStringLiteral("节点 余参 执行完成：40")};
        // The loop feeds x = 0, 1, 2 (3 is excluded), so the node returns 0, 10 and 20, which the
        // print node receives as one list.
        QTest::newRow("variadic parameters, range loop")
            << graph({node(1, QStringLiteral("余参")), node(2, QStringLiteral("打印节点"))},
                     {wire(10, QStringLiteral("迭代值"), 1, QStringLiteral("x")),
                      wire(10, QStringLiteral("汇总结果"), 2, QStringLiteral("data"))},
                     range_loop(10, QStringLiteral("0"), QStringLiteral("3")))
            << QString() << 0 << QStringList{QStringLiteral("[0, 10, 20]")} << QStringList()
            << QStringList{QStringLiteral("[0, 10, 20]")};
        // The list [1, 2] gives 10 and 20, kept in input order.
        QTest::newRow("variadic parameters, multithread")
            << graph({node(1, QStringLiteral("余参")), node(2, QStringLiteral("打印节点"))},
                     {wire(10, QStringLiteral("迭代值"), 1, QStringLiteral("x")),
                      wire(10, QStringLiteral("汇总结果"), 2, QStringLiteral("data"))},
                     multithread(10, QStringLiteral("[1, 2]")))
            << QString() << 0 << QStringList{QStringLiteral("[10, 20]")} << QStringList()
            << QStringList{QStringLiteral("[10, 20]")};

        // Values JSON cannot hold come back as Python shows them; every node keeps its result.
        const QStringList odd = {QStringLiteral("元组键"),  QStringLiteral("七"),
                                 QStringLiteral("集合"),    QStringLiteral("字节"),
                                 QStringLiteral("复数"),    QStringLiteral("小数"),
                                 QStringLiteral("非文本键")};
        // Each entry pairs with odd at the same index. The Decimal is expected as "1.10", and 七
        // shows that a plain value in the same graph still keeps its result.
        const QStringList shown = {QStringLiteral("{(1, 2): 'x'}"),
                                   QStringLiteral("7"),
                                   QStringLiteral("{3}"),
                                   QStringLiteral("b'ab'"),
                                   QStringLiteral("(1+2j)"),
                                   QStringLiteral("1.10"),
                                   QStringLiteral("{1: 'a', None: 'b'}")};
        QStringList odd_nodes, odd_run, odd_export;
        // The nodes get ids 1 to 7 in the order of odd.
        for (int i = 0; i < odd.size(); ++i) {
            odd_nodes << node(i + 1, odd[i]);
            odd_run << QStringLiteral("节点 '%1' 结果：%2").arg(odd[i], shown[i]);
            odd_export << QStringLiteral("节点 %1 执行完成：%2").arg(odd[i], shown[i]);
        }
        QTest::newRow("results JSON cannot hold, plain")
            << graph(odd_nodes) << QString() << 0 << odd_run
            << QStringList{QStringLiteral("图表执行失败")} << odd_export;
        // A repr that raises turns into a placeholder naming the class and the exception, and the
        // node after it still prints 7.
        QTest::newRow("a result whose repr raises")
            << graph({node(1, QStringLiteral("坏显示")), node(2, QStringLiteral("七"))})
            << QString() << 0
            << QStringList{QStringLiteral(
                               "节点 '坏显示' 结果：<Unshowable 对象，无法显示：ValueError: boom>"),
                           QStringLiteral("节点 '七' 结果：7")}
            << QStringList{QStringLiteral("图表执行失败")}
            << QStringList{QStringLiteral(
                   "节点 坏显示 执行完成：<Unshowable 对象，无法显示：ValueError: boom>")};
        // A range from 0 to 2 feeds x = 0 and 1, giving {(0,): 0} and {(1,): 1}.
        QTest::newRow("results JSON cannot hold, range loop")
            << graph({node(1, QStringLiteral("键映射")), node(2, QStringLiteral("打印节点"))},
                     {wire(10, QStringLiteral("迭代值"), 1, QStringLiteral("x")),
                      wire(10, QStringLiteral("汇总结果"), 2, QStringLiteral("data"))},
                     range_loop(10, QStringLiteral("0"), QStringLiteral("2")))
            << QString() << 0
            << QStringList{QStringLiteral("{(0,): 0}"), QStringLiteral("{(1,): 1}")}
            << QStringList{QStringLiteral("批量执行失败")}
            << QStringList{QStringLiteral("[{(0,): 0}, {(1,): 1}]")};
        // Both threads succeed, so the run also reports 2/2.
        QTest::newRow("results JSON cannot hold, multithread")
            << graph({node(1, QStringLiteral("键映射")), node(2, QStringLiteral("打印节点"))},
                     {wire(10, QStringLiteral("迭代值"), 1, QStringLiteral("x")),
                      wire(10, QStringLiteral("汇总结果"), 2, QStringLiteral("data"))},
                     multithread(10, QStringLiteral("[5, 6]")))
            << QString() << 0
            << QStringList{QStringLiteral("{(5,): 5}"), QStringLiteral("{(6,): 6}"),
                           QStringLiteral("成功：2/2")}
            << QStringList{QStringLiteral("线程出错")}
            << QStringList{QStringLiteral("[{(5,): 5}, {(6,): 6}]")};

        // The U+FEFF at the start of the text must not be stripped, either by the run or by the
        // exported script.
        QTest::newRow("text beginning with U+FEFF")
            << graph({node(1, QStringLiteral("带BOM"))}) << QString() << 0
            << QStringList{QStringLiteral("节点 '带BOM' 结果：\uFEFFabc")} << QStringList()
            << QStringList{QStringLiteral("节点 带BOM 执行完成：\uFEFFabc")};

        // 2**70 .. 2**70+3, each value plus one.
        QTest::newRow("range past 64 bits")
            << graph({node(1, QStringLiteral("加一")), node(2, QStringLiteral("打印节点"))},
                     {wire(10, QStringLiteral("迭代值"), 1, QStringLiteral("x")),
                      wire(10, QStringLiteral("汇总结果"), 2, QStringLiteral("data"))},
                     range_loop(10, QStringLiteral("1180591620717411303424"),
                                QStringLiteral("1180591620717411303427")))
            << QString() << 0
            << QStringList{QStringLiteral("[1180591620717411303425, 1180591620717411303426, "
                                          "1180591620717411303427]")}
            << QStringList{QStringLiteral("警告")}
            << QStringList{QStringLiteral("[1180591620717411303425, 1180591620717411303426, "
                                          "1180591620717411303427]")};

        // A node behind a failed one is never called: 加一 would give 1 from None's stand-in
        // (or fail on None); it is skipped, and the run fails.
        const QString failing_chain =
            graph({node(1, QStringLiteral("失败")), node(2, QStringLiteral("加一")),
                   node(3, QStringLiteral("七"))},
                  {wire(1, QStringLiteral("output"), 2, QStringLiteral("x"))});
        // Node 1's output feeds node 2's x, and node 3 is independent. The exit code is 1, 加一 is
        // reported as skipped with no result line, and this row is not exported.
        QTest::newRow("stop on error")
            << failing_chain << QString() << 1
            << QStringList{QStringLiteral("⏭ 节点 '加一' 已跳过：上游节点 '失败' 执行出错"),
                           QStringLiteral("运行完成（有错误）")}
            << QStringList{QStringLiteral("节点 '加一' 结果"), QStringLiteral("运行完成！")}
            << QStringList();
        // With stop_on_error false the independent node 七 still runs and prints 7, but the exit
        // code is still 1 because of the failure.
        QTest::newRow("go on after an error")
            << failing_chain << QStringLiteral(R"({"execution": {"stop_on_error": false}})") << 1
            << QStringList{QStringLiteral("⏭ 节点 '加一' 已跳过：上游节点 '失败' 执行出错"),
                           QStringLiteral("节点 '七' 结果：7"),
                           QStringLiteral("运行完成（有错误）")}
            << QStringList{QStringLiteral("节点 '加一' 结果")} << QStringList();
        // With show_execution_time false, no timing text appears.
        QTest::newRow("run times not shown")
            << graph({node(1, QStringLiteral("七"))})
            << QStringLiteral(R"({"execution": {"show_execution_time": false}})") << 0
            << QStringList{QStringLiteral("节点 '七' 结果：7")}
            << QStringList{QStringLiteral("耗时")} << QStringList();
    }

    void runs_and_exports_agree() {
        QFETCH(QString, graph);
        QFETCH(QString, settings);
        QFETCH(int, exit_code);
        QFETCH(QStringList, run_lines);
        QFETCH(QStringList, absent_from_run);
        QFETCH(QStringList, export_lines);
        // With no settings in the row, the file stays absent, as init removed it.
        if (!settings.isEmpty())
            write(QStringLiteral(".tavrin/settings.json"), settings.toUtf8());
        write(QStringLiteral("graph.json"), graph.toUtf8());

        const QString binary = QStringLiteral(ORVANE_BINARY_DIR "/orvane");
        const Outcome run =
            start(binary, {QStringLiteral("run"), path(QStringLiteral("graph.json"))});
        QVERIFY2(run.exit_code == exit_code, qPrintable(run.out));
        for (const QString& line : run_lines)
            QVERIFY2(run.out.contains(line),
                     qPrintable(line + QStringLiteral("\n---\n") + run.out));
        for (const QString& text : absent_from_run)
            QVERIFY2(!run.out.contains(text),
                     qPrintable(text + QStringLiteral("\n---\n") + run.out));

        // Rows with no export lines stop after the run.
        if (export_lines.isEmpty())
            return;
        const QString script = path(QStringLiteral("graph.py"));
        // The old script is removed first, so python3 can only run the script this row's export
        // wrote.
        QFile::remove(script);
        const Outcome exported =
            start(binary, {QStringLiteral("export"), path(QStringLiteral("graph.json")), script});
        QVERIFY2(exported.exit_code == 0, qPrintable(exported.out));
        // The exported script runs with the system python3 and the same environment.
        const Outcome ran = start(QStringLiteral("/usr/bin/python3"), {script});
        QVERIFY2(ran.exit_code == 0, qPrintable(ran.out));
        for (const QString& line : export_lines)
            QVERIFY2(ran.out.contains(line),
                     qPrintable(line + QStringLiteral("\n---\n") + ran.out));
    }
};

// The test process needs no GUI; both children are started with the offscreen platform.
QTEST_GUILESS_MAIN(TestRunResults)
#include "test_run_results.moc"
