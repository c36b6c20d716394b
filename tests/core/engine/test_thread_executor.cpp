/*
 * Tests the multithread executor, which runs a chain of nodes once for each element of a
 * MultithreadNodeItem's input list, each thread being an interpreter process started from a
 * generated script. The chain hangs off ITERATION_PORT, which carries the element. A node on
 * AGGREGATE_PORT receives the collected list, which execute_multithreaded_node also returns and
 * stores on the item. The tests cover the generated script text, result order, the thread limit
 * from the settings, chains, failures, the pool bound, the hand-over from run_graph and an empty
 * list, reading the outcome mostly through messages a PrintRecorder collects.
 */
#include "core/engine/thread_executor.h"

#include "config/settings.h"
#include "config/thread_limit.h"
#include "core/engine/graph_executor.h"
#include "core/engine/item_runs.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/loop_test_fixture.h"
#include "core/engine/result_markers.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/nodes/python_literal.h"
#include "test_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Sleeps x fifths of a second, so that elements finish in the order of their values.
const QString NAP_SOURCE = QStringLiteral("import time\n\ndef nap(x):\n"
                                          "    time.sleep(x * 0.2)\n"
                                          "    return x * 10\n");

// Wraps NAP_SOURCE as a custom function node named 小睡, whose single parameter x is wired to the
// element in each test.
NodeFunctionPtr nap() {
    return custom_function(QStringLiteral("小睡"), QStringLiteral("nap"), {QStringLiteral("x")},
                           NAP_SOURCE);
}

// Generated scripts anywhere in the temporary folder, run folders included.
QStringList temp_scripts() {
    // Lists every file under the temporary folder and keeps names ending in orvane_thread_
    // followed by any characters but a slash and .py, so a folder name alone cannot match.
    return files_below(QDir::tempPath()).filter(QRegularExpression(QStringLiteral("orvane_thread_[^/]*\\.py$")));
}

} // namespace

class TestThreadExecutor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test runs in a temporary working directory with the test interpreter.
    void initTestCase() {
        enter_temporary_working_dir();
        use_test_interpreter();
    }

    // The element script line for line, with a constant outside the chain passed as its value.
    void element_script_layout() {
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        // The factor node holds the constant 3 outside the iteration chain, so the script is
        // expected to carry its value instead of running that node.
        SimpleNodeItem* factor = add_builtin(scene, QStringLiteral("整数"));
        factor->param_values["value"] = 3;
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("缩放"), QStringLiteral("scale"),
                                            {QStringLiteral("x"), QStringLiteral("factor")},
                                            QStringLiteral("import math\n\ndef scale(x, factor):\n"
                                                           "    return x * factor")));
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));
        wire(factor, QStringLiteral("output"), node, QStringLiteral("factor"));

        // The expected script is stored with a {TOKEN} placeholder, which is replaced by the same
        // marker token handed to the builder so the comparison can be exact.
        QFile expected(QStringLiteral(ORVANE_TEST_DATA_DIR "/loops/thread_script.py"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        const QString token = new_marker_token();
        const QStringList scripts =
            _build_thread_scripts(item, {node}, ParamValue::parse(R"([{"k": "甲"}, 2])"), token);
        QCOMPARE(scripts.size(), 2);
        QCOMPARE(scripts[0], QString::fromUtf8(expected.readAll()).replace("{TOKEN}", token));
    }

    void results_in_order_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("expected");
        // NAP_SOURCE sleeps 1.2 s for 6, none for 0 and 0.6 s for 3. Completion order therefore
        // gives 0, 30, 60, input order keeps 60, 0, 30, and with one thread completion order is
        // expected to equal input order.
        QTest::newRow("input order") << MultithreadNodeItem::ORDER_INPUT << 3 << "[60, 0, 30]";
        QTest::newRow("completion order")
            << MultithreadNodeItem::ORDER_COMPLETION << 3 << "[0, 30, 60]";
        QTest::newRow("one thread, completion order")
            << MultithreadNodeItem::ORDER_COMPLETION << 1 << "[60, 0, 30]";
    }

    // The elements of [6, 0, 3] finish in the order 0, 3, 6 when they run side by side.
    void results_in_order() {
        QFETCH(QString, order);
        QFETCH(int, threads);
        QFETCH(QString, expected);
        // Taken before the run, so the check at the end fails only on scripts this run leaves
        // behind.
        const QStringList scripts_before = temp_scripts();

        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse("[6, 0, 3]"));
        item->set_thread_count(threads);
        item->set_return_order(order.toStdString());
        SimpleNodeItem* node = add_node(scene, nap());
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        const ParamValue results = execute_multithreaded_node(item, {node});
        QCOMPARE(results, ParamValue::parse(expected.toStdString()));
        // The returned list is also kept on the item as its aggregated result.
        QCOMPARE(item->get_aggregated_result(), results);
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        // message_type gives the type recorded with a message of this text: info for the summary
        // and success for the aggregated result.
        QCOMPARE(message_type(console, QStringLiteral("[多线程处理] 所有线程完成！成功：3/3")),
                 QStringLiteral("info"));
        QCOMPARE(message_type(console, QStringLiteral("[多线程处理] 汇总结果：") +
                                           to_python_display(results)),
                 QStringLiteral("success"));
        QCOMPARE(temp_scripts(), scripts_before);
    }

    // Each thread is an interpreter process: a stored count above the limit in the settings
    // (0: 4 × the processors, never past 256) runs with the limit and says so once; the results
    // are those of the stored count.
    void thread_count_above_the_limit_is_lowered_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("limit"); // 0: not lowered
        QTest::newRow("1000 over a limit of 2") << 2 << 1000 << 2;
        QTest::newRow("1000 over the automatic limit") << 0 << 1000 << default_multithread_limit();
        QTest::newRow("a setting past the ceiling") << 100000 << 1000 << 256;
        QTest::newRow("under the limit") << 8 << 2 << 0;
    }
    void thread_count_above_the_limit_is_lowered() {
        QFETCH(int, setting);
        QFETCH(int, stored);
        QFETCH(int, limit);
        settings().set(MULTITHREAD_LIMIT_KEY, setting);
        // A setting of 0 means the automatic limit; any other setting is capped by
        // MULTITHREAD_LIMIT_CEILING, which the row for a setting past the ceiling expects to be
        // 256.
        QCOMPARE(multithread_limit(), setting == 0 ? default_multithread_limit()
                                                   : qMin(setting, MULTITHREAD_LIMIT_CEILING));
        QVERIFY(default_multithread_limit() <= 256);

        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse("[6, 0, 3]"));
        item->set_thread_count(stored);
        SimpleNodeItem* node = add_node(scene, nap());
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        const ParamValue results = execute_multithreaded_node(item, {node});
        // The setting is restored right after the run and before the comparisons, because a
        // failing QCOMPARE returns from the test and would otherwise leave the value for the tests
        // that follow.
        settings().set(MULTITHREAD_LIMIT_KEY, 0);
        QCOMPARE(results, ParamValue::parse("[60, 0, 30]"));
        // The lowered count applies to this run only; the item keeps its stored count.
        QCOMPARE(item->thread_count(), stored); // the graph keeps its count
        const QString lowered = QStringLiteral("[多线程处理] 线程数 %1 超过上限 %2（设置：执行 → "
                                               "多线程最大线程数），本次运行使用 %2 个线程")
                                    .arg(stored)
                                    .arg(limit);
        // A lowered run gives exactly one warning. Rows that are not lowered expect an empty type
        // and no mention of the limit.
        QCOMPARE(message_type(console, lowered), limit ? QStringLiteral("warning") : QString());
        QCOMPARE(console.all_text().count(QStringLiteral("超过上限")), limit ? 1 : 0);
        // The pool is the smaller of the threads used and the 3 elements: a limit of 2 gives 2, a
        // limit of 256 gives 3, and the unlowered count 2 gives 2.
        const int pool = qMin(limit ? limit : stored, 3);
        QVERIFY2(console.all_text().contains(
                     QStringLiteral("输入列表长度：3，线程数：%1，").arg(pool)),
                 qPrintable(console.all_text()));
    }

    // A chain of two nodes gives the second's value per element; the node behind the aggregated
    // result receives the whole list in its parameter.
    void chain_and_result_node() {
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse(R"(["a", "乙", "c"])"));
        SimpleNodeItem* upper = add_node(
            scene,
            custom_function(QStringLiteral("大写"), QStringLiteral("upper"), {QStringLiteral("s")},
                            QStringLiteral("def upper(s):\n    return s.upper()\n")));
        SimpleNodeItem* twice =
            add_node(scene, custom_function(QStringLiteral("两次"), QStringLiteral("twice"),
                                            {QStringLiteral("s")},
                                            QStringLiteral("def twice(s):\n    return s + s\n")));
        SimpleNodeItem* joined =
            add_node(scene, custom_function(QStringLiteral("连接"), QStringLiteral("joined"),
                                            {QStringLiteral("items")},
                                            QStringLiteral("def joined(items):\n"
                                                           "    return '-'.join(items)\n")));
        wire(item, ITERATION_PORT, upper, QStringLiteral("s"));
        wire(upper, QStringLiteral("output"), twice, QStringLiteral("s"));
        wire(item, AGGREGATE_PORT, joined, QStringLiteral("items"));

        PrintRecorder console;
        // The nodes are passed out of chain order, joined first, yet the results come from twice,
        // the last node of the chain: 'a' becomes 'A' and then 'AA'.
        const ParamValue results = execute_multithreaded_node(item, {joined, twice, upper});
        QCOMPARE(results, ParamValue::parse(R"(["AA", "乙乙", "CC"])"));
        // joined receives the whole list in its items parameter and joins it with '-'.
        QCOMPARE(joined->param_values["items"], results);
        QCOMPARE(joined->result, ParamValue("AA-乙乙-CC"));
        QCOMPARE(joined->get_status(), SimpleNodeItem::STATUS_SUCCESS);
    }

    // Two custom nodes that both define `f` keep their own bodies in one element script.
    void same_function_name_in_two_nodes() {
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse("[1, 2]"));
        // Both nodes define f. The chain computes (x + 1) × 10, so 1 gives 20 and 2 gives 30,
        // which holds only if each node keeps its own body.
        SimpleNodeItem* plus =
            add_node(scene, custom_function(QStringLiteral("加一"), QStringLiteral("f"),
                                            {QStringLiteral("x")},
                                            QStringLiteral("def f(x):\n    return x + 1\n")));
        SimpleNodeItem* times =
            add_node(scene, custom_function(QStringLiteral("乘十"), QStringLiteral("f"),
                                            {QStringLiteral("x")},
                                            QStringLiteral("def f(x):\n    return x * 10\n")));
        wire(item, ITERATION_PORT, plus, QStringLiteral("x"));
        wire(plus, QStringLiteral("output"), times, QStringLiteral("x"));

        PrintRecorder console;
        QCOMPARE(execute_multithreaded_node(item, {plus, times}), ParamValue::parse("[20, 30]"));
    }

    // A node that raises leaves null for its element, a warning block and a line naming the
    // element; a child that dies fails its element. The other elements keep their values in
    // their places, the summary counts only the elements that succeeded, and the node ends with
    // its failure.
    void failing_elements() {
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        // 6 // 1 = 6 and 6 // 2 = 3 succeed. 0 raises a division error, and 3 ends its child
        // process with os._exit(4), so elements 1 and 3 are null and 2 of 4 succeed.
        item->set_input_list(ParamValue::parse("[1, 0, 2, 3]"));
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("除"), QStringLiteral("divide"),
                                            {QStringLiteral("x")},
                                            QStringLiteral("import os\n\ndef divide(x):\n"
                                                           "    if x == 3:\n"
                                                           "        os._exit(4)\n"
                                                           "    return 6 // x\n")));
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        const ParamValue results = execute_multithreaded_node(item, {node});
        QCOMPARE(results, ParamValue::parse("[6, null, 3, null]"));
        QCOMPARE(message_type(console, QStringLiteral("[多线程处理] 所有线程完成！成功：2/4")),
                 QStringLiteral("info"));
        QVERIFY(console.all_text().contains(
            QStringLiteral("[子进程警告/错误]\n[节点错误] node_0 (divide): "
                           "integer division or modulo by zero")));
        QCOMPARE(message_type(console,
                              QStringLiteral("[多线程处理] 节点出错 - item[1]: 节点 '除' 执行出错："
                                             "integer division or modulo by zero")),
                 QStringLiteral("error"));
        // The node's final status and error message are those of the element that raised.
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
        QCOMPARE(node->get_error_message(), QStringLiteral("integer division or modulo by zero"));
        // The loop keeps the type of the last message naming item[3], and that type must be error.
        bool died_reported = false;
        for (const auto& [text, type] : console.messages)
            if (text.startsWith(QStringLiteral("[多线程处理] 线程出错 - item[3]: ")))
                died_reported = type == QStringLiteral("error");
        QVERIFY(died_reported);
    }

    // No more children than the pool size run at a time: each element records how many marker
    // files exist while it runs.
    void pool_size_bounds_children() {
        // A fresh folder that only this test's elements write to, so a file count reflects nothing
        // but the running elements.
        QTemporaryDir markers;
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse("[0, 1, 2, 3, 4, 5]"));
        item->set_thread_count(2);
        SimpleNodeItem* dir = add_builtin(scene, QStringLiteral("字符串"));
        dir->param_values["value"] = markers.path().toStdString();
        // Each element creates a file named after itself, waits 0.3 s so that others can start,
        // counts the files present and removes its own. The count is therefore how many elements
        // were running at once.
        SimpleNodeItem* node = add_node(
            scene, custom_function(QStringLiteral("并发"), QStringLiteral("overlap"),
                                   {QStringLiteral("x"), QStringLiteral("folder")},
                                   QStringLiteral("import os, time\n\ndef overlap(x, folder):\n"
                                                  "    mine = os.path.join(folder, str(x))\n"
                                                  "    open(mine, 'w').close()\n"
                                                  "    time.sleep(0.3)\n"
                                                  "    seen = len(os.listdir(folder))\n"
                                                  "    os.remove(mine)\n"
                                                  "    return seen\n")));
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));
        wire(dir, QStringLiteral("output"), node, QStringLiteral("folder"));

        PrintRecorder console;
        const ParamValue results = execute_multithreaded_node(item, {node});
        QCOMPARE(int(results.size()), 6);
        int most = 0;
        for (const ParamValue& seen : results)
            most = qMax(most, seen.get<int>());
        // With a thread count of 2, no element may see more than 2 files, its own included.
        QVERIFY2(most <= 2, qPrintable(QString::fromStdString(results.dump())));
    }

    // The run command hands a canvas with containers over to one run of every node: multithread
    // nodes alone in the multithread mode, with a loop in the loop mode.
    void run_graph_hands_over_data() {
        // Data for run_graph_hands_over: whether a range loop shares the canvas with the
        // multithread node.
        QTest::addColumn<bool>("with_loop");
        QTest::newRow("multithread only") << false;
        QTest::newRow("loop, then multithread") << true;
    }

    void run_graph_hands_over() {
        QFETCH(bool, with_loop);
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse("[1, 2]"));
        SimpleNodeItem* node = add_node(scene, nap());
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));
        // A constant node wired to nothing, used to show that nodes outside the multithread chain
        // still run.
        SimpleNodeItem* loose = add_builtin(scene, QStringLiteral("整数"));
        loose->param_values["value"] = 7;
        RangeLoopNodeItem* loop = nullptr;
        if (with_loop) {
            loop = new RangeLoopNodeItem();
            scene.addItem(loop);
            // With only the end set to 3, the loop is expected to collect [0, 1, 2].
            loop->set_range_end(3);
        }

        PrintRecorder console;
        run_graph(&scene);
        QCOMPARE(item->get_aggregated_result(), ParamValue::parse("[10, 20]"));
        const QString text = console.all_text();
        if (with_loop) {
            QCOMPARE(loop->get_aggregated_result(), ParamValue::parse("[0, 1, 2]"));
            QCOMPARE(loose->result, ParamValue(7)); // a before-loop node
            // With a loop present, the loop mode is announced before the multithread node starts.
            QVERIFY(text.indexOf(QStringLiteral("检测到 1 个循环节点，使用循环执行模式...")) <
                    text.indexOf(QStringLiteral("[多线程处理] 开始执行")));
        } else {
            QCOMPARE(message_type(console, QStringLiteral(
                                               "检测到 1 个多线程处理节点，使用多线程执行模式...")),
                     QStringLiteral("info"));
            // Nodes tied to no multithread node run as well.
            QCOMPARE(loose->get_status(), SimpleNodeItem::STATUS_SUCCESS);
            QCOMPARE(loose->result, ParamValue(7));
            QCOMPARE(message_type(console, QStringLiteral("运行完成！")),
                     QStringLiteral("success"));
        }
    }

    // An empty input list returns an empty array without running any node and warns that execution
    // was skipped.
    void empty_list_runs_nothing() {
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse("[]"));
        PrintRecorder console;
        QCOMPARE(execute_multithreaded_node(item, {}), ParamValue::array());
        QCOMPARE(message_type(console, QStringLiteral("[多线程处理] 输入列表为空，跳过执行")),
                 QStringLiteral("warning"));
    }
};

QTEST_MAIN(TestThreadExecutor)
#include "test_thread_executor.moc"
