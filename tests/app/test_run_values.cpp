// `orvane run` on graph files holding values at the edges of their types: integers past 64 bits
// through a plain run, a list loop and a multithread node; floats beyond range; values nested
// far deeper than Python can take. The real binary, the real node interpreter.

#include "test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Values at and beyond the 64-bit range: the largest signed 64-bit integer, one below the
// smallest, one past the largest unsigned, then two much larger ones. Each must come through every
// run as its exact digits.
const QStringList BOUNDARIES = {"9223372036854775807", "-9223372036854775809",
                                "18446744073709551616", "100000000000000000000000000000",
                                "1267650600228229401496703205376"};

// Renders the boundaries as one list literal, "[a, b, ...]", using the same ", " separator the
// checks later look for in the output, so this text serves both as graph input and as the expected
// printed list.
QString boundary_list() {
    return QLatin1Char('[') + BOUNDARIES.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

class TestRunValues : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    struct Outcome {
        int exit_code = -1;
        QString out;
    };

    // Returns an empty path rather than failing the test here when the file cannot be opened or
    // the write comes up short.
    QString write_graph(const QString& name, const QByteArray& text) {
        const QString path = work_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QString();
        return path;
    }

    // Runs the real binary on one graph file with the display variables removed. After 180 seconds
    // the child is killed and the default Outcome is returned, and an abnormal exit maps to -1, so
    // both fail the callers' exit-code checks.
    Outcome run(const QString& path) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), QStringLiteral("/usr/bin/python3"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"), {QStringLiteral("run"), path});
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput())};
    }

private Q_SLOTS:
    void big_integers_stay_exact_data() {
        QTest::addColumn<QString>("graph");
        QString nodes;
        int id = 1;
        // Ids 1 to 5 and y positions 100 to 500 for the five boundaries. Every entry ends in a
        // comma because the list node appended below always closes the array.
        for (const QString& value : BOUNDARIES) {
            nodes += QStringLiteral(R"({"id": %1, "type": "整数", "x": 0, "y": %2,
                                        "param_values": {"value": %3}},)")
                         .arg(id)
                         .arg(id * 100)
                         .arg(value);
            ++id;
        }
        nodes += QStringLiteral(R"({"id": 20, "type": "列表", "x": 0, "y": 800,
                                    "param_values": {"value": %1}})")
                     .arg(boundary_list());
        QTest::newRow("plain run")
            << QStringLiteral(R"({"nodes": [%1], "connections": []})").arg(nodes);

        // The iteration value goes into 整数, the aggregated list into 打印节点.
        const QString wired = QStringLiteral(
            R"("nodes": [{"id": 20, "type": "整数", "x": 300, "y": 0},
                         {"id": 21, "type": "打印节点", "x": 600, "y": 0}],
               "connections": [
                   {"from_node": 10, "from_port": "迭代值", "to_node": 20, "to_port": "value"},
                   {"from_node": 10, "from_port": "汇总结果", "to_node": 21, "to_port": "data"}])");
        const QString list = QString(boundary_list());
        // The wired nodes and connections are spliced in without braces, so they sit beside
        // loop_nodes in one object. Id 10 is the loop here and the multithread node in the next
        // row, and both connections name it as their source. The list is passed as quoted text,
        // not as a JSON array.
        QTest::newRow("list loop")
            << QStringLiteral(R"({%1, "loop_nodes": [{"id": 10, "type": "loop",
                "loop_type": "list", "loop_name": "L", "x": 250, "y": -50, "list_data": "%2",
                "inner_nodes": []}]})")
                   .arg(wired, list);
        // Same wiring and list, handed to two threads. The output must still contain the whole
        // list in its original order.
        QTest::newRow("multithread list")
            << QStringLiteral(R"({%1, "thread_nodes": [{"id": 10, "type": "multithread",
                "node_name": "多线程处理", "x": 250, "y": -50, "input_list": "%2",
                "thread_count": 2, "return_order": "按输入顺序"}]})")
                   .arg(wired, list);
    }
    // Each boundary as a plain node value, as list data of a loop and as a multithread input
    // list: every result keeps its digits, none turns into a float.
    void big_integers_stay_exact() {
        QFETCH(QString, graph);
        const Outcome outcome = run(write_graph(QStringLiteral("big.json"), graph.toUtf8()));
        QVERIFY2(outcome.exit_code == 0, qPrintable(outcome.out));
        // Each number must appear in full, and the whole list must appear too, in order and with
        // the same separators.
        for (const QString& value : BOUNDARIES)
            QVERIFY2(outcome.out.contains(value), qPrintable(value));
        QVERIFY2(outcome.out.contains(boundary_list()), qPrintable(outcome.out));
        // A big integer turned into a float would print with an exponent such as 1e+29, which this
        // check catches.
        QVERIFY(!outcome.out.contains(QStringLiteral("e+")));
    }

    // Python's json reads a float beyond range as inf; so does the graph loader.
    void overflowing_floats_load_as_infinity() {
        const QByteArray text = R"({"nodes": [
            {"id": 1, "type": "浮点数", "x": 0, "y": 0, "param_values": {"value": 1e400}},
            {"id": 2, "type": "列表", "x": 0, "y": 200, "param_values": {"value": [-1e999, 1e-400]}}
        ], "connections": []})";
        const Outcome outcome = run(write_graph(QStringLiteral("inf.json"), text));
        QVERIFY2(outcome.exit_code == 0, qPrintable(outcome.out));
        // 1e400 loads as inf. In the list, -1e999 becomes -inf and 1e-400 underflows to 0.0.
        QVERIFY(outcome.out.contains(QStringLiteral("结果：inf")));
        QVERIFY(outcome.out.contains(QStringLiteral("结果：[-inf, 0.0]")));
    }

    void nesting_beyond_the_limit_is_refused_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("100,000 levels") << 100000;
        // 501 is one level past the 500 allowed. The 100,000 row checks that a far deeper value is
        // refused the same way rather than crashing.
        QTest::newRow("just past the limit") << 501;
    }
    // Refused with the load failure and exit status 2, never a crash.
    void nesting_beyond_the_limit_is_refused() {
        QFETCH(int, depth);
        // Depth opening brackets followed by as many closing ones: depth 2 gives [[]].
        const QByteArray value = QByteArray(depth, '[') + QByteArray(depth, ']');
        const QByteArray text = R"({"nodes": [{"id": 1, "type": "列表", "x": 0, "y": 0,
            "param_values": {"value": )" +
                                value + R"(, "after": 1}}], "connections": []})";
        const Outcome outcome = run(write_graph(QStringLiteral("deep.json"), text));
        QCOMPARE(outcome.exit_code, 2);
        // Only the first 2000 characters of the output go into the failure message, since it may
        // be long.
        QVERIFY2(outcome.out.contains(QStringLiteral("Nesting deeper than 500 levels")),
                 qPrintable(outcome.out.left(2000)));
    }
};

QTEST_GUILESS_MAIN(TestRunValues)
#include "test_run_values.moc"
