// The toolbar's run and stop commands in the real main window.

#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/graph_run_controller.h"
#include "ui/main_window/orvane_window.h"

#include <QAction>
#include <QGraphicsScene>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <memory>

using namespace orvane;

// Drives the real OrvaneWindow through its run and stop actions, with node code executed by a real
// Python interpreter, and checks node statuses, console lines, child processes and leftover
// scripts.
class TestWindowRun : public QObject {
    Q_OBJECT

    QTemporaryDir _work;

    // Where generated scripts are written while these tests run.
    QString _scripts() const { return _work.filePath(QStringLiteral("tmp")); }
    // Generated scripts left anywhere below that folder (run folders included).
    QStringList _left_scripts() const {
        // Only names ending in .py count, so the stop and close tests can require an empty list
        // after a run whatever else lies in that folder.
        return testing::files_below(_scripts()).filter(QRegularExpression(QStringLiteral("\\.py$")));
    }

    // Builds a custom node straight from Python source and puts it on the window's scene at (0,
    // 0), outside the node library. A plain text test for "(x" decides whether it gets a parameter
    // x: def slow(x: int = 5) gets one, while def gone() and def nap(y: int = 60) get none.
    static SimpleNodeItem* _add_custom(OrvaneWindow& window, const QString& name,
                                       const QString& source) {
        auto func = std::make_shared<NodeFunction>();
        func->name = name;
        func->source = source;
        func->is_custom = true;
        func->has_return = true;
        if (source.contains(QStringLiteral("(x")))
            func->parameters << NodeParameter{QStringLiteral("x")};
        auto* node = new SimpleNodeItem(name, func, 0, 0);
        window.scene->addItem(node);
        node->setup_ports();
        node->is_custom_node = true;
        node->source_code = source;
        // The value 5 equals the default in slow's source, giving an expected result of 5 * 2 =
        // 10; that is how the responsiveness test tells that its edit to 100 during the run was
        // not used.
        if (source.contains(QStringLiteral("(x")))
            node->param_values["x"] = 5;
        return node;
    }

    // Looks the console up by object name each time; if no such child exists, the empty text makes
    // the caller's contains() checks fail instead of dereferencing null.
    static QString _console_text(OrvaneWindow& window) {
        auto* console = window.findChild<QTextEdit*>(QStringLiteral("console"));
        return console ? console->toPlainText() : QString();
    }

private Q_SLOTS:
    // Runs once before the tests: nodes execute through a symbolic link to the system interpreter
    // named by TAVRIN_EMBEDDED, and TMPDIR points at the scripts folder so generated scripts and
    // the processes started from them can be found there.
    void initTestCase() {
        testing::enter_temporary_working_dir();
        // The node interpreter: a folder of our own pointing at the system's Python.
        const QString interpreter = _work.filePath(QStringLiteral("embedded/bin/python3"));
        QDir().mkpath(QFileInfo(interpreter).absolutePath());
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/python3"), interpreter));
        qputenv("TAVRIN_EMBEDDED", interpreter.toUtf8());
        QDir().mkpath(_scripts());
        qputenv("TMPDIR", _scripts().toUtf8());
        reset_executor();
        reset_batch_executor();
    }

    // reset_node_library comes first so the two nodes placed by library name come from a fresh
    // library. The number node holds the text "42", yet its result must equal the integer
    // ParamValue(42).
    void run_and_stop_from_the_toolbar() {
        reset_node_library();
        OrvaneWindow window;
        QVERIFY(window.run_action->isEnabled());
        QVERIFY(window.stop_action->isEnabled());
        auto* number = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0)));
        auto* printer = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("打印节点"), QPointF(300, 0)));
        QVERIFY(number && printer);
        number->param_values["value"] = "42";
        connect_ports(number->output_ports.first(), printer->input_ports.first());

        window.run_action->trigger();
        // The run action is disabled as soon as trigger() returns, and QTRY_VERIFY then spins the
        // event loop until the run ends and enables it again.
        QVERIFY(!window.run_action->isEnabled());
        QTRY_VERIFY(window.run_action->isEnabled());
        QCOMPARE(number->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(printer->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(number->result, ParamValue(42));
        // Printed text reaches the console through the event loop.
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("运行完成！")));
        const QString console = _console_text(window);
        QVERIFY(console.contains(QStringLiteral("执行顺序：['整数', '打印节点']")));
        QVERIFY(console.contains(QStringLiteral("节点 '整数' 结果：42")));

        // A node that raises ends red with its message; the others keep their results.
        auto func = std::make_shared<NodeFunction>();
        func->name = QStringLiteral("出错节点");
        func->source = QStringLiteral("def fail(x):\n    raise RuntimeError('故意出错')\n");
        func->is_custom = true;
        func->parameters << NodeParameter{QStringLiteral("x")};
        // Built from a NodeFunction without has_return and fed from the same number output, so the
        // second run has three nodes and exactly one error.
        auto* failing = new SimpleNodeItem(func->name, func, 300, 200);
        window.scene->addItem(failing);
        failing->setup_ports();
        connect_ports(number->output_ports.first(), failing->input_ports.first());

        window.run_action->trigger();
        QTRY_VERIFY(window.run_action->isEnabled());
        QCOMPARE(failing->get_status(), SimpleNodeItem::STATUS_ERROR);
        // The node's message wraps the Python exception text, and the console line below wraps
        // that whole message once more.
        QCOMPARE(failing->get_error_message(), QStringLiteral("节点 出错节点 执行出错: 故意出错"));
        QCOMPARE(number->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("运行完成（有错误）")));
        QVERIFY(_console_text(window).contains(
            QStringLiteral("❌ 节点 '出错节点' 执行出错：节点 出错节点 执行出错: 故意出错")));

        // Stopping when nothing runs only says so.
        window.stop_action->trigger();
        // trimmed() drops the trailing newline so endsWith tests the notice as the console's last
        // line; the failing node's status from the previous run must survive the stop.
        QTRY_VERIFY(_console_text(window).trimmed().endsWith(QStringLiteral("已发送停止信号。")));
        QCOMPARE(failing->get_status(), SimpleNodeItem::STATUS_ERROR);
    }

    // While the node interpreter works the window handles events: the running look and the
    // console lines arrive as the run goes on, a second run cannot start, and edits of the
    // canvas neither reach nor disturb the run.
    void the_window_stays_responsive_during_a_run() {
        OrvaneWindow window;
        SimpleNodeItem* slow = _add_custom(window, QStringLiteral("慢加倍"),
                                           QStringLiteral("def slow(x: int = 5) -> int:\n"
                                                          "    import time\n"
                                                          "    time.sleep(2)\n"
                                                          "    return x * 2\n"));
        SimpleNodeItem* gone = _add_custom(window, QStringLiteral("被删"),
                                           QStringLiteral("def gone() -> int:\n    return 1\n"));
        // ticks counts timeouts of a 10 ms timer on this thread, which only fire while the event
        // loop runs; five ticks during slow's two-second sleep show the window is not blocked.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);

        window.run_action->trigger();
        QTRY_COMPARE(slow->get_status(), SimpleNodeItem::STATUS_RUNNING);
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("执行顺序：")));
        QVERIFY(!window.run_action->isEnabled());
        window.run_action->trigger(); // disabled: nothing happens
        // Both edits happen mid-run; the later checks require the result to stay 10 and the run to
        // finish normally despite them.
        slow->param_values["x"] = 100;
        delete gone;
        // The node sleeps two seconds: the window's timer keeps ticking meanwhile.
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(window.run_controller->is_running());
        // Up to 20 seconds, well over the node's two-second sleep plus interpreter start-up.
        QTRY_VERIFY_WITH_TIMEOUT(window.run_action->isEnabled(), 20000);
        QCOMPARE(slow->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(slow->result, ParamValue(10));
        // Exactly one start line shows that the trigger on the disabled action started no second
        // run.
        QCOMPARE(_console_text(window).count(QStringLiteral("开始运行图表")), 1);
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("运行完成！")));
    }

    // "⏹ 停止" ends every kind of run: the node interpreters and their scripts are gone,
    // nothing further starts, what was running is idle again and the run counts as stopped.
    void stop_ends_every_kind_of_run_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << QStringLiteral("plain");
        QTest::newRow("range loop") << QStringLiteral("loop");
        QTest::newRow("multithread") << QStringLiteral("multithread");
        // The node leaves a grandchild in a session of its own, outside the process group.
        QTest::newRow("daemon") << QStringLiteral("daemon");
    }
    // The node sleeps 60 seconds, so it is still running when stop is pressed; the loop and
    // multithread rows feed it through a range of 5 iterations or a list of six items over two
    // threads.
    void stop_ends_every_kind_of_run() {
        QFETCH(QString, kind);
        OrvaneWindow window;
        // A separate DAEMON_DIR per row keeps one row's pid files out of the next row's checks.
        const QString daemons = _work.filePath(QStringLiteral("daemons_") + kind);
        QDir().mkpath(daemons);
        qputenv("DAEMON_DIR", daemons.toUtf8());
        // In the daemon source the first child calls setsid and forks a grandchild that writes a
        // file named by its pid into DAEMON_DIR and sleeps y seconds; that child exits at once,
        // and the node waits for it and then sleeps too.
        const QString source =
            kind == QLatin1String("daemon")
                ? QStringLiteral("def nap(y: int = 60) -> int:\n"
                                 "    import os, time\n"
                                 "    if os.fork() == 0:\n"
                                 "        os.setsid()\n"
                                 "        if os.fork() == 0:\n"
                                 "            open(os.path.join(os.environ['DAEMON_DIR'], "
                                 "str(os.getpid())), 'w').close()\n"
                                 "            time.sleep(y)\n"
                                 "        os._exit(0)\n"
                                 "    os.wait()\n"
                                 "    time.sleep(y)\n"
                                 "    return y\n")
                : QStringLiteral("def nap(x: int = 1) -> int:\n"
                                 "    import time\n"
                                 "    time.sleep(60)\n"
                                 "    return x\n");
        SimpleNodeItem* nap = _add_custom(window, QStringLiteral("小睡"), source);
        if (kind == QLatin1String("loop")) {
            auto* loop = new RangeLoopNodeItem();
            window.scene->addItem(loop);
            loop->set_range_end(5);
            // Each iteration value goes into nap's input; a console line with [2/5] would mean a
            // second iteration began, which the stopped run must never show.
            connect_ports(loop->output_port(QStringLiteral("迭代值")), nap->input_ports.first());
        } else if (kind == QLatin1String("multithread")) {
            auto* threads = new MultithreadNodeItem();
            window.scene->addItem(threads);
            threads->set_input_list(ParamValue::parse("[1, 2, 3, 4, 5, 6]"));
            threads->set_thread_count(2);
            connect_ports(threads->output_port(QStringLiteral("迭代值")), nap->input_ports.first());
        }
        window.run_action->trigger();
        // Waits up to 20 seconds for processes started from the scripts folder and keeps their
        // pids for the checks after the stop.
        const QList<qint64> children = testing::wait_for_processes_running_from(_scripts(), 20000);
        QVERIFY(!children.isEmpty());
        QVERIFY(children.size() <= 2);
        // Found through its pid file rather than by the scripts folder, and only for the daemon
        // row; other rows get an empty list, as the next check requires.
        const QList<qint64> daemon_pids =
            kind == QLatin1String("daemon")
                ? testing::wait_for_processes(
                      [&] { return testing::running_from_pid_files(daemons); }, 20000)
                : QList<qint64>();
        QCOMPARE(daemon_pids.isEmpty(), kind != QLatin1String("daemon"));

        window.stop_action->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.run_action->isEnabled(), 10000);
        for (qint64 pid : children)
            QVERIFY(!testing::process_exists(pid));
        // Daemon pids only need to stop running, while the direct children must not exist at all.
        for (qint64 pid : daemon_pids)
            QVERIFY(!testing::process_running(pid));
        QCOMPARE(testing::processes_running_from(_scripts()), QList<qint64>());
        QCOMPARE(_left_scripts(), QStringList());
        QCOMPARE(nap->get_status(), SimpleNodeItem::STATUS_IDLE);
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("⏹ 运行已停止")));
        const QString console = _console_text(window);
        // The stop notice must come before the stopped line, and no completion, second-iteration,
        // thread-error or node-error line may appear.
        QVERIFY(console.indexOf(QStringLiteral("已发送停止信号。")) <
                console.indexOf(QStringLiteral("⏹ 运行已停止")));
        QVERIFY(!console.contains(QStringLiteral("运行完成")));
        QVERIFY(!console.contains(QStringLiteral("[2/5]")));
        QVERIFY(!console.contains(QStringLiteral("线程出错")));
        QVERIFY(!console.contains(QStringLiteral("执行出错")));
    }

    // Closing the window during a run stops the run before the window goes.
    void closing_the_window_stops_the_run() {
        // Held in a unique_ptr so the window is destroyed at a chosen point, after close() and
        // before checking the children are gone.
        auto window = std::make_unique<OrvaneWindow>();
        _add_custom(*window, QStringLiteral("小睡"),
                    QStringLiteral("def nap() -> int:\n    import time\n"
                                   "    time.sleep(60)\n    return 1\n"));
        window->show();
        window->run_action->trigger();
        const QList<qint64> children = testing::wait_for_processes_running_from(_scripts(), 20000);
        QVERIFY(!children.isEmpty());
        // close() must return true, and the run must already be over when it returns, before the
        // window is destroyed.
        QVERIFY(window->close());
        QVERIFY(!window->run_controller->is_running());
        window.reset();
        for (qint64 pid : children)
            QVERIFY(!testing::process_exists(pid));
        QCOMPARE(_left_scripts(), QStringList());
    }
};

QTEST_MAIN(TestWindowRun)
#include "test_window_run.moc"
