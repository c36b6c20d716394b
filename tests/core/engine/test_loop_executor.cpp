/*
 * Tests the loop executor from end to end. Each case builds a QGraphicsScene holding a range or
 * list loop item, wires the loop's iteration port into custom Python nodes or builtin nodes, and
 * runs execute_graph_with_loops while a PrintRecorder captures the console. It then checks the
 * loop's aggregated result, the node statuses and the type of chosen console lines. Each
 * data-driven case pairs an X_data slot, which fills QTest columns with rows, with a slot X that
 * reads them back with QFETCH, and QtTest runs X once per row. Every scene is a local, so the loop
 * items added to it are deleted when the case ends.
 */
#include "core/engine/loop_executor.h"

#include "config/settings.h"
#include "core/engine/item_runs.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/loop_test_fixture.h"
#include "core/engine/result_markers.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/nodes/python_literal.h"
#include "test_support.h"
#include "values/json_reader.h"
#include "values/json_value.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Squares its argument. The range rows pass this text as their source and take the function name
// back out of it.
const QString SQUARE_SOURCE = QStringLiteral("def square(x):\n    return x * x\n");
// Raises for x == 1, so one iteration of 0..3 fails inside the loop script.
const QString INVERSE_SOURCE = QStringLiteral("def inverse(x):\n    return 10 // (x - 1)\n");

// Builds the squaring node definition: a display name, the Python function name "square", one
// parameter x and SQUARE_SOURCE. Cases wire the loop's iteration port to x.
NodeFunctionPtr square() {
    return custom_function(QStringLiteral("平方"), QStringLiteral("square"), {QStringLiteral("x")},
                           SQUARE_SOURCE);
}

// Lists the Python scripts whose file name starts with orvane_loop_ or orvane_node_. A case takes
// this list before a run and compares it afterwards, to show the run left no such script behind.
// The [^/]* keeps the match inside a single file name, so a folder with that prefix does not
// count.
QStringList temp_scripts() {
    // Anywhere in the temporary folder, run folders included.
    return files_below(QDir::tempPath())
        .filter(QRegularExpression(QStringLiteral("orvane_(loop|node)_[^/]*\\.py$")));
}

} // namespace

// Each private slot is one QtTest case. A slot named X_data supplies the rows for the slot named
// X.
class TestLoopExecutor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before any case, so every later case runs in the temporary working
    // directory with the test interpreter.
    void initTestCase() {
        enter_temporary_working_dir();
        use_test_interpreter();
    }

    // The loop script line for line: a name escaped inside the f-strings, a constant outside the
    // run passed as its value, the iteration values as JSON text.
    void loop_script_layout() {
        // QGraphicsScene takes ownership of every item added to it and deletes them when this
        // local scene goes out of scope.
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        // This integer node is not in the list handed to _build_loop_script, so its value 3 has to
        // reach the script as a literal rather than as a run result.
        SimpleNodeItem* factor = add_builtin(scene, QStringLiteral("整数"));
        factor->param_values["value"] = 3;
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("it's {x}"), QStringLiteral("scale"),
                                            {QStringLiteral("x"), QStringLiteral("factor")},
                                            QStringLiteral("import math\n\ndef scale(x, factor):\n"
                                                           "    return x * factor")));
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));
        wire(factor, QStringLiteral("output"), node, QStringLiteral("factor"));

        // ORVANE_TEST_DATA_DIR is a string literal joined to the path at compile time. The file
        // holds the expected script with {TOKEN} where the marker token goes.
        QFile expected(QStringLiteral(ORVANE_TEST_DATA_DIR "/loops/loop_script.py"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // The token is new on every run, so the expected text is patched with this same token
        // before the two texts are compared.
        const QString token = new_marker_token();
        QCOMPARE(_build_loop_script(loop, {node}, ParamValue::parse(R"(["甲", 2])"), token),
                 QString::fromUtf8(expected.readAll()).replace("{TOKEN}", token));
    }

    void range_loop_feeds_node_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected"); // JSON text of the aggregated result

        // Trace: range(0, 10, 3) gives 0, 3, 6 and 9, whose squares are 0, 9, 36 and 81.
        QTest::newRow("step 3") << SQUARE_SOURCE << 0 << 10 << 3 << "[0, 9, 36, 81]";
        // Trace: range(10, 0, -3) gives 10, 7, 4 and 1, because the end 0 is excluded. The squares
        // are 100, 49, 16 and 1.
        QTest::newRow("negative step") << SQUARE_SOURCE << 10 << 0 << -3 << "[100, 49, 16, 1]";
        // A negative step can never move from 0 toward 10, so no value is produced. The aggregated
        // result is empty and the body takes its warning branch.
        QTest::newRow("step away from the end") << SQUARE_SOURCE << 0 << 10 << -1 << "[]";
    }

    void range_loop_feeds_node() {
        QFETCH(QString, source);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, step);
        QFETCH(QString, expected);
        // The snapshot is taken before anything runs, so any script this run writes and does not
        // remove shows up in the final comparison.
        const QStringList scripts_before = temp_scripts();

        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_start(start);
        loop->set_range_end(end);
        loop->set_range_step(step);
        // For "def square(x):…", the section before the first '(' is "def square", and mid(4)
        // drops "def ", which leaves "square" as the function name.
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("节点"),
                                            source.section(QLatin1Char('('), 0, 0).mid(4),
                                            {QStringLiteral("x")}, source));
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        // An empty range still counts as a successful run; it produces a warning, not a failure.
        QVERIFY(execute_graph_with_loops({node}, {loop}));
        const ParamValue want = ParamValue::parse(expected.toStdString());
        QCOMPARE(loop->get_aggregated_result(), want);
        // With no iteration values, the no-data warning must appear and the node must stay idle.
        if (want.empty()) {
            QCOMPARE(message_type(console, QStringLiteral("  循环节点 '区间循环': 没有迭代数据")),
                     QStringLiteral("warning"));
            QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_IDLE); // not left "running"
        } else {
            // One child for all iterations.
            QVERIFY(console.all_text().contains(
                QStringLiteral("批量循环执行完成，收集 %1 个结果").arg(want.size())));
            // A node that ran for every iteration of a batch ends in the success status.
            QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
            QCOMPARE(message_type(console, QStringLiteral("循环 '区间循环' 汇总结果：") +
                                               to_python_display(want)),
                     QStringLiteral("success"));
        }
        // Both branches end with the same success summary line.
        QCOMPARE(message_type(console, QStringLiteral("运行完成！")), QStringLiteral("success"));
        // Equal lists mean the run removed every temporary script it wrote, including after an
        // empty range.
        QCOMPARE(temp_scripts(), scripts_before);
    }

    // A node that raises in one iteration, in each way of running the iterations: that
    // iteration's entry is null, a line names the iteration and the failure, the node ends with
    // the error status and the run counts as failed.
    void failed_iteration_fails_the_run_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("mode_line");
        // Even with one iteration raising, batch mode still collects four results, one for each
        // value of range(4).
        QTest::newRow("batch mode") << INVERSE_SOURCE << "批量循环执行完成，收集 4 个结果";
        // The time.sleep call is what _has_async_nodes detects in the waiting-node case, so this
        // row runs iteration by iteration instead of as one batch.
        QTest::newRow("sequential mode")
            << QStringLiteral("import time\n\ndef inverse(x):\n    time.sleep(0)\n"
                              "    return 10 // (x - 1)\n")
            << "检测到异步节点，使用逐次执行模式";
        // The loop script's path contains orvane_loop_, so the function exits with code 3 inside
        // that child. The fallback then runs each iteration in the editor, where the same function
        // divides normally and only x == 1 fails.
        QTest::newRow("fallback mode") << QStringLiteral("import os, sys\n\ndef inverse(x):\n"
                                                         "    if 'orvane_loop_' in sys.argv[0]:\n"
                                                         "        os._exit(3)\n"
                                                         "    return 10 // (x - 1)\n")
                                       << "批量执行失败，回退到逐次执行";
    }
    void failed_iteration_fails_the_run() {
        QFETCH(QString, source);
        QFETCH(QString, mode_line);
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_end(4);
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("倒数"), QStringLiteral("inverse"),
                                            {QStringLiteral("x")}, source));
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        // A single failed iteration is enough to make the whole run report failure.
        QVERIFY(!execute_graph_with_loops({node}, {loop}));
        QVERIFY(console.all_text().contains(mode_line));
        // Trace over range(4): 10 // -1 = -10; x = 1 divides by zero and leaves null; 10 // 1 =
        // 10; 10 // 2 = 5.
        QCOMPARE(loop->get_aggregated_result(), ParamValue::parse("[-10, null, 10, 5]"));
        // This is Python's ZeroDivisionError text for //. It must reach both the iteration's error
        // line and the node's error message.
        const QString why = QStringLiteral("integer division or modulo by zero");
        QStringList failure_lines;
        // Each error line is stored as "type text", so its message type and its text are checked
        // together.
        for (const auto& [text, type] : console.messages)
            if (text.contains(QStringLiteral("[ERROR] 迭代")))
                failure_lines << type + QLatin1Char(' ') + text.trimmed();
        // Exactly one line must name a failing iteration, in every mode, including the fallback
        // that follows a failed batch.
        QCOMPARE(failure_lines.size(), 1);
        // Iterations are counted from 1, so x = 1, the second value of range(4), is reported as
        // iteration 2.
        QVERIFY2(failure_lines[0].startsWith(QStringLiteral("error [ERROR] 迭代 2 出错：")) &&
                     failure_lines[0].contains(why),
                 qPrintable(failure_lines[0]));
        // One failing iteration sets the error status even though the other three returned values.
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
        QVERIFY2(node->get_error_message().contains(why), qPrintable(node->get_error_message()));
        // A failed run ends with the summary line typed as a warning, not as success.
        QCOMPARE(message_type(console, QStringLiteral("运行完成（有错误）")),
                 QStringLiteral("warning"));
    }

    // A range the editor cannot run exactly (longer than it expands, or a setting of 2**125 or
    // more in size) fails the loop and the run: nothing runs, and the summary does not call the
    // run a success.
    void range_that_cannot_run_fails_the_run_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("why");
        // One iteration past the limit is already rejected. The count 1000001 is known before
        // anything runs.
        QTest::newRow("past the iteration limit")
            << "0"
            << "1000001"
            << "1"
            << "迭代次数过多：1000001 次，超过上限 1000000 次";
        // The true count, 2**64 − 1, does not fit in a signed 64-bit integer. The message shows
        // the count capped at 9223372036854775807.
        QTest::newRow("the whole 64-bit span")
            << "-9223372036854775808"
            << "9223372036854775807"
            << "1"
            << "迭代次数过多：9223372036854775807 次，超过上限 1000000 次";
        // 2**130 is above the 2**125 bound, so the start alone is rejected, before any count is
        // worked out.
        QTest::newRow("start of 2**130")
            << "1361129467683753853853498429727072845824"
            << "10"
            << "1"
            << "区间循环起始值超出支持的整数范围（绝对值须小于 2**125）："
               "1361129467683753853853498429727072845824";
        QTest::newRow("end of -2**130")
            << "0"
            << "-1361129467683753853853498429727072845824"
            << "-1"
            << "区间循环结束值超出支持的整数范围（绝对值须小于 2**125）："
               "-1361129467683753853853498429727072845824";
        // ParamValue::parse reads 1e40 as a float. It is rejected like an oversized integer, and
        // the message prints it as 1e+40.
        QTest::newRow("step of 1e40, a float") << "0"
                                               << "10"
                                               << "1e40"
                                               << "区间循环步长超出支持的整数范围（绝对值须小于 "
                                                  "2**125）：1e+40";
        // Every setting here is below 2**125, yet the 2**70 iterations exceed the limit. The count
        // is shown capped, as in the 64-bit row.
        QTest::newRow("2**70 steps from 0") << "0"
                                            << "1180591620717411303424"
                                            << "1"
                                            << "迭代次数过多：9223372036854775807 次，超过上限 "
                                               "1000000 次";
    }
    void range_that_cannot_run_fails_the_run() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, step);
        QFETCH(QString, why);
        // Integer text goes through integer_from_decimal so that values past 64 bits keep every
        // digit. Text it rejects, such as 1e40, falls back to ParamValue::parse.
        const auto value = [](const QString& text) {
            const std::optional<ParamValue> integer = integer_from_decimal(text.toStdString());
            return integer ? *integer : ParamValue::parse(text.toStdString());
        };
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_start(value(start));
        loop->set_range_end(value(end));
        loop->set_range_step(value(step));
        SimpleNodeItem* node = add_node(scene, square());
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        // A loop that cannot run makes the run report failure, even though no node raised.
        QVERIFY(!execute_graph_with_loops({node}, {loop}));
        QCOMPARE(message_type(console, QStringLiteral("❌ 循环 '区间循环' 执行出错：") + why),
                 QStringLiteral("error"));
        QCOMPARE(message_type(console, QStringLiteral("运行完成（有错误）")),
                 QStringLiteral("warning"));
        // Nothing ran, so the iteration node stays idle and no result is collected.
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_IDLE);
        QVERIFY(loop->get_aggregated_result().empty());
    }

    // Settings past 64 bits (below 2**125 in size) run exactly: every iteration value is the
    // integer Python's range gives, and the node sees it.
    void range_past_64_bits_runs_exactly_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("squares");
        // Trace: range(2**70, 2**70 + 3) gives three values. Each square is compared digit for
        // digit, which a double could not hold.
        QTest::newRow("2**70 .. 2**70+3") << "1180591620717411303424"
                                          << "1180591620717411303427"
                                          << "1"
                                          << "[1393796574908163946345982392040522594123776, "
                                             "1393796574908163946348343575281957416730625, "
                                             "1393796574908163946350704758523392239337476]";
        // Trace: range(2**100, -1, -2**99) gives 2**100, 2**99 and 0, since the next value,
        // -2**99, is past -1. The squares are 2**200, 2**198 and 0.
        QTest::newRow("down from 2**100 by 2**99")
            << "1267650600228229401496703205376"
            << "-1"
            << "-633825300114114700748351602688"
            << "[1606938044258990275541962092341162602522202993782792835301376, "
               "401734511064747568885490523085290650630550748445698208825344, 0]";
    }
    void range_past_64_bits_runs_exactly() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, step);
        QFETCH(QString, squares);
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        // The optionals are dereferenced without a check because every row holds plain decimal
        // integers.
        loop->set_range_start(*integer_from_decimal(start.toStdString()));
        loop->set_range_end(*integer_from_decimal(end.toStdString()));
        loop->set_range_step(*integer_from_decimal(step.toStdString()));
        SimpleNodeItem* node = add_node(scene, square());
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        // If the run fails, the captured console text becomes the failure message.
        QVERIFY2(execute_graph_with_loops({node}, {loop}), qPrintable(console.all_text()));
        // The expected squares are read as JSON, so the comparison is between values rather than
        // between printed texts.
        QCOMPARE(loop->get_aggregated_result(), *read_json(squares.toStdString()));
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
    }

    // A loop whose end comes from a failed node does not run over its default end, and the
    // node reading its collected results is not called; with stop-on-error off, a node that
    // does not depend on the failure still runs.
    void loop_behind_a_failed_node_is_skipped_data() {
        QTest::addColumn<bool>("stop_on_error");
        QTest::newRow("stop on error") << true;
        QTest::newRow("go on after an error") << false;
    }
    void loop_behind_a_failed_node_is_skipped() {
        QFETCH(bool, stop_on_error);
        // This setting is global. It is set back to true straight after the run, before any check
        // can end the case early, so later cases see true.
        settings().set(QStringLiteral("execution.stop_on_error"), stop_on_error);
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        SimpleNodeItem* bad =
            add_node(scene, custom_function(QStringLiteral("失败"), QStringLiteral("fail"), {},
                                            QStringLiteral("def fail():\n"
                                                           "    raise ValueError('坏了')\n")));
        // The loop's end comes from the node that raises, so the loop has no valid end.
        wire(bad, QStringLiteral("output"), loop, QStringLiteral("最大值"));
        SimpleNodeItem* body = add_node(scene, square());
        wire(loop, ITERATION_PORT, body, QStringLiteral("x"));
        SimpleNodeItem* after = add_node(scene, square());
        // This node reads the aggregated result. It must neither succeed nor get a result when the
        // loop is skipped.
        wire(loop, AGGREGATE_PORT, after, QStringLiteral("x"));
        // This node has no wires, so it does not depend on the failure.
        SimpleNodeItem* loose =
            add_node(scene, custom_function(QStringLiteral("七"), QStringLiteral("seven"), {},
                                            QStringLiteral("def seven():\n    return 7\n")));

        PrintRecorder console;
        // The failing node, the loop body, the reader of the results and the unwired node all run
        // together, with the loop listed separately.
        const bool succeeded = execute_graph_with_loops({bad, body, after, loose}, {loop});
        settings().set(QStringLiteral("execution.stop_on_error"), true);
        QVERIFY(!succeeded);
        const QString text = console.all_text();
        QVERIFY2(
            text.contains(QStringLiteral("⏭ 循环 '区间循环' 已跳过：上游节点 '失败' 执行出错")),
            qPrintable(text));
        QVERIFY(loop->get_aggregated_result().empty());
        QVERIFY(after->get_status() != SimpleNodeItem::STATUS_SUCCESS);
        QVERIFY(after->result.is_null());
        QCOMPARE(message_type(console, QStringLiteral("运行完成（有错误）")),
                 QStringLiteral("warning"));
        // Checked only with stop-on-error off; with it on, the run may stop before this
        // independent node is called.
        if (!stop_on_error)
            QCOMPARE(loose->result, ParamValue(7));
    }

    // A node fed by the aggregated result, or behind one, runs once: as a result node.
    void result_node_runs_once_data() {
        QTest::addColumn<bool>("behind_another");
        QTest::addColumn<QString>("expected");
        // record returns its input, so when it is wired straight to the aggregate it returns [0,
        // 1, 2] from range(3).
        QTest::newRow("wired to the aggregated result") << false << "[0, 1, 2]";
        // total sums [0, 1, 2] to 3, and record passes the 3 through.
        QTest::newRow("behind a node wired to it") << true << "3";
    }
    void result_node_runs_once() {
        QFETCH(bool, behind_another);
        QFETCH(QString, expected);
        // QTemporaryDir deletes the folder, log included, when the case ends.
        QTemporaryDir dir;
        const QString log_path = dir.filePath(QStringLiteral("runs.txt"));
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_end(3);
        SimpleNodeItem* counted =
            add_node(scene, custom_function(QStringLiteral("记录"), QStringLiteral("record"),
                                            {QStringLiteral("x"), QStringLiteral("path")},
                                            QStringLiteral("def record(x=None, path=''):\n"
                                                           "    with open(path, 'a') as f:\n"
                                                           "        f.write('run\\n')\n"
                                                           "    return x\n")));
        // The path is a plain parameter value, so every call of record appends a line to this
        // file.
        counted->param_values["path"] = log_path.toStdString();
        QList<SimpleNodeItem*> nodes{counted};
        if (behind_another) {
            SimpleNodeItem* total = add_node(
                scene,
                custom_function(QStringLiteral("求和"), QStringLiteral("total"),
                                {QStringLiteral("values")},
                                QStringLiteral("def total(values):\n    return sum(values)\n")));
            wire(loop, AGGREGATE_PORT, total, QStringLiteral("values"));
            wire(total, QStringLiteral("output"), counted, QStringLiteral("x"));
            nodes << total;
        } else {
            wire(loop, AGGREGATE_PORT, counted, QStringLiteral("x"));
        }

        PrintRecorder console;
        QVERIFY(execute_graph_with_loops(nodes, {loop}));
        QFile log(log_path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // A single "run" line shows record was called exactly once, not once per iteration.
        QCOMPARE(log.readAll(), QByteArray("run\n"));
        QCOMPARE(counted->result, ParamValue::parse(expected.toStdString()));
        QCOMPARE(counted->get_status(), SimpleNodeItem::STATUS_SUCCESS);
    }

    // Iteration nodes on a cycle of wires never run; batch mode still gives one null per
    // iteration, as the other modes do.
    void iteration_nodes_on_a_cycle() {
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_end(3);
        // Both nodes use this function, and each feeds the other's input, which closes a cycle of
        // wires.
        const QString source = QStringLiteral("def pair(x, y):\n    return [x, y]\n");
        SimpleNodeItem* first =
            add_node(scene, custom_function(QStringLiteral("甲"), QStringLiteral("pair"),
                                            {QStringLiteral("x"), QStringLiteral("y")}, source));
        SimpleNodeItem* second =
            add_node(scene, custom_function(QStringLiteral("乙"), QStringLiteral("pair"),
                                            {QStringLiteral("x"), QStringLiteral("y")}, source));
        wire(loop, ITERATION_PORT, first, QStringLiteral("x"));
        wire(first, QStringLiteral("output"), second, QStringLiteral("x"));
        wire(second, QStringLiteral("output"), first, QStringLiteral("y"));

        PrintRecorder console;
        // The return value is not checked; only the batch line and the nulls are.
        execute_graph_with_loops({first, second}, {loop});
        QVERIFY(console.all_text().contains(QStringLiteral("批量循环执行完成，收集 3 个结果")));
        // Three values from range(3) give three nulls, because neither node on the cycle runs.
        QCOMPARE(loop->get_aggregated_result(), ParamValue::parse("[null, null, null]"));
    }

    void list_loop_feeds_builtin_node() {
        QGraphicsScene scene;
        auto* loop = new ListLoopNodeItem();
        scene.addItem(loop);
        // The items cover a non-ASCII string, a string with a quote, and a dict holding an integer
        // and a float.
        loop->set_list_data(ParamValue::parse(R"(["甲", "it's", {"k": [1, 2.5]}])"));
        SimpleNodeItem* text = add_builtin(scene, QStringLiteral("字符串"));
        wire(loop, ITERATION_PORT, text, QStringLiteral("value"));

        PrintRecorder console;
        QVERIFY(execute_graph_with_loops({text}, {loop}));
        // The string node turns the dict into Python's display form with single quotes, while the
        // two strings pass through unchanged.
        QCOMPARE(loop->get_aggregated_result(),
                 ParamValue::parse(R"(["甲", "it's", "{'k': [1, 2.5]}"])"));
    }

    // Loop settings from a wire, the aggregated result read by a node after the loop, and a node
    // chained behind the iteration node: the iteration's value is that of the node fed by the
    // iteration port.
    void aggregated_result_and_external_input() {
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        SimpleNodeItem* end = add_builtin(scene, QStringLiteral("整数"));
        end->param_values["value"] = 4;
        // The loop's end is wired from the integer node holding 4.
        wire(end, QStringLiteral("output"), loop, QStringLiteral("最大值"));
        SimpleNodeItem* sq = add_node(scene, square());
        wire(loop, ITERATION_PORT, sq, QStringLiteral("x"));
        SimpleNodeItem* plus = add_node(
            scene, custom_function(QStringLiteral("加一"), QStringLiteral("plus_one"),
                                   {QStringLiteral("x")},
                                   QStringLiteral("def plus_one(x):\n    return x + 1\n")));
        // plus reads sq's output, but the aggregated values are sq's squares, not plus's results.
        wire(sq, QStringLiteral("output"), plus, QStringLiteral("x"));
        SimpleNodeItem* total = add_node(
            scene, custom_function(QStringLiteral("求和"), QStringLiteral("total"),
                                   {QStringLiteral("values")},
                                   QStringLiteral("def total(values):\n    return sum(values)\n")));
        wire(loop, AGGREGATE_PORT, total, QStringLiteral("values"));

        PrintRecorder console;
        // The integer node is in the list, so it runs before the loop and is logged among the
        // pre-loop nodes.
        QVERIFY(execute_graph_with_loops({end, sq, plus, total}, {loop}));
        // The wired value 4 is stored as the loop's end setting.
        QCOMPARE(loop->range_end(), qint64(4));
        // Trace: range(4) squared gives 0, 1, 4 and 9, which total sums to 14.
        QCOMPARE(loop->get_aggregated_result(), ParamValue::parse("[0, 1, 4, 9]"));
        QCOMPARE(total->result, ParamValue(14));
        QCOMPARE(total->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(message_type(console, QStringLiteral("  外部输入 - 最大值：4")),
                 QStringLiteral("debug"));
        QCOMPARE(message_type(console, QStringLiteral("循环前节点：['整数']")),
                 QStringLiteral("debug"));
        // The node reading the aggregated result runs once, as a result node.
        QCOMPARE(message_type(console, QStringLiteral("循环后节点：[]")), QStringLiteral("debug"));
        // The result node's value is printed as a success line.
        QCOMPARE(message_type(console, QStringLiteral("    结果：14")), QStringLiteral("success"));
    }

    // A node that waits on outside work makes the loop run one batch per iteration; the
    // iteration value stays in the node's parameter afterwards.
    void waiting_node_runs_one_batch_per_iteration() {
        QGraphicsScene scene;
        auto* loop = new ListLoopNodeItem();
        scene.addItem(loop);
        loop->set_list_data(ParamValue::parse("[2, 3]"));
        SimpleNodeItem* nap = add_node(
            scene,
            custom_function(QStringLiteral("小睡"), QStringLiteral("nap"), {QStringLiteral("x")},
                            QStringLiteral("import time\n\ndef nap(x):\n    time.sleep(0)\n"
                                           "    return x * 10\n")));
        wire(loop, ITERATION_PORT, nap, QStringLiteral("x"));

        PrintRecorder console;
        // _has_async_nodes flags this node, which is what selects the per-iteration mode checked
        // below.
        QVERIFY(_has_async_nodes({nap}));
        QVERIFY(execute_graph_with_loops({nap}, {loop}));
        QCOMPARE(message_type(console, QStringLiteral("  检测到异步节点，使用逐次执行模式")),
                 QStringLiteral("info"));
        QCOMPARE(loop->get_aggregated_result(), ParamValue::parse("[20, 30]"));
        // After the last iteration, x still holds 3, the last list item.
        QCOMPARE(nap->param_values["x"], ParamValue(3));
        QCOMPARE(nap->get_status(), SimpleNodeItem::STATUS_SUCCESS);
    }

    // When the loop's child dies, every iteration runs node by node in the editor.
    void dead_batch_falls_back_to_node_runs() {
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_end(3);
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("挑剔"), QStringLiteral("picky"),
                                            {QStringLiteral("x")},
                                            QStringLiteral("import os, sys\n\ndef picky(x):\n"
                                                           "    if 'orvane_loop_' in sys.argv[0]:\n"
                                                           "        os._exit(3)\n"
                                                           "    return x + 100\n")));
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));

        PrintRecorder console;
        // The run succeeds: the child's exit is not a node failure, because the fallback gives
        // every iteration a value.
        QVERIFY(execute_graph_with_loops({node}, {loop}));
        QVERIFY(console.all_text().contains(QStringLiteral("  批量执行失败，回退到逐次执行：")));
        // Trace: range(3) plus 100 gives 100, 101 and 102. The child exits before returning
        // anything, so all three values come from the fallback.
        QCOMPARE(loop->get_aggregated_result(), ParamValue::parse("[100, 101, 102]"));
        // The fallback logs each iteration's position and value; the third of three has the value
        // 2.
        QCOMPARE(message_type(console, QStringLiteral("\n  [3/3] 迭代值：2")),
                 QStringLiteral("debug"));
    }
};

// QTEST_MAIN supplies main, which runs every slot in order. The moc include follows because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestLoopExecutor)
#include "test_loop_executor.moc"
