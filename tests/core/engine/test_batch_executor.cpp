// Batch runs of function nodes in a real Python child: order, script, binding, readers, failures.

#include "core/engine/batch_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/result_markers.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/nodes/shown_name.h"
#include "engine_fixtures.h"
#include "graph_fixtures.h"
#include "item_runs.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <cmath>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Returns its argument, so what arrived can be compared.
const QString ECHO = QStringLiteral("def echo(x):\n    return x\n");
// Adds one to its argument; in chain_fan_out_and_failures both branches turn 10 into 11 with it.
const QString ADD_ONE = QStringLiteral("def add_one(x):\n    return x + 1\n");

// Joins node names with commas so a run order compares directly with the strings in
// run_order_data.
QString names(const QList<SimpleNodeItem*>& nodes) {
    QStringList list;
    for (const SimpleNodeItem* node : nodes)
        list << node->name;
    return list.join(QLatin1Char(','));
}

} // namespace

// The batches run in the system Python; scripts are written into the folder that TMPDIR points at
// during the test, so cleanup can check that each run removed its script.
class TestBatchExecutor : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // Made in initTestCase after TMPDIR is set, and shared by every case.
    std::unique_ptr<BatchGraphExecutor> _executor;

    // Runs every function node of the scene, in the order get_function_nodes lists them.
    BatchOutcome _run(GraphFixture& graph, int timeout = BATCH_TIMEOUT_SECONDS) {
        return batch_run(*_executor, get_function_nodes(&graph.scene), timeout);
    }
    // The result entry of a node, found by its place in the run order.
    static Json _entry(const BatchOutcome& outcome, const QList<SimpleNodeItem*>& all,
                       SimpleNodeItem* node) {
        // Results are keyed by run position: a node third in the run order has its entry under
        // "node_2". A node missing from the order gives index -1, so "node_-1" is looked up, which
        // yields a null Json.
        const int i = testing::run_order(all).indexOf(node);
        return outcome.results.value("node_" + std::to_string(i), Json());
    }

private Q_SLOTS:
    // The working folder is a temporary one, so relative files a node writes, such as INJECTED
    // below, land there.
    void initTestCase() {
        enter_temporary_working_dir();
        QDir().mkpath(_work.filePath(QStringLiteral("tmp")));
        qputenv("TMPDIR", _work.filePath(QStringLiteral("tmp")).toUtf8());
        _executor = std::make_unique<BatchGraphExecutor>(SYSTEM_PYTHON);
    }

    // Every run, whatever happened, leaves no script behind.
    void cleanup() { QCOMPARE(temp_files(QStringLiteral("*")), QStringList()); }

    // Traces: in "fan-out" A is the only node without inputs; its wires go to C first, then to B,
    // so C runs before B, and D waits for both. In "two wires" A feeds B twice and both wires
    // count as inputs, so B comes after A, and C, which feeds A, comes first. In "cycle", B and C
    // keep an unmet input, and D waits on C, so only A runs.
    void run_order_data() {
        QTest::addColumn<QString>("nodes");     // scene list order
        QTest::addColumn<QStringList>("wires"); // "A>B.x": A's output into B's input x
        QTest::addColumn<QString>("expected");
        QTest::newRow("chain listed backwards")
            << "C,B,A" << QStringList{"A>B.x", "B>C.x"} << "A,B,C";
        QTest::newRow("independent chains keep list order")
            << "R,P,S,Q" << QStringList{"P>Q.x", "R>S.x"} << "R,P,S,Q";
        QTest::newRow("fan-out follows wire order")
            << "D,B,C,A" << QStringList{"A>C.x", "A>B.x", "B>D.x", "C>D.y"} << "A,C,B,D";
        QTest::newRow("two wires from one node count twice")
            << "B,A,C" << QStringList{"A>B.x", "A>B.y", "C>A.x"} << "C,A,B";
        QTest::newRow("cycle and what follows it are left out")
            << "A,B,C,D" << QStringList{"B>C.x", "C>B.x", "C>D.x"} << "A";
    }
    void run_order() {
        QFETCH(QString, nodes);
        QFETCH(QStringList, wires);
        QFETCH(QString, expected);
        GraphFixture graph;
        QHash<QString, SimpleNodeItem*> by_name;
        QList<SimpleNodeItem*> list;
        // Every node gets ports x and y, so the wires in each row can target either one.
        for (const QString& name : nodes.split(QLatin1Char(','))) {
            by_name[name] = graph.add(name, ECHO, {QStringLiteral("x"), QStringLiteral("y")});
            list << by_name[name];
        }
        for (const QString& wire : wires) {
            // Splits on either '>' or '.', so "A>B.x" gives source A, target B and port x.
            const QStringList parts = wire.split(QRegularExpression(QStringLiteral("[>.]")));
            graph.wire(by_name[parts[0]], by_name[parts[1]], parts[2]);
        }
        QCOMPARE(names(testing::run_order(list)), expected);
    }

    void script_layout() {
        GraphFixture graph;
        const QString add =
            QStringLiteral("import math\ndef add_one(x):\n    return math.floor(x) + 1\n");
        SimpleNodeItem* first = graph.add(QStringLiteral("加一"), add, {QStringLiteral("x")});
        SimpleNodeItem* second = graph.add(QStringLiteral("加一"), add, {QStringLiteral("x")});
        SimpleNodeItem* show = graph.add(
            QStringLiteral("it's {a}\nimport os"),
            QStringLiteral("from json import dumps\ndef show(v, w):\n    return dumps([v, w])\n"),
            {QStringLiteral("v"), QStringLiteral("w")});
        // Trace: floor(0.00001) + 1 = 1 for the first node, floor(1) + 1 = 2 for the second, and
        // show gets v = 2 and w = None, giving "[2, null]".
        first->param_values["x"] = 0.00001;
        second->param_values["x"] = 100.0; // wired: the stored value does not count
        graph.wire(first, second, QStringLiteral("x"));
        graph.wire(second, show, QStringLiteral("v"));

        // The golden file holds {TOKEN} where the run's marker token stands.
        QFile golden(QStringLiteral(ORVANE_TEST_DATA_DIR "/engine/batch_three_nodes.py"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QString token = new_marker_token();
        // Each call gives a new token; a fixed token would let a node's printed markers pass for
        // the run's own.
        QVERIFY(token != new_marker_token());
        // The nodes are passed in reverse; run order puts them back as first, second, show, the
        // order the golden file holds.
        const QString script = build_batch_script(testing::run_order({show, second, first}), token);
        QCOMPARE(script, QString::fromUtf8(golden.readAll()).replace("{TOKEN}", token));

        const BatchOutcome outcome = batch_run(*_executor, {show, second, first});
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        // show is third in the run order, hence "node_2".
        QCOMPARE(outcome.results["node_2"], (Json{{"success", true},
                                                  {"result", "[2, null]"},
                                                  {"node_name", "it's {a}\nimport os"}}));
        // The line break in show's name appears as a backslash and n, so the log entry stays on
        // one line.
        QCOMPARE(outcome.log, QStringLiteral("节点 加一 执行完成: 1\n节点 加一 执行完成: 2\n"
                                             "节点 it's {a}\\nimport os 执行完成: [2, null]"));
    }

    // The large integer is one past 2^53 in magnitude, so a round trip through a double would
    // change it; the row checks that it arrives exactly.
    void argument_binding_data() {
        QTest::addColumn<Json>("stored");
        QTest::newRow("nothing stored: None, not the function's default") << Json();
        QTest::newRow("quotes, backslash, line break")
            << Json("it's \"quoted\" \\ back\nslash\t中文\u00a0");
        QTest::newRow("nested values") << Json{{"a", {1, 2.5, nullptr, true}}, {"b", "x"}};
        QTest::newRow("large integer") << Json(-9007199254740993LL);
    }
    // The function's own default is never seen: an unset parameter is passed as None, which equals
    // the null stored value of the first row.
    void argument_binding() {
        QFETCH(Json, stored);
        GraphFixture graph;
        SimpleNodeItem* node = graph.add(QStringLiteral("回显"),
                                         QStringLiteral("def echo(x='default'):\n    return x\n"),
                                         {QStringLiteral("x")});
        if (!stored.is_null())
            node->param_values["x"] = stored;
        const BatchOutcome outcome = _run(graph);
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        QCOMPARE(outcome.results["node_0"]["result"], stored);
    }

    // Only reader is run. The value 7 still comes from the constant's stored value over its wire,
    // the empty node gives None, and reader's own 99 is ignored because its port is wired.
    void wires_from_outside_the_run() {
        GraphFixture graph;
        SimpleNodeItem* constant =
            graph.add(QStringLiteral("整数常量"), ECHO, {QStringLiteral("value")});
        SimpleNodeItem* empty = graph.add(QStringLiteral("空常量"), ECHO, {QStringLiteral("x")});
        SimpleNodeItem* reader = graph.add(QStringLiteral("读取"),
                                           QStringLiteral("def pair(a, b):\n    return [a, b]\n"),
                                           {QStringLiteral("a"), QStringLiteral("b")});
        constant->param_values["value"] = 7;
        reader->param_values["b"] = 99; // wired, so not used
        graph.wire(constant, reader, QStringLiteral("a"));
        graph.wire(empty, reader, QStringLiteral("b"));
        const BatchOutcome outcome = batch_run(*_executor, {reader});
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        QCOMPARE(outcome.results["node_0"]["result"], (Json{7, nullptr}));
    }

    // Port a reads the iteration value stored on the reader; b is wired to the summary, which is
    // unknown outside the loop, so it arrives as None rather than 99.
    void wires_from_a_loop() {
        GraphFixture graph;
        auto* loop = new RangeLoopNodeItem();
        graph.scene.addItem(loop);
        SimpleNodeItem* reader = graph.add(QStringLiteral("读取"),
                                           QStringLiteral("def pair(a, b):\n    return [a, b]\n"),
                                           {QStringLiteral("a"), QStringLiteral("b")});
        // The iteration value is what the loop stored on the node; the summary is not known here.
        reader->param_values["a"] = "第3次";
        reader->param_values["b"] = 99;
        connect_ports(loop->output_port(QStringLiteral("迭代值")), reader->input_port("a"));
        connect_ports(loop->output_port(QStringLiteral("汇总结果")), reader->input_port("b"));
        const BatchOutcome outcome = batch_run(*_executor, {reader});
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        QCOMPARE(outcome.results["node_0"]["result"], (Json{"第3次", nullptr}));
    }

    void chain_fan_out_and_failures() {
        GraphFixture graph;
        SimpleNodeItem* start = graph.add(QStringLiteral("起点"), ECHO, {QStringLiteral("x")});
        SimpleNodeItem* left = graph.add(QStringLiteral("左"), ADD_ONE, {QStringLiteral("x")});
        SimpleNodeItem* right = graph.add(QStringLiteral("右"), ADD_ONE, {QStringLiteral("x")});
        SimpleNodeItem* boom = graph.add(
            QStringLiteral("爆炸"),
            QStringLiteral("def boom(x):\n    print('noise')\n    raise ValueError(f'坏了 {x}')\n"),
            {QStringLiteral("x")});
        SimpleNodeItem* after = graph.add(QStringLiteral("之后"), ECHO, {QStringLiteral("x")});
        start->param_values["x"] = 10;
        graph.wire(start, left, QStringLiteral("x"));
        graph.wire(start, right, QStringLiteral("x"));
        graph.wire(left, boom, QStringLiteral("x"));
        graph.wire(boom, after, QStringLiteral("x"));
        // The run order starts at start, gives left and right 11 each, fails at boom with 11 and
        // skips after.
        const QList<SimpleNodeItem*> all = get_function_nodes(&graph.scene);
        const BatchOutcome outcome = batch_run(*_executor, all);
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        QCOMPARE(_entry(outcome, all, left)["result"], Json(11));
        QCOMPARE(_entry(outcome, all, right)["result"], Json(11));
        QCOMPARE(_entry(outcome, all, boom),
                 (Json{{"success", false}, {"error", "节点 爆炸 执行出错: 坏了 11"}}));
        // Downstream of the failure is not called: it is skipped, naming the failed node.
        QCOMPARE(_entry(outcome, all, after), (Json{{"success", false},
                                                    {"skipped", true},
                                                    {"failed_node", "爆炸"},
                                                    {"reason", "upstream"}}));
        // What a node prints is not copied into the log, even when the node then fails.
        QVERIFY(!outcome.log.contains(QStringLiteral("noise")));
        // Each node that was called has a time, the failed one included; the skipped node has
        // none.
        for (SimpleNodeItem* node : {start, left, right, boom})
            QVERIFY(
                outcome.times
                    .value("node_" + std::to_string(testing::run_order(all).indexOf(node)), Json())
                    .is_number());
        QVERIFY(!outcome.times.contains("node_" +
                                        std::to_string(testing::run_order(all).indexOf(after))));
    }

    // What a failure does to the nodes after it: with every rule but the first, a node reading
    // a failed node's result (or a skipped one's) is not called; stopping the run skips the
    // unrelated node too, naming the first failure.
    void failure_rules_data() {
        QTest::addColumn<int>("rule");
        QTest::addColumn<Json>("dependent");
        QTest::addColumn<Json>("behind_dependent");
        QTest::addColumn<Json>("unrelated");
        // Under CallAll the failed node's result is None, so first echoes None and second echoes
        // first's None, while seven still runs and returns 7.
        const Json ran_with_none = {{"success", true}, {"result", nullptr}};
        QTest::newRow("call all") << int(FailureRule::CallAll) << ran_with_none << ran_with_none
                                  << Json{{"success", true}, {"result", 7}};
        const Json skipped = {
            {"success", false}, {"skipped", true}, {"failed_node", "坏"}, {"reason", "upstream"}};
        QTest::newRow("skip dependents") << int(FailureRule::SkipDependents) << skipped << skipped
                                         << Json{{"success", true}, {"result", 7}};
        QTest::newRow("stop the run") << int(FailureRule::StopRun) << skipped << skipped
                                      << Json{{"success", false},
                                              {"skipped", true},
                                              {"failed_node", "坏"},
                                              {"reason", "stopped"}};
    }
    // bad takes no parameters and is listed first, so it runs before anything else; seven's v is
    // unwired and gets None.
    void failure_rules() {
        QFETCH(int, rule);
        QFETCH(Json, dependent);
        QFETCH(Json, behind_dependent);
        QFETCH(Json, unrelated);
        GraphFixture graph;
        SimpleNodeItem* bad = graph.add(QStringLiteral("坏"),
                                        QStringLiteral("def bad():\n    raise ValueError('x')\n"));
        SimpleNodeItem* first = graph.add(QStringLiteral("一"), ECHO, {QStringLiteral("x")});
        SimpleNodeItem* second = graph.add(QStringLiteral("二"), ECHO, {QStringLiteral("x")});
        SimpleNodeItem* seven =
            graph.add(QStringLiteral("七"), QStringLiteral("def seven(v):\n    return 7\n"),
                      {QStringLiteral("v")});
        graph.wire(bad, first, QStringLiteral("x"));
        graph.wire(first, second, QStringLiteral("x"));
        // Fed by the dependent chain's end only in order: seven reads nothing that failed.
        const QList<SimpleNodeItem*> all = {bad, first, second, seven};
        QCOMPARE(testing::run_order(all).indexOf(bad), 0);
        QVERIFY(testing::run_order(all).indexOf(seven) > 0);
        const BatchOutcome outcome =
            batch_run(*_executor, all, BATCH_TIMEOUT_SECONDS, FailureRule(rule));
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        // node_name is dropped so that each row compares only the status fields.
        auto entry = [&](SimpleNodeItem* node) {
            Json kept = _entry(outcome, all, node);
            kept.erase("node_name");
            return kept;
        };
        QCOMPARE(entry(first), dependent);
        QCOMPARE(entry(second), behind_dependent);
        QCOMPARE(entry(seven), unrelated);
    }

    // NaN never equals itself, so it is checked with isnan. The text 'NaN' has to stay a string
    // and not be read as a number.
    void non_finite_results_are_read() {
        GraphFixture graph;
        graph.add(QStringLiteral("非数"),
                  QStringLiteral(
                      "def f():\n    return [float('nan'), float('inf'), -float('inf'), 'NaN']\n"));
        const BatchOutcome outcome = _run(graph);
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        const Json result = outcome.results["node_0"]["result"];
        QVERIFY(std::isnan(result[0].get<double>()));
        QCOMPARE(result[1].get<double>(), std::numeric_limits<double>::infinity());
        QCOMPARE(result[2].get<double>(), -std::numeric_limits<double>::infinity());
        QCOMPARE(result[3], Json("NaN"));
    }

    // Each row places the payload after characters that could end a line or a string literal in
    // the generated script. If the payload ran, it would create INJECTED in the working folder.
    void names_cannot_inject_code_data() {
        QTest::addColumn<QString>("name");
        const QString payload = QStringLiteral("open('INJECTED', 'w').write('x')");
        QTest::newRow("line feed") << QStringLiteral("节点\n") + payload;
        QTest::newRow("carriage return") << QStringLiteral("节点\r") + payload;
        QTest::newRow("form feed and separators")
            << QStringLiteral("节点\f\u2028\u2029\x0b\x1c") + payload;
        QTest::newRow("quotes and braces")
            << QStringLiteral("a'}\"{b\\') + ") + payload + QStringLiteral(" #");
    }
    void names_cannot_inject_code() {
        QFETCH(QString, name);
        GraphFixture graph;
        graph.add(name, QStringLiteral("def f():\n    return 1\n"));
        const BatchOutcome outcome = _run(graph);
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        // The relative path is checked in the temporary working folder, where the payload would
        // have written it.
        QVERIFY(!QFileInfo::exists(QStringLiteral("INJECTED")));
        // The name travels back unchanged, control characters included.
        QCOMPARE(outcome.results["node_0"]["node_name"], Json(name.toStdString()));
        // The log shows the name as every printed name is shown: no line break of its own.
        QCOMPARE(outcome.log,
                 QStringLiteral("节点 ") + shown_name(name) + QStringLiteral(" 执行完成: 1"));
    }

    // Each of these problems is found before any interpreter is started: the run throws an
    // EngineError instead of returning an outcome.
    void failures_before_any_process_data() {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("message");
        QTest::newRow("custom node without source") << true << ""
                                                    << "自定义节点 无源 没有源代码";
        QTest::newRow("no source at all") << false << ""
                                          << "节点 无源 没有可用的源代码";
        QTest::newRow("no function definition") << true << "x = 1\n  def f():\n    pass\n"
                                                << "代码中未找到函数定义";
    }
    // Reaching QFAIL means _run returned without throwing.
    void failures_before_any_process() {
        QFETCH(bool, custom);
        QFETCH(QString, source);
        QFETCH(QString, message);
        GraphFixture graph;
        graph.add(QStringLiteral("无源"), source, {}, true, custom);
        try {
            _run(graph);
            QFAIL("should fail");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // os._exit(3) ends the process at import with no output. sys.exit(0) exits cleanly, but before
    // any markers are printed. For a kill by a signal the signal's number and name are given,
    // followed by what the child wrote to its error stream.
    void failed_runs_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("log"); // the log starts with it
        // The trace ends at the node's own line, named after the node.
        QTest::newRow("syntax error: Python's trace") << "def f(:\n    return 1\n"
                                                      << "Traceback (most recent call last)";
        QTest::newRow("missing module") << "import no_such_module_xyz\ndef f():\n    return 1\n"
                                        << "Traceback (most recent call last)";
        QTest::newRow("silent non-zero exit") << "import os\nos._exit(3)\ndef f():\n    return 1\n"
                                              << "执行失败（无错误信息）";
        QTest::newRow("markers missing") << "import sys\nsys.exit(0)\ndef f():\n    return 1\n"
                                         << "无法解析执行结果: 未找到结果标记";
        QTest::newRow("interpreter killed")
            << "def f():\n    import os, signal\n    os.kill(os.getpid(), signal.SIGKILL)\n"
            << "节点解释器被信号 9（SIGKILL）终止";
        QTest::newRow("interpreter terminated after writing to its error stream")
            << "def f():\n    import os, signal, sys\n    print('最后的话', file=sys.stderr)\n"
               "    sys.stderr.flush()\n    os.kill(os.getpid(), signal.SIGTERM)\n"
            << "节点解释器被信号 15（SIGTERM）终止\n最后的话";
        // Replacing print makes the printing of the result block itself raise, a failure that
        // comes after the node's function has returned.
        QTest::newRow("failure outside the node blocks")
            << "def f():\n    return 1\n"
               "import builtins\n_print = print\n"
               "def _refuse(*args, **kwargs):\n"
               "    if args and str(args[0]).startswith('__BATCH_RESULT_START'):\n"
               "        raise RuntimeError('停止输出')\n"
               "    _print(*args, **kwargs)\n"
               "builtins.print = _refuse\n"
            << "Traceback (most recent call last)";
    }
    void failed_runs() {
        QFETCH(QString, source);
        QFETCH(QString, log);
        GraphFixture graph;
        graph.add(QStringLiteral("坏"), source);
        const BatchOutcome outcome = _run(graph);
        // A failed run reports no per-node results at all, only the log.
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.results, Json::object());
        QVERIFY2(outcome.log.startsWith(log), qPrintable(outcome.log));
        // The data tag picks the extra check: the trace names the node's code as "<节点 0: 坏>", and
        // the outer failure keeps the RuntimeError line.
        if (QByteArray(QTest::currentDataTag()).startsWith("syntax error"))
            QVERIFY2(outcome.log.contains(QStringLiteral("File \"<节点 0: 坏>\", line 1\n")),
                     qPrintable(outcome.log));
        if (QByteArray(QTest::currentDataTag()).startsWith("failure outside"))
            QVERIFY2(outcome.log.contains(QStringLiteral("RuntimeError: 停止输出")),
                     qPrintable(outcome.log));
    }

    // Text that looks like the result markers, printed or returned by a node, leaves the run's
    // own block readable.
    void marker_texts_in_values_and_prints_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Json>("expected");
        QTest::newRow("returned end marker") << "def f():\n    return 'a __BATCH_RESULT_END__ b'\n"
                                             << Json("a __BATCH_RESULT_END__ b");
        QTest::newRow("returned start and end markers")
            << "def f():\n    return ['__BATCH_RESULT_START__', '__BATCH_RESULT_END__']\n"
            << Json{"__BATCH_RESULT_START__", "__BATCH_RESULT_END__"};
        // The markers printed here carry no token, so they do not count as the run's block, and
        // the real result 7 is still read.
        QTest::newRow("printed fake block")
            << "def f():\n    print('__BATCH_RESULT_START__')\n"
               "    print('{\"success\": true, \"results\": {}, \"logs\": []}')\n"
               "    print('__BATCH_RESULT_END__')\n    return 7\n"
            << Json(7);
    }
    void marker_texts_in_values_and_prints() {
        QFETCH(QString, source);
        QFETCH(Json, expected);
        GraphFixture graph;
        graph.add(QStringLiteral("标记"), source);
        const BatchOutcome outcome = _run(graph);
        QVERIFY2(outcome.success, qPrintable(outcome.log));
        QCOMPARE(outcome.results["node_0"]["result"], expected);
    }

    // Only the markers of the run's own token frame its block.
    void reading_the_block_data() {
        QTest::addColumn<QString>("std_out");
        QTest::addColumn<QString>("log"); // the log starts with it
        // {TOKEN} is replaced by the case's fresh token, so the markers match but the text between
        // them is not JSON.
        QTest::newRow("unreadable block")
            << "__BATCH_RESULT_START_{TOKEN}__\n{oops\n__BATCH_RESULT_END_{TOKEN}__\n"
            << "无法解析执行结果 JSON: ";
        // Well-formed markers and JSON, but under a token other than the run's, so no block is
        // found.
        QTest::newRow("markers of another token")
            << "__BATCH_RESULT_START_0123__\n{\"success\": true, \"results\": {}}\n"
               "__BATCH_RESULT_END_0123__\n"
            << "无法解析执行结果: 未找到结果标记";
    }
    // The static reader is called directly on made-up output; no process is started.
    void reading_the_block() {
        QFETCH(QString, std_out);
        QFETCH(QString, log);
        const QString token = new_marker_token();
        // replace changes the fetched string in place and passes the result on.
        const BatchOutcome outcome =
            BatchGraphExecutor::read_result_block(std_out.replace("{TOKEN}", token), token);
        QVERIFY(!outcome.success);
        QVERIFY2(outcome.log.startsWith(log), qPrintable(outcome.log));
    }

    // The node writes its pid to a file and then sleeps 60 s against a timeout of 1 s. After the
    // run returns, that process must be gone.
    void time_out_kills_the_child() {
        GraphFixture graph;
        const QString pid_file = _work.filePath(QStringLiteral("child.pid"));
        graph.add(QStringLiteral("慢"),
                  QStringLiteral("def slow():\n    import os, time\n"
                                 "    open(%1, 'w').write(str(os.getpid()))\n    time.sleep(60)\n")
                      .arg(QLatin1Char('\'') + pid_file + QLatin1Char('\'')));
        const BatchOutcome outcome = _run(graph, 1);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.log, QStringLiteral("执行超时（1秒）"));
        QFile file(pid_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // process_alive looks for /proc/<pid>, so a killed child that has been reaped no longer
        // shows up.
        QVERIFY(!process_alive(file.readAll().toLongLong()));
    }

    // An empty list succeeds with a message and no results. A missing interpreter is rejected as
    // soon as the executor is constructed.
    void empty_list_and_missing_interpreter() {
        const BatchOutcome outcome = batch_run(*_executor, QList<SimpleNodeItem*>{});
        QVERIFY(outcome.success);
        QCOMPARE(outcome.results, Json::object());
        QCOMPARE(outcome.log, QStringLiteral("没有节点可执行"));
        const QString missing = _work.filePath(QStringLiteral("no/python3"));
        try {
            BatchGraphExecutor executor(missing);
            QFAIL("should fail");
        } catch (const InterpreterNotFoundError& e) {
            QCOMPARE(e.message(), QStringLiteral("Python 解释器不存在: ") + missing);
        }
    }

    // The environment variable chooses the shared executor's interpreter. The same instance is
    // returned until reset, after which a new one is made. The last reset and the unset drop both
    // the instance and the variable again.
    void shared_instance() {
        qputenv("TAVRIN_EMBEDDED", SYSTEM_PYTHON.toUtf8());
        reset_batch_executor();
        const BatchExecutorPtr first = get_batch_executor();
        QCOMPARE(first->python_exe, SYSTEM_PYTHON);
        QCOMPARE(get_batch_executor().get(), first.get());
        reset_batch_executor();
        QVERIFY(get_batch_executor().get() != first.get());
        reset_batch_executor();
        qunsetenv("TAVRIN_EMBEDDED");
    }
};

QTEST_MAIN(TestBatchExecutor)
#include "test_batch_executor.moc"
