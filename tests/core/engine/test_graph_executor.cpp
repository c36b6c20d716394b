// The run driver on a headless canvas: console lines with their types, statuses and results.

#include "config/settings.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/graph_executor.h"
#include "core/engine/python_locator.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "engine_fixtures.h"
#include "graph_fixtures.h"
#include "item_runs.h"
#include "storage/graph_file.h"
#include "test_support.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Message = QPair<QString, QString>;

// Separator lines: 40 equals signs frame the run, 40 dashes close the header, and 50 equals signs
// frame a failed batch.
const QString LINE = QString(40, QLatin1Char('='));
const QString DASH = QString(40, QLatin1Char('-'));
const QString LINE_50 = QString(50, QLatin1Char('='));

// FIVE takes no inputs and returns 5; SWALLOW prints its input and returns nothing; BOOM always
// raises.
const QString FIVE = QStringLiteral("def five():\n    return 5\n");
const QString SWALLOW = QStringLiteral("def swallow(x):\n    print(x)\n");
const QString BOOM = QStringLiteral("def boom(x):\n    raise ValueError('坏了')\n");

// Each console entry ends with a newline and is paired with its message type name.
Message msg(const QString& text, const char* type) {
    return {text + QLatin1Char('\n'), QString::fromLatin1(type)};
}

// The five entries printed before the details of every run that has nodes: a blank line, the
// frame, the start notice, the execution order and a dash line.
QList<Message> run_head(const QString& order) {
    return {msg(QString(), "normal"), msg(LINE, "system"),
            msg(QStringLiteral("开始运行图表（批量执行模式）..."), "info"),
            msg(QStringLiteral("执行顺序：") + order, "debug"), msg(DASH, "system")};
}

// Closing entries of a run; errors selects the warning line instead of the success line, and the
// first frame carries a leading newline.
QList<Message> run_tail(bool errors) {
    return {msg(QStringLiteral("\n") + LINE, "system"),
            errors ? msg(QStringLiteral("运行完成（有错误）"), "warning")
                   : msg(QStringLiteral("运行完成！"), "success"),
            msg(LINE, "system"), msg(QString(), "normal")};
}

} // namespace

class TestGraphExecutor : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // A link to the system interpreter inside a folder of this class's own, named through
    // TAVRIN_EMBEDDED before each slot.
    QString _interpreter;

    // Prints the actual entries only on a mismatch, so a failed comparison can be read line by
    // line.
    void _print_messages(const QList<Message>& messages) {
        for (const Message& m : messages)
            qInfo().noquote() << m.second << m.first;
    }

private Q_SLOTS:
    void initTestCase() {
        enter_temporary_working_dir();
        QDir().mkpath(_work.filePath(QStringLiteral("tmp")));
        // Set before any run, so cleanup() can see every temporary file a run leaves behind.
        qputenv("TMPDIR", _work.filePath(QStringLiteral("tmp")).toUtf8());
        // An interpreter folder of our own that points at the system's Python.
        _interpreter = _work.filePath(QStringLiteral("embedded/bin/python3"));
        QDir().mkpath(QFileInfo(_interpreter).absolutePath());
        QVERIFY(QFile::link(SYSTEM_PYTHON, _interpreter));
    }

    // Points the lookup at the link and drops both shared executors, so each slot builds fresh
    // ones under its own settings.
    void init() {
        qputenv("TAVRIN_EMBEDDED", _interpreter.toUtf8());
        reset_executor();
        reset_batch_executor();
        // Debug mode is off by default; the one slot that needs the log turns it on itself.
        settings().set(QStringLiteral("execution.debug_mode"), false);
        // These cases compare the whole console; run time lines (tested with `orvane run`)
        // would make it vary from run to run.
        settings().set(QStringLiteral("execution.show_execution_time"), false);
    }

    // Stricter than a script check: no file of any kind may remain after a run.
    void cleanup() { QCOMPARE(temp_files(QStringLiteral("*")), QStringList()); }

    // The nodes are passed in reverse order and the wire must put 甲 first; a stale result and an
    // old error are set to show that the run replaces both.
    void plain_run_reports_and_stores() {
        GraphFixture graph;
        SimpleNodeItem* second = graph.add(QStringLiteral("乙"), SWALLOW, {QStringLiteral("x")});
        SimpleNodeItem* first = graph.add(QStringLiteral("甲"), FIVE);
        graph.wire(first, second, QStringLiteral("x"));
        first->result = 99;
        second->set_status(SimpleNodeItem::STATUS_ERROR, QStringLiteral("旧错误"));

        PrintRecorder recorder;
        StatusRecorder statuses;
        // statuses records every status change per node, in order.
        QVERIFY(testing::execute_graph({second, first}, BATCH_TIMEOUT_SECONDS, &statuses));
        // Both are shown running before either shows its outcome.
        QCOMPARE(statuses.names(first->node_id).mid(0, 3),
                 (QStringList{"idle", "running", "success"}));
        // The second node's first Running change comes before the first node's first Success
        // change.
        QCOMPARE(statuses.first_index(second->node_id, NodeStatus::Running) <
                     statuses.first_index(first->node_id, NodeStatus::Success),
                 true);

        QList<Message> expected = run_head(QStringLiteral("['甲', '乙']"));
        expected << msg(QStringLiteral("\n执行详情:"), "info")
                 << msg(QStringLiteral("  节点 '甲' 结果：5"), "success")
                 << msg(QStringLiteral("  节点 '乙' 执行完成"), "success") << run_tail(false);
        if (recorder.messages != expected)
            _print_messages(recorder.messages);
        QCOMPARE(recorder.messages, expected);
        // SWALLOW returns nothing, stored as a null Json, and the node still ends in success.
        QCOMPARE(first->result, Json(5));
        QCOMPARE(second->result, Json());
        QCOMPARE(first->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(second->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        // The running animation has stopped once the run is over.
        QVERIFY(!first->is_animating());
    }

    // Debug mode adds a log section after the details; 文 gets its input from a parameter value,
    // not a wire.
    void raising_node_and_debug_log() {
        settings().set(QStringLiteral("execution.debug_mode"), true);
        GraphFixture graph;
        SimpleNodeItem* first = graph.add(QStringLiteral("甲"), FIVE);
        SimpleNodeItem* boom = graph.add(QStringLiteral("爆"), BOOM, {QStringLiteral("x")});
        SimpleNodeItem* text =
            graph.add(QStringLiteral("文"), QStringLiteral("def t(s):\n    return [s, s]\n"),
                      {QStringLiteral("s")});
        text->param_values["s"] = "A";
        graph.wire(first, boom, QStringLiteral("x"));

        PrintRecorder recorder;
        // A single raising node makes execute_graph return false, while the other nodes keep their
        // results.
        QVERIFY(!testing::execute_graph({first, boom, text}));
        // 甲 and 文 need no inputs and keep their order, while 爆 waits for 甲.
        QList<Message> expected = run_head(QStringLiteral("['甲', '文', '爆']"));
        expected << msg(QStringLiteral("\n执行详情:"), "info")
                 << msg(QStringLiteral("  节点 '甲' 结果：5"), "success")
                 << msg(QStringLiteral("  节点 '文' 结果：['A', 'A']"), "success")
                 << msg(QStringLiteral("  ❌ 节点 '爆' 执行出错：节点 爆 执行出错: 坏了"), "error")
                 << msg(QStringLiteral("\n执行日志:"), "info") << msg(DASH, "system")
                 << msg(QStringLiteral("  节点 甲 执行完成: 5"), "debug")
                 << msg(QStringLiteral("  节点 文 执行完成: ['A', 'A']"), "debug")
                 << msg(QStringLiteral("  节点 爆 执行出错: 坏了"), "debug") << run_tail(true);
        if (recorder.messages != expected)
            _print_messages(recorder.messages);
        QCOMPARE(recorder.messages, expected);
        QCOMPARE(boom->get_status(), SimpleNodeItem::STATUS_ERROR);
        // The node stores the inner message; the console line wraps it with its own prefix.
        QCOMPARE(boom->get_error_message(), QStringLiteral("节点 爆 执行出错: 坏了"));
        QCOMPARE(boom->result, Json());
        QCOMPARE(text->result, (Json{"A", "A"}));
    }

    // A time-out of the whole batch fails every node, even 甲, which would have finished; no
    // per-node details are printed.
    void failed_batch_marks_every_node() {
        GraphFixture graph;
        SimpleNodeItem* first = graph.add(QStringLiteral("甲"), FIVE);
        SimpleNodeItem* slow =
            graph.add(QStringLiteral("慢"), QStringLiteral("def slow():\n    import time\n"
                                                           "    time.sleep(60)\n"));
        PrintRecorder recorder;
        // The limit is one second, so the sleeping node ends the batch.
        QVERIFY(!testing::execute_graph({first, slow}, 1));
        QList<Message> expected = run_head(QStringLiteral("['甲', '慢']"));
        expected << msg(QStringLiteral("\n") + LINE_50, "error")
                 << msg(QStringLiteral("❌ 图表执行失败"), "error") << msg(LINE_50, "error")
                 << msg(QStringLiteral("执行超时（1秒）"), "error") << run_tail(true);
        QCOMPARE(recorder.messages, expected);
        for (SimpleNodeItem* node : {first, slow}) {
            QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
            QCOMPARE(node->get_error_message(), QStringLiteral("批量执行失败"));
        }
    }

    void failure_while_building_the_script() {
        GraphFixture graph;
        // An empty source fails while the script is being built, before any interpreter starts.
        SimpleNodeItem* node = graph.add(QStringLiteral("空"), QString());
        PrintRecorder recorder;
        QVERIFY(!testing::execute_graph({node}));
        const QList<Message>& messages = recorder.messages;
        QCOMPARE(messages.mid(0, 5), run_head(QStringLiteral("['空']")));
        // Seven entries: the header, the error line and one more error entry carrying the same
        // text, with no closing frame.
        QCOMPARE(messages.size(), 7);
        QCOMPARE(messages[5], msg(QStringLiteral("\n运行出错：自定义节点 空 没有源代码"), "error"));
        QCOMPARE(messages[6].second, QStringLiteral("error"));
        QVERIFY(messages[6].first.contains(QStringLiteral("自定义节点 空 没有源代码")));
        // The run is over: nothing keeps the running look.
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
    }

    // A node whose type the catalogue lacks (kept from a file as a placeholder) fails the run
    // with the type named, before anything runs.
    void placeholder_fails_the_run_naming_its_type() {
        // Loads a document whose second node has an unknown type, wired from the first.
        QGraphicsScene scene;
        load_graph_document(&scene,
                            ParamValue::parse(R"({"nodes": [
                                {"id": 1, "type": "整数", "param_values": {"value": "1"}},
                                {"id": 2, "type": "没装的节点", "x": 300.0}],
                                "connections": [{"from_node": 1, "from_port": "output",
                                                 "to_node": 2, "to_port": "x"}]})"),
                            GraphLoadMode::Overwrite);
        PrintRecorder recorder;
        // Fails although the first node could run by itself.
        QVERIFY(!testing::execute_graph(get_function_nodes(&scene)));
        bool named = false;
        for (const Message& message : recorder.messages)
            named = named || (message.second == QStringLiteral("error") &&
                              message.first.contains(QStringLiteral("缺少节点类型 '没装的节点'")));
        QVERIFY(named);
        // Every node is marked error, including the one of a known type.
        for (SimpleNodeItem* node : get_function_nodes(&scene))
            QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
    }

    void empty_run() {
        PrintRecorder recorder;
        // With no nodes the run returns false after the start notice and a warning, with no order
        // line.
        QVERIFY(!testing::execute_graph(QList<SimpleNodeItem*>{}));
        QCOMPARE(recorder.messages,
                 (QList<Message>{msg(QString(), "normal"), msg(LINE, "system"),
                                 msg(QStringLiteral("开始运行图表（批量执行模式）..."), "info"),
                                 msg(QStringLiteral("没有节点可执行。"), "warning")}));
    }

    // Clears the variable and redirects the places to an empty folder, so no interpreter can be
    // found wherever the checkout is.
    void no_embedded_interpreter() {
        qunsetenv("TAVRIN_EMBEDDED");
        // Whether or not this checkout holds a prepared python_embedded, none is found.
        InterpreterPlaces nowhere = InterpreterPlaces::current();
        nowhere.exe_dir = nowhere.program_dir = _work.filePath(QStringLiteral("no_interpreter"));
        use_interpreter_places(nowhere);
        reset_executor();
        // QCOMPARE returns from the slot on failure; the guard still restores the places and
        // resets the executor.
        const auto restore = qScopeGuard([] {
            use_interpreter_places(std::nullopt);
            reset_executor();
        });
        GraphFixture graph;
        SimpleNodeItem* node = graph.add(QStringLiteral("甲"), FIVE);
        node->set_status(SimpleNodeItem::STATUS_SUCCESS);
        node->result = 1;
        PrintRecorder recorder;
        // Fails before any node is touched, as the kept status and result show.
        QVERIFY(!testing::execute_graph_embedded({node}));
        // Exactly two entries: the error with the full lookup message, then the setup hint.
        QCOMPARE(recorder.messages.size(), 2);
        QVERIFY(recorder.messages[0].first.startsWith(
            QStringLiteral("嵌入式执行器初始化失败：未找到嵌入式 Python 环境。\n")));
        QCOMPARE(recorder.messages[1],
                 msg(QStringLiteral("提示：请运行 'orvane setup install' 初始化环境"), "normal"));
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(node->result, Json(1));

        // The check reports the failure as data instead of throwing.
        const Json check = check_execution_environment();
        QCOMPARE(check["embedded_python"], Json(false));
        QCOMPARE(check["embedded_info"], Json());
        QVERIFY(check["error"].get<std::string>().starts_with("未找到嵌入式 Python 环境。"));
    }

    void environment_check() {
        const Json check = check_execution_environment();
        QCOMPARE(check["embedded_python"], Json(true));
        QCOMPARE(check["error"], Json());
        // The reported interpreter is the link path, not the system interpreter it points to.
        QCOMPARE(check["embedded_info"]["python_exe"], Json(_interpreter.toStdString()));
    }

    // A block that lacks the run's nodes, even one framed by the run's own markers, is a
    // failure: the node here forges it from its own script and leaves before the real one.
    void unreadable_results_fail_the_run() {
        // The node reads its own script to find the run's 32-digit hex token, prints a block with
        // empty results, and leaves through os._exit before the real block is printed.
        GraphFixture graph;
        SimpleNodeItem* forge = graph.add(
            QStringLiteral("伪造"),
            QStringLiteral(
                "def forge():\n    import os, re, sys\n"
                "    script = open(sys.argv[0], encoding='utf-8').read()\n"
                "    token = re.search('__BATCH_RESULT_START_([0-9a-f]{32})__', script).group(1)\n"
                "    print(f'__BATCH_RESULT_START_{token}__')\n"
                "    print('{\"success\": true, \"results\": {}, \"logs\": []}')\n"
                "    print(f'__BATCH_RESULT_END_{token}__', flush=True)\n"
                "    os._exit(0)\n"));
        // 五 gets no result either, since the interpreter is gone before it runs.
        SimpleNodeItem* five = graph.add(QStringLiteral("五"), FIVE);
        PrintRecorder console;
        QVERIFY(!testing::execute_graph({forge, five}));
        for (SimpleNodeItem* node : {forge, five}) {
            QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
            QVERIFY(console.messages.contains(
                msg(QStringLiteral("  ⚠ 节点 '%1' 没有返回结果").arg(node->name), "warning")));
        }
        QVERIFY(console.messages.contains(msg(QStringLiteral("运行完成（有错误）"), "warning")));
    }

    // An interpreter ended by a signal is named in every kind of run, and fails the run.
    void killed_interpreter_data() {
        // Each row names where the node sits: alone, in a range loop or in a multithread
        // container, and the console line that container must print.
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain run") << ""
                                   << "节点解释器被信号 9（SIGKILL）终止";
        QTest::newRow("loop") << "loop"
                              << "  批量循环执行出错：节点解释器被信号 9（SIGKILL）终止";
        QTest::newRow("multithread")
            << "multithread"
            << "[多线程处理] 线程出错 - item[0]: 节点解释器被信号 9（SIGKILL）终止";
    }
    void killed_interpreter() {
        QFETCH(QString, container);
        QFETCH(QString, line);
        GraphFixture graph;
        SimpleNodeItem* node =
            graph.add(QStringLiteral("自尽"),
                      QStringLiteral("def die(x):\n    import os, signal\n"
                                     "    os.kill(os.getpid(), signal.SIGKILL)\n"),
                      {QStringLiteral("x")});
        // Stays null for the plain run, leaving the node's input unwired.
        CanvasNode* source = nullptr;
        if (container == QStringLiteral("loop")) {
            auto* loop = new RangeLoopNodeItem();
            loop->set_range_end(2);
            source = loop;
        } else if (container == QStringLiteral("multithread")) {
            auto* item = new MultithreadNodeItem();
            item->set_input_list(ParamValue::parse("[1, 2]"));
            source = item;
        }
        // The container's 迭代值 output feeds the node, so each iteration or list item runs it.
        if (source) {
            graph.scene.addItem(source->graphics_item());
            connect_ports(source->output_port(QStringLiteral("迭代值")),
                          node->input_port(QStringLiteral("x")));
        }
        PrintRecorder console;
        // run_graph gathers the nodes from the scene itself.
        QVERIFY(!run_graph(&graph.scene));
        QVERIFY2(console.messages.contains(msg(line, "error")), qPrintable(console.all_text()));
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
    }

    // Runs the whole scene: 5 doubled gives 10 at the second node.
    void run_graph_runs_the_canvas() {
        GraphFixture graph;
        SimpleNodeItem* first = graph.add(QStringLiteral("甲"), FIVE);
        SimpleNodeItem* second =
            graph.add(QStringLiteral("乙"), QStringLiteral("def twice(x):\n    return x * 2\n"),
                      {QStringLiteral("x")});
        graph.wire(first, second, QStringLiteral("x"));
        PrintRecorder recorder;
        run_graph(&graph.scene);
        QCOMPARE(second->result, Json(10));
        QCOMPARE(second->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QVERIFY(recorder.all_text().contains(QStringLiteral("运行完成！")));
    }

    // The body depends on the loop, while the free node and the multithread container have no
    // wires.
    void topological_sort_takes_loops_along() {
        GraphFixture graph;
        auto* loop = new RangeLoopNodeItem();
        graph.scene.addItem(loop);
        SimpleNodeItem* body = graph.add(QStringLiteral("体"), SWALLOW, {QStringLiteral("x")});
        SimpleNodeItem* free_node = graph.add(QStringLiteral("独"), FIVE);
        auto* threads = new MultithreadNodeItem();
        graph.scene.addItem(threads);
        connect_ports(loop->output_port(QStringLiteral("迭代值")), body->input_port("x"));
        // ItemRun builds a run copy of the scene, so the order is checked on RunVertex pointers.
        ItemRun run(&graph.scene);
        RunGraph& copy = run.graph();
        const QList<RunVertex*> order = topological_sort(
            {run.node(body), run.threads(threads), run.node(free_node), run.loop(loop)});
        // The unwired multithread vertex is left out of the order; the loop comes before its body.
        QCOMPARE(order, (QList<RunVertex*>{run.node(free_node), run.loop(loop), run.node(body)}));
        // Empty input gives an empty order.
        QCOMPARE(topological_sort({}), QList<RunVertex*>());
        // The run copy holds two plain nodes, body and free_node.
        QCOMPARE(copy.nodes.size(), 2);
    }
};

// Needs a full application, since these tests build graphics scenes and items.
QTEST_MAIN(TestGraphExecutor)
#include "test_graph_executor.moc"
