/*
 * Tests the debug commands of run_debug_command on small scenes built with the test helpers:
 * single-node runs, breakpoint runs along an upstream path, single and breakpoint loop runs, and
 * stopping a breakpoint run. Most tests wire nodes on a QGraphicsScene and run the command through
 * `debug`. That helper snapshots the scene and applies the run's reports back to its items. Checks
 * then read the console lines captured by a PrintRecorder and the item statuses left behind. Where
 * order matters, they also read the status sequence a StatusRecorder saw. The stop test instead
 * starts the run through GraphRunController, the way the window does.
 */
#include "core/engine/debug_executor.h"

#include "core/engine/item_runs.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/loop_test_fixture.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "test_support.h"
#include "ui/main_window/graph_run_controller.h"

#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing;

// Needed so DebugCommand can be a QTest data column, read back with QFETCH in loop_inputs and
// loop_upstream_failure.
Q_DECLARE_METATYPE(orvane::DebugCommand)

namespace {

// Its size is what add_named skips to reach the Python source.
const QString CUSTOM = QStringLiteral("custom:");

// "custom:<source>" makes a custom node of that source, anything else names a built-in node.
SimpleNodeItem* add_named(QGraphicsScene& scene, const QString& spec) {
    if (!spec.startsWith(CUSTOM))
        return add_builtin(scene, spec);
    // For "custom:def need(x):\n    return x\n" the source is everything after the prefix,
    // starting at "def".
    const QString source = spec.mid(CUSTOM.size());
    // Takes the text after the first "def " and cuts it at the first '(', so "need(x):..." gives
    // "need". A leading "import" line, as in the stop test, is skipped the same way.
    const QString func_name =
        source.section(QLatin1String("def "), 1).section(QLatin1Char('('), 0, 0);
    // Takes what lies between the first '(' and the next ')', e.g. "x=1" for boom(x=1).
    const QString params = source.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    QStringList names;
    // Only names are kept; "x=1" becomes "x", and an empty "()" yields no parameters because empty
    // parts are skipped.
    for (const QString& param : params.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << param.section(QLatin1Char('='), 0, 0).trimmed();
    // The function name serves as both the display name and the called name.
    return add_node(scene, custom_function(func_name, func_name, names, source));
}

// A debug command on the scene's graph, its reports applied to the items at once.
RunOutcome debug(const QGraphicsScene& scene, DebugCommand command, const CanvasNode* target,
                 SceneRunApplier* applier = nullptr) {
    // Used when the caller passes no applier, so reports still reach the items; it lives only for
    // this call.
    SceneRunApplier own;
    // The scene is snapshotted at call time, so items changed after this call do not affect the
    // run.
    return run_debug_command(snapshot_of_scene(&scene), command, ItemId(target->node_id),
                             applier ? applier : &own);
}

// Whether a message of this text (without its line break) and type was printed.
bool printed(const PrintRecorder& console, const QString& text, const QString& type) {
    // Console messages are stored with their trailing newline, so the newline is added before
    // matching. Text and type must both match one message exactly.
    return console.messages.contains(qMakePair(text + QLatin1Char('\n'), type));
}

} // namespace

class TestDebugExecutor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any test function, so every test shares this working directory and
    // interpreter setting.
    void initTestCase() {
        enter_temporary_working_dir();
        use_test_interpreter();
    }

    // Single-node debugging runs the node with its panel values only; a wired parameter without
    // a value is missing, which, like any wrongly typed argument, is a type error with hints.
    void single_node_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("values"); // JSON object of panel values
        QTest::addColumn<bool>("wired");     // a constant 5 wired to the first parameter
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("hints");
        // The exact console line, apart from its trailing newline, and its message type.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("line_type");

        // The parameter is only wired and has no panel value. Single-node mode does not use the
        // wire, so the call lacks the argument.
        QTest::newRow("built-in, wired-only parameter")
            << "数据类型检测"
            << "{}" << true << false << true
            << "\n❌ 执行出错：type_test() missing 1 required positional argument: 'data'"
            << "error";
        QTest::newRow("custom, wired-only parameter")
            << "custom:def need(x):\n    return x\n"
            << "{}" << true << false << true
            << "\n❌ 执行出错：need() missing 1 required positional argument: 'x'"
            << "error";
        // "a" + 1 fails in Python with a TypeError, which counts as a wrongly typed argument and
        // brings the hints.
        QTest::newRow("custom, wrongly typed value")
            << "custom:def add_one(x):\n    return x + 1\n"
            << R"({"x": "a"})" << false << false << true
            << "\n❌ 执行出错：can only concatenate str (not \"int\") to str"
            << "error";
        // Converting "inf" fails with a different error, so there are no hints and Python's trace
        // is printed instead.
        QTest::newRow("built-in, other failure")
            << "整数"
            << R"({"value": "inf"})" << false << false << false
            << "\n❌ 执行出错：cannot convert float infinity to integer"
            << "error";
        QTest::newRow("custom, other failure")
            << "custom:def boom(x=1):\n    raise ValueError('坏值')\n"
            << "{}" << false << false << false << "\n❌ 执行出错：坏值"
            << "error";
        // The panel value " 42 " wins over the wired constant 5. The printed result is 42, not 5.
        QTest::newRow("built-in, panel value despite a wire")
            << "整数"
            << R"({"value": " 42 "})" << true << true << false << "  42"
            << "success";
        // A None result still succeeds and is reported as an info line rather than a success line.
        QTest::newRow("custom, no return value") << "custom:def nothing(x=1):\n    pass\n"
                                                 << "{}" << false << true << false << "  无返回值"
                                                 << "info";
    }

    void single_node() {
        QFETCH(QString, node);
        QFETCH(QString, values);
        QFETCH(bool, wired);
        QFETCH(bool, succeeds);
        QFETCH(bool, hints);
        QFETCH(QString, line);
        QFETCH(QString, line_type);

        QGraphicsScene scene;
        // The node comes from a built-in name or from a "custom:" source, depending on the row.
        SimpleNodeItem* item = add_named(scene, node);
        item->param_values = ParamValue::parse(values.toStdString());
        SimpleNodeItem* constant = nullptr;
        if (wired) {
            constant = add_builtin(scene, QStringLiteral("整数"));
            constant->param_values["value"] = 5;
            // The constant is wired to whatever the first parameter of the node is named.
            wire(constant, QStringLiteral("output"), item, item->func->parameters[0].name);
        }
        // A preset result and success status let the test see a failure clear the result and set
        // the error status.
        item->result = 1;
        item->set_status(SimpleNodeItem::STATUS_SUCCESS);

        PrintRecorder console;
        const RunOutcome outcome = debug(scene, DebugCommand::SingleNode, item);
        QCOMPARE(outcome, succeeds ? RunOutcome::Succeeded : RunOutcome::Failed);
        QVERIFY2(printed(console, line, line_type), qPrintable(console.all_text()));
        QCOMPARE(printed(console, QStringLiteral("请检查："), QStringLiteral("warning")), hints);
        QCOMPARE(printed(console, QStringLiteral("  3. 列表/字典参数是否使用正确的 JSON 格式"),
                         QStringLiteral("warning")),
                 hints);
        // Other failures show Python's trace instead of the hints.
        const bool traced = console.all_text().contains(QLatin1String("Traceback"));
        // The trace appears exactly when the run fails without hints. For example, the two "other
        // failure" rows.
        QCOMPARE(traced, !succeeds && !hints);
        QCOMPARE(item->get_status(),
                 succeeds ? SimpleNodeItem::STATUS_SUCCESS : SimpleNodeItem::STATUS_ERROR);
        if (succeeds) {
            QCOMPARE(printed(console, QStringLiteral("单节点调试完成"), QStringLiteral("success")),
                     true);
        } else {
            // The stored error is the line's text after "执行出错：", e.g. "坏值" for the boom row.
            QCOMPARE(item->get_error_message(), line.section(QStringLiteral("执行出错："), 1));
            QVERIFY(item->result.is_null());
        }
        // A wired constant is never run in single-node mode, so it stays idle.
        if (constant)
            QCOMPARE(constant->get_status(), SimpleNodeItem::STATUS_IDLE);
    }

    // Breakpoint debugging of R in P -> Q -> R (and an unrelated node U): the path in order,
    // results passed along the wires, a stop at the first failure.
    void breakpoint_data() {
        QTest::addColumn<QString>("target"); // P, Q or R
        QTest::addColumn<int>("p");          // Q fails when p is 4
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("lines"); // "type|text"
        QTest::addColumn<QString>("statuses");  // of P, Q, R: i(dle), s(uccess), e(rror)

        // With p = 6, inverse gives 12 // (6 - 4) = 6 and double gives 12. All three nodes end in
        // success.
        QTest::newRow("chain runs in order") << "R" << 6 << true
                                             << QStringList{"info|\n执行路径（共 3 个节点）:",
                                                            "debug|    [1] 整数",
                                                            "debug|    [2] 倒数",
                                                            "info|  → [3] 加倍",
                                                            "debug|\n[2/3] 执行上游节点：倒数",
                                                            "debug|  → 结果：6",
                                                            "info|【断点】执行目标节点 [3/3]: 加倍",
                                                            "success|  → 结果：12",
                                                            "success|目标节点 '加倍' 最终结果：12"}
                                             << "sss";
        // With p = 4, inverse divides by zero. P succeeds, Q ends in error and R never runs, so it
        // stays idle.
        QTest::newRow("upstream failure stops before the target")
            << "R" << 4 << false
            << QStringList{"error|  ❌ 节点 '倒数' 执行出错：integer division or modulo by zero",
                           "warning|  ⚠ 上游节点执行失败，无法继续执行目标节点"}
            << "sei";
        // Targeting P leaves a one-node path whose result is P's own value 4. Q and R stay idle.
        QTest::newRow("no upstream nodes")
            << "P" << 4 << true
            << QStringList{"info|\n执行路径（共 1 个节点）:", "info|  → [1] 整数",
                           "info|【断点】执行目标节点 [1/1]: 整数", "success|  → 结果：4"}
            << "sii";
    }

    void breakpoint() {
        QFETCH(QString, target);
        QFETCH(int, p);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, lines);
        QFETCH(QString, statuses);

        QGraphicsScene scene;
        // Added first and never wired, so it is off every path and must produce no status reports.
        SimpleNodeItem* unrelated = add_builtin(scene, QStringLiteral("整数"));
        SimpleNodeItem* first = add_builtin(scene, QStringLiteral("整数"));
        first->param_values["value"] = p;
        SimpleNodeItem* second = add_node(
            scene, custom_function(QStringLiteral("倒数"), QStringLiteral("inverse"),
                                   {QStringLiteral("x")},
                                   QStringLiteral("def inverse(x):\n    return 12 // (x - 4)\n")));
        SimpleNodeItem* third =
            add_node(scene, custom_function(QStringLiteral("加倍"), QStringLiteral("double"),
                                            {QStringLiteral("y")},
                                            QStringLiteral("def double(y):\n    return y * 2\n")));
        // The panel value of a wired port is what a failed upstream node would leave it.
        second->param_values["x"] = 100;
        wire(first, QStringLiteral("output"), second, QStringLiteral("x"));
        wire(second, QStringLiteral("output"), third, QStringLiteral("y"));
        const QList<SimpleNodeItem*> chain{first, second, third};
        // The target letter's position in "PQR" picks the item, e.g. "R" picks third.
        SimpleNodeItem* target_item = chain[QStringLiteral("PQR").indexOf(target)];

        StatusRecorder recorder;
        PrintRecorder console;
        QCOMPARE(debug(scene, DebugCommand::Breakpoint, target_item, &recorder),
                 succeeds ? RunOutcome::Succeeded : RunOutcome::Failed);
        // Each expected line is "type|text". The part before '|' is the message type, the rest is
        // the text.
        for (const QString& line : lines)
            QVERIFY2(printed(console, line.section(QLatin1Char('|'), 1),
                             line.section(QLatin1Char('|'), 0, 0)),
                     qPrintable(line + console.all_text()));
        const QHash<QChar, NodeStatus> status_of{{QLatin1Char('i'), NodeStatus::Idle},
                                                 {QLatin1Char('s'), NodeStatus::Success},
                                                 {QLatin1Char('e'), NodeStatus::Error}};
        for (int i = 0; i < chain.size(); ++i)
            QCOMPARE(chain[i]->get_status(), status_of.value(statuses[i]));
        // Nothing outside the path runs; the path runs in order.
        QVERIFY(recorder.names(unrelated->node_id).isEmpty());
        // R only runs in the successful R row. In the failure row the run stops at Q, and with
        // target P it is not on the path.
        QCOMPARE(recorder.first_index(third->node_id, NodeStatus::Running) >= 0,
                 succeeds && target == QLatin1String("R"));
        // For every node that started running, its predecessor must have reported success before
        // that start.
        for (int i = 1; i < chain.size(); ++i)
            if (recorder.first_index(chain[i]->node_id, NodeStatus::Running) >= 0)
                QVERIFY(recorder.first_index(chain[i - 1]->node_id, NodeStatus::Success) <
                        recorder.first_index(chain[i]->node_id, NodeStatus::Running));
    }

    // The iteration values a loop command lists: all of them up to ten, else the first five.
    void loop_values_data() {
        QTest::addColumn<QString>("list_data"); // empty: a range loop 0..count
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("lines"); // "type|text"

        // Over ten values, only the first five are listed, followed by the count. The last of
        // 0..24 is iteration [25/25] with value 24.
        QTest::newRow("25 values")
            << QString() << 25 << true
            << QStringList{"info|\n迭代数据（共 25 项）:", "debug|  [0, 1, 2, 3, 4] ... (共 25 项)",
                           "debug|  [25/25] 迭代值：24", "success|循环节点单节点调试完成"};
        // Exactly ten values are listed in full, both in the debug listing and in the closing
        // success line. The range end is shown as 10.
        QTest::newRow("10 values")
            << QString() << 10 << true
            << QStringList{"debug|  [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]",
                           "success|  [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]", "debug|  最大值：10"};
        // The list data is echoed as given, then listed in Python form, so "甲" appears in single
        // quotes.
        QTest::newRow("list") << R"(["甲", 2])" << 0 << true
                              << QStringList{"debug|  列表数据：[\"甲\", 2]", "debug|  ['甲', 2]",
                                             "debug|  [1/2] 迭代值：甲"};
        // A range ending at 0 yields no values, and the command fails with warnings.
        QTest::newRow("no values") << QString() << 0 << false
                                   << QStringList{"warning|\n⚠ 循环节点没有迭代数据",
                                                  "warning|请检查循环参数设置是否正确"};
    }

    void loop_values() {
        QFETCH(QString, list_data);
        QFETCH(int, count);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, lines);

        QGraphicsScene scene;
        LoopNodeItem* loop = nullptr;
        // An empty list_data row selects a range loop from 0 to count.
        if (list_data.isEmpty()) {
            loop = new RangeLoopNodeItem();
            loop->set_range_end(count);
        } else {
            loop = new ListLoopNodeItem();
            loop->set_list_data(list_data.toStdString());
        }
        // The scene takes ownership of the loop item and deletes it with the scene.
        scene.addItem(loop);

        PrintRecorder console;
        QCOMPARE(debug(scene, DebugCommand::SingleLoopNode, loop),
                 succeeds ? RunOutcome::Succeeded : RunOutcome::Failed);
        // Every row has no upstream nodes, so this line must appear in each case.
        QVERIFY(printed(console, QStringLiteral("\n没有上游依赖节点，使用属性面板值"),
                        QStringLiteral("debug")));
        for (const QString& line : lines)
            QVERIFY2(printed(console, line.section(QLatin1Char('|'), 1),
                             line.section(QLatin1Char('|'), 0, 0)),
                     qPrintable(line + console.all_text()));
    }

    // A constant 3 wired to "最大值": both loop commands run it, set the loop's end and list
    // 0, 1, 2; the nodes at "迭代值" and "汇总结果" keep what they had.
    void loop_inputs_data() {
        QTest::addColumn<DebugCommand>("command");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("config_end"); // the end the configuration lines show
        QTest::addColumn<QString>("listing");    // how the upstream nodes are listed

        // Single mode lists the upstream node names as a Python list, and its configuration lines
        // already show the end 3.
        QTest::newRow("single") << DebugCommand::SingleLoopNode << "循环节点单节点调试完成"
                                << "3"
                                << "\n收集到上游节点：['整数']";
        // Breakpoint mode lists upstream nodes by index, and its configuration lines still show
        // the default end 10, though the loop ends up with 3.
        QTest::newRow("breakpoint") << DebugCommand::BreakpointLoop << "循环节点断点调试完成"
                                    << "10"
                                    << "  [1] 整数";
    }

    void loop_inputs() {
        QFETCH(DebugCommand, command);
        QFETCH(QString, closing);
        QFETCH(QString, config_end);
        QFETCH(QString, listing);

        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        SimpleNodeItem* constant = add_builtin(scene, QStringLiteral("整数"));
        constant->param_values["value"] = 3;
        wire(constant, QStringLiteral("output"), loop, QStringLiteral("最大值"));
        SimpleNodeItem* per_value = add_named(scene, "custom:def square(x):\n    return x * x\n");
        SimpleNodeItem* collected = add_named(scene, "custom:def total(xs):\n    return sum(xs)\n");
        wire(loop, ITERATION_PORT, per_value, QStringLiteral("x"));
        wire(loop, AGGREGATE_PORT, collected, QStringLiteral("xs"));
        // A preset result of 99 and a success status reveal any run or reset of the downstream
        // nodes.
        for (SimpleNodeItem* item : {per_value, collected}) {
            item->result = 99;
            item->set_status(SimpleNodeItem::STATUS_SUCCESS);
        }

        StatusRecorder recorder;
        PrintRecorder console;
        QCOMPARE(debug(scene, command, loop, &recorder), RunOutcome::Succeeded);
        // With the end set to 3 the values are 0, 1, 2, so the last iteration is [3/3] with value
        // 2.
        for (const auto& [text, type] :
             QList<QPair<QString, QString>>{{listing, "debug"},
                                            {"\n执行上游依赖节点（共 1 个）:", "info"},
                                            {"\n[1/1] 执行上游节点：整数", "debug"},
                                            {"  → 结果：3", "debug"},
                                            {"\n应用外部输入到循环节点:", "debug"},
                                            {"  最大值: 3", "debug"},
                                            {"  最大值：" + config_end, "debug"},
                                            {"  [0, 1, 2]", "debug"},
                                            {"  [3/3] 迭代值：2", "debug"},
                                            {"  [0, 1, 2]", "success"},
                                            {closing, "success"}})
            QVERIFY2(printed(console, text, type), qPrintable(text));
        // The wired input is written back to the loop item itself, not only used for the run.
        QCOMPARE(loop->range_end(), 3);
        QCOMPARE(constant->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(constant->result, ParamValue(3));
        // Nodes fed by the iteration or aggregate ports get no status reports and keep 99.
        for (SimpleNodeItem* item : {per_value, collected}) {
            QVERIFY(recorder.names(item->node_id).isEmpty());
            QCOMPARE(item->get_status(), SimpleNodeItem::STATUS_SUCCESS);
            QCOMPARE(item->result, ParamValue(99));
        }
    }

    // A failing upstream node ends a loop command at once, left idle, the loop unchanged.
    void loop_upstream_failure_data() {
        QTest::addColumn<DebugCommand>("command");
        QTest::newRow("single") << DebugCommand::SingleLoopNode;
        QTest::newRow("breakpoint") << DebugCommand::BreakpointLoop;
    }

    void loop_upstream_failure() {
        QFETCH(DebugCommand, command);
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        SimpleNodeItem* constant = add_builtin(scene, QStringLiteral("整数"));
        // "inf" makes the constant's integer conversion fail.
        constant->param_values["value"] = "inf";
        wire(constant, QStringLiteral("output"), loop, QStringLiteral("最大值"));

        PrintRecorder console;
        QCOMPARE(debug(scene, command, loop), RunOutcome::Failed);
        QVERIFY(printed(
            console,
            QStringLiteral("  ❌ 节点 '整数' 执行出错：cannot convert float infinity to integer"),
            QStringLiteral("error")));
        // Unlike an upstream failure in a breakpoint run, which leaves the failed node in error,
        // here the failed constant is left idle.
        QCOMPARE(constant->get_status(), SimpleNodeItem::STATUS_IDLE);
        // The range end keeps its initial value because no input was applied.
        QCOMPARE(loop->range_end(), 10);
        // The command ends before any iteration data is printed.
        QVERIFY(!console.all_text().contains(QStringLiteral("迭代数据")));
    }

    // Stop during a breakpoint run, started the way the window starts it: the sleeping upstream
    // node's child ends, nothing else runs, the nodes are idle and the command is Stopped.
    void stop_during_breakpoint() {
        // The directory and the pid file in it are removed when the test ends.
        QTemporaryDir dir;
        const QString pid_file = dir.filePath(QStringLiteral("pid"));
        QGraphicsScene scene;
        // The child writes its pid to a .tmp file, closes it, then renames it, so the file only
        // appears once the pid is fully written. It then sleeps far longer than the test waits.
        SimpleNodeItem* sleeper = add_named(
            scene, "custom:import os\nimport time\n\ndef sleeper(path):\n"
                   "    with open(path + '.tmp', 'w') as f:\n        f.write(str(os.getpid()))\n"
                   "    os.rename(path + '.tmp', path)\n    time.sleep(25)\n    return 1\n");
        sleeper->param_values["path"] = pid_file.toStdString();
        SimpleNodeItem* target = add_named(scene, "custom:def after(x):\n    return x\n");
        wire(sleeper, QStringLiteral("output"), target, QStringLiteral("x"));

        PrintRecorder console;
        GraphRunController controller;
        // The controller hands the callback its own observer and stop token. This lets stop()
        // reach the running command, as it does from the window.
        QVERIFY(controller.start(&scene, [target](const GraphSnapshot& graph, RunObserver* observer,
                                                  const StopToken* stop) {
            return run_debug_command(graph, DebugCommand::Breakpoint, ItemId(target->node_id),
                                     observer, stop);
        }));
        // Waits up to 20 s for the child to start and publish its pid.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file), 20000);
        QFile file(pid_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().toLongLong();
        // The child process must be alive before stopping, so the later check proves the stop
        // ended it.
        QVERIFY(process_alive(pid));
        // Stopping only once the sleeper reports running makes sure the stop lands during its
        // execution.
        QTRY_COMPARE(sleeper->get_status(), SimpleNodeItem::STATUS_RUNNING);

        // stop() requests the end of the run, and wait() then returns the command's outcome.
        controller.stop();
        QCOMPARE(controller.wait(), RunOutcome::Stopped);
        // The stop must end the node's child process, not just abandon it.
        QVERIFY(!process_alive(pid));
        QCOMPARE(sleeper->get_status(), SimpleNodeItem::STATUS_IDLE);
        QCOMPARE(target->get_status(), SimpleNodeItem::STATUS_IDLE);
        // The target node is never reached.
        QVERIFY(!console.all_text().contains(QStringLiteral("执行目标节点")));
        QVERIFY(printed(console, QStringLiteral("⏹ 运行已停止"), QStringLiteral("warning")));
        // No temporary node scripts may be left behind after the stop.
        QCOMPARE(temp_files(QStringLiteral("orvane_node_*.py")), QStringList());
    }
};

// The .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestDebugExecutor)
#include "test_debug_executor.moc"
