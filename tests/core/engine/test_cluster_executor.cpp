// Multithread elements on a Dask cluster: a real LocalCluster of worker processes on loopback,
// the system's Python (with python3-distributed) as the node interpreter. The editor's run,
// `orvane run --dask-scheduler`, the exported script's option and the settings' "测试连接".

#include "config/cluster_settings.h"
#include "core/engine/item_runs.h"
#include "core/engine/local_cluster.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/loop_test_fixture.h"
#include "core/engine/thread_executor.h"
#include "core/graphics/multithread_node_item.h"
#include "core/nodes/python_literal.h"
#include "storage/exported_script_run.h"
#include "storage/python_exporter.h"
#include "test_support.h"
#include "ui/dialogs/settings_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <unistd.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Nothing listens on port 1 of loopback: the connection is refused.
const QString UNREACHABLE = QStringLiteral("tcp://127.0.0.1:1");

// [x, the process id of the interpreter that ran the element, whether it had imported dask].
const QString WHERE_SOURCE =
    QStringLiteral("import os\nimport sys\nimport time\n\n"
                   "def where(x):\n"
                   "    time.sleep(0.3)\n"
                   "    return [x, os.getpid(), 'distributed' in sys.modules]\n");

// Writes "<x>.started" into `folder`, sleeps `seconds`, then writes "<x>.finished".
QString marking_source(const QString& folder, double seconds) {
    return QStringLiteral("import os\nimport time\n\n"
                          "def mark(x):\n"
                          "    open(os.path.join(%1, f'{x}.started'), 'w').close()\n"
                          "    time.sleep(%2)\n"
                          "    open(os.path.join(%1, f'{x}.finished'), 'w').close()\n"
                          "    return x\n")
        .arg(to_python_literal(ParamValue(folder.toStdString())))
        .arg(seconds);
}

// A multithread node over `list` feeding one custom node made from `source`.
struct ThreadGraph {
    QGraphicsScene scene;
    MultithreadNodeItem* item = nullptr;
    SimpleNodeItem* node = nullptr;

    ThreadGraph(const QString& list, int threads, const QString& func, const QString& source) {
        item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(ParamValue::parse(list.toStdString()));
        item->set_thread_count(threads);
        node = add_node(scene, custom_function(func, func, {QStringLiteral("x")}, source));
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));
    }
};

bool has_line(const PrintRecorder& console, const QString& start) {
    for (const auto& message : console.messages)
        if (message.first.startsWith(start))
            return true;
    return false;
}

} // namespace

class TestClusterExecutor : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalCluster> _cluster;
    QTemporaryDir _work;

    QString _run_folder_scripts() const {
        return temp_files(QStringLiteral("orvane_*.py")).join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void initTestCase() {
        enter_temporary_working_dir();
        // The system's Python has python3-distributed; the cluster's workers run it too.
        qputenv("TAVRIN_EMBEDDED", SYSTEM_PYTHON.toUtf8());
        static QTemporaryDir scripts;
        qputenv("TMPDIR", scripts.path().toUtf8());
        _cluster = std::make_unique<LocalCluster>(2);
        QVERIFY2(_cluster->started(), qPrintable(_cluster->error()));
        QCOMPARE(_cluster->worker_pids.size(), 2);
    }

    void cleanupTestCase() { _cluster.reset(); }

    void cleanup() { set_dask_scheduler_for_process(QString()); }

    // Every element runs in a worker's own interpreter, both workers take part, the results
    // keep the node's order, and the console reads as a local run's with the cluster named.
    void elements_run_on_the_workers_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("input order") << MultithreadNodeItem::ORDER_INPUT;
        QTest::newRow("completion order") << MultithreadNodeItem::ORDER_COMPLETION;
    }
    void elements_run_on_the_workers() {
        QFETCH(QString, order);
        set_dask_scheduler_for_process(_cluster->address);
        ThreadGraph graph(QStringLiteral("[0, 1, 2, 3, 4, 5, 6, 7]"), 4, QStringLiteral("where"),
                          WHERE_SOURCE);
        graph.item->set_return_order(order.toStdString());

        PrintRecorder console;
        const ParamValue results = execute_multithreaded_node(graph.item, {graph.node});
        QCOMPARE(results.size(), size_t(8));
        QSet<qint64> pids;
        QList<int> xs;
        for (const ParamValue& element : results) {
            xs << element[0].get<int>();
            pids << element[1].get<qint64>();
            QCOMPARE(element[2], ParamValue(true)); // ran inside a dask worker
        }
        for (qint64 pid : pids)
            QVERIFY2(_cluster->worker_pids.contains(pid), qPrintable(QString::number(pid)));
        QCOMPARE(pids.size(), 2);
        if (order == MultithreadNodeItem::ORDER_INPUT)
            QCOMPARE(xs, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        else
            QCOMPARE(QSet<int>(xs.begin(), xs.end()).size(), 8);
        QCOMPARE(graph.node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(message_type(console,
                              QStringLiteral("[多线程处理] 开始执行，输入列表长度：8，线程数：4，"
                                             "返回顺序：") +
                                  order),
                 QStringLiteral("info"));
        QCOMPARE(message_type(console, QStringLiteral("[多线程处理] 在 Dask 集群上执行：") +
                                           _cluster->address),
                 QStringLiteral("info"));
        QVERIFY(
            has_line(console, QStringLiteral("[多线程处理] 已连接 Dask 调度器 %1：2 个工作进程（")
                                  .arg(_cluster->address)));
        // A progress line as each element finishes.
        for (int finished = 1; finished <= 8; ++finished)
            QVERIFY(console.all_text().contains(QRegularExpression(
                QStringLiteral("\\[多线程处理\\] 完成 item\\[\\d\\] \\(%1/8\\)\n").arg(finished))));
        QCOMPARE(message_type(console, QStringLiteral("[多线程处理] 所有线程完成！成功：8/8")),
                 QStringLiteral("info"));
        QCOMPARE(_run_folder_scripts(), QString());
    }

    // Failures stay those of one element: a node that raises leaves null and its line; an
    // element whose module the worker lacks fails as a whole, as it does locally.
    void failing_elements_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("successful");
        QTest::newRow("a node raises")
            << QStringLiteral("def inv(x):\n    return 12 // x\n") << QStringLiteral("[6, null, 4]")
            << QStringLiteral("[多线程处理] 节点出错 - item[1]: 节点 'inv' 执行出错：integer "
                              "division or modulo by zero")
            << 2;
        QTest::newRow("the worker lacks a module")
            << QStringLiteral("import orvane_module_nobody_has\n\ndef inv(x):\n    return x\n")
            << QStringLiteral("[null, null, null]")
            << QStringLiteral("[多线程处理] 线程出错 - item[1]: ") << 0;
    }
    void failing_elements() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        QFETCH(int, successful);
        set_dask_scheduler_for_process(_cluster->address);
        ThreadGraph graph(QStringLiteral("[2, 0, 3]"), 2, QStringLiteral("inv"), source);

        PrintRecorder console;
        QCOMPARE(execute_multithreaded_node(graph.item, {graph.node}),
                 ParamValue::parse(expected.toStdString()));
        QVERIFY2(has_line(console, line), qPrintable(console.all_text()));
        if (successful == 0)
            QVERIFY2(console.all_text().contains(
                         QStringLiteral("No module named 'orvane_module_nobody_has'")),
                     qPrintable(console.all_text()));
        QCOMPARE(
            message_type(console,
                         QStringLiteral("[多线程处理] 所有线程完成！成功：%1/3").arg(successful)),
            QStringLiteral("info"));
        QCOMPARE(graph.node->get_status(), SimpleNodeItem::STATUS_ERROR);
    }

    // A stop while elements run cancels them on the cluster: an element that was sleeping never
    // reaches its last line, also well after its sleep would have ended, and nothing is left.
    void stop_cancels_the_elements_on_the_cluster() {
        set_dask_scheduler_for_process(_cluster->address);
        QTemporaryDir marks;
        const double sleep_seconds = 3;
        ThreadGraph graph(QStringLiteral("[0, 1, 2, 3]"), 2, QStringLiteral("mark"),
                          marking_source(marks.path(), sleep_seconds));
        // The run's own copy of the graph, without an observer: only the run's thread touches it.
        StopToken stop;
        const GraphSnapshot snapshot = snapshot_of_scene(&graph.scene);
        RunGraph run(snapshot, nullptr, &stop);
        bool stopped = false;
        std::unique_ptr<QThread> runner(QThread::create([&] {
            try {
                orvane::execute_multithreaded_node(run.multithread.first(), run.all_function_nodes);
            } catch (const RunStopped&) {
                stopped = true;
            }
        }));
        PrintRecorder console;
        runner->start();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marks.filePath(QStringLiteral("0.started"))) &&
                                     QFileInfo::exists(marks.filePath(QStringLiteral("1.started"))),
                                 60000);
        stop.request_stop();
        QVERIFY(runner->wait(30000));
        QVERIFY(stopped);
        QTest::qWait(int(sleep_seconds * 1000) + 1500);
        QCOMPARE(QDir(marks.path()).entryList({QStringLiteral("*.finished")}), QStringList());
        QCOMPARE(QDir(marks.path()).entryList({QStringLiteral("*.started")}),
                 (QStringList{QStringLiteral("0.started"), QStringLiteral("1.started")}));
        QVERIFY(!console.all_text().contains(QStringLiteral("所有线程完成")));
        QCOMPARE(_run_folder_scripts(), QString());
    }

    // A scheduler that cannot be reached fails the run with its address and the cause, and
    // nothing runs on this machine instead.
    void unreachable_scheduler_fails_the_run_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("cause");
        QTest::newRow("refused") << UNREACHABLE << QStringLiteral("OSError");
        QTest::newRow("not an address")
            << QStringLiteral("no-port-here") << QStringLiteral("ValueError");
    }
    void unreachable_scheduler_fails_the_run() {
        QFETCH(QString, address);
        QFETCH(QString, cause);
        set_dask_scheduler_for_process(address);
        QTemporaryDir marks;
        ThreadGraph graph(QStringLiteral("[0, 1]"), 2, QStringLiteral("mark"),
                          marking_source(marks.path(), 0));
        PrintRecorder console;
        QVERIFY(!run_graph(&graph.scene));
        const QString text = console.all_text();
        const QString reason = QStringLiteral("无法连接 Dask 调度器 %1：%2").arg(address, cause);
        QVERIFY2(text.contains(QStringLiteral("[多线程处理] 集群运行失败：") + reason),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("运行出错：") + reason), qPrintable(text));
        QCOMPARE(graph.node->get_status(), SimpleNodeItem::STATUS_ERROR);
        QVERIFY(graph.node->get_error_message().startsWith(reason));
        QCOMPARE(QDir(marks.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(_run_folder_scripts(), QString());
    }

    // A node interpreter without distributed cannot reach any cluster: the run fails and says
    // which interpreter lacks it and which scheduler it was to reach.
    void interpreter_without_distributed_fails_the_run() {
        QTemporaryDir folder;
        QProcess venv;
        venv.start(SYSTEM_PYTHON, {QStringLiteral("-m"), QStringLiteral("venv"),
                                   QStringLiteral("--without-pip"), folder.path()});
        QVERIFY(venv.waitForFinished(120000));
        QCOMPARE(venv.exitCode(), 0);
        const QString python = folder.filePath(QStringLiteral("bin/python3"));
        qputenv("TAVRIN_EMBEDDED", python.toUtf8());
        set_dask_scheduler_for_process(_cluster->address);
        ThreadGraph graph(QStringLiteral("[0]"), 1, QStringLiteral("where"), WHERE_SOURCE);
        PrintRecorder console;
        const bool succeeded = run_graph(&graph.scene);
        qputenv("TAVRIN_EMBEDDED", SYSTEM_PYTHON.toUtf8());
        QVERIFY(!succeeded);
        const QString text = console.all_text();
        QVERIFY2(text.contains(QStringLiteral("[多线程处理] 集群运行失败：节点解释器 %1 无法导入 "
                                              "distributed（No module named 'distributed'），"
                                              "无法连接 Dask 调度器 %2")
                                   .arg(python, _cluster->address)),
                 qPrintable(text));
    }

    // `orvane run --dask-scheduler`: the elements run on the cluster for that run; a scheduler
    // that cannot be reached fails it; the option needs an address.
    void run_command_with_a_scheduler_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        const QString address = _cluster ? _cluster->address : QString();
        QTest::newRow("the cluster")
            << QStringList{QStringLiteral("--dask-scheduler"), address} << 1
            << QStringList{QStringLiteral("[多线程处理] 在 Dask 集群上执行：") + address,
                           QStringLiteral("[多线程处理] 节点出错 - item[1]: 节点 '整数' 执行出错："
                                          "cannot convert float infinity to integer"),
                           QStringLiteral("[多线程处理] 所有线程完成！成功：2/3"),
                           QStringLiteral("[多线程处理] 汇总结果：[1, None, 3]")};
        QTest::newRow("the cluster, option with =")
            << QStringList{QStringLiteral("--dask-scheduler=") + address} << 1
            << QStringList{QStringLiteral("[多线程处理] 所有线程完成！成功：2/3")};
        QTest::newRow("unreachable")
            << QStringList{QStringLiteral("--dask-scheduler"), UNREACHABLE} << 1
            << QStringList{QStringLiteral("[多线程处理] 集群运行失败：无法连接 Dask 调度器 ") +
                           UNREACHABLE +
                           QStringLiteral("：OSError: Timed out trying to connect to ") +
                           UNREACHABLE + QStringLiteral(" after 10 s")};
        QTest::newRow("no address")
            << QStringList{QStringLiteral("--dask-scheduler")} << 2 << QStringList{};
    }
    void run_command_with_a_scheduler() {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        QProcess process;
        process.setWorkingDirectory(_work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), SYSTEM_PYTHON);
        process.setProcessEnvironment(env);
        process.start(
            QStringLiteral(ORVANE_BINARY_DIR "/orvane"),
            QStringList{QStringLiteral("run"),
                        QStringLiteral(ORVANE_TEST_DATA_DIR "/loops/multithread_into_int.json")} +
                options);
        QVERIFY(process.waitForFinished(120000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(process.exitCode() == status, qPrintable(out));
        const QStringList printed = out.split(QLatin1Char('\n'));
        for (const QString& line : lines)
            QVERIFY2(printed.contains(line), qPrintable(line + QStringLiteral("\n---\n") + out));
    }

    // The exported script runs its multithread elements on the cluster given by its option or
    // ORVANE_DASK_SCHEDULER, and without either runs them in its own process, never importing
    // dask.
    void exported_script_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("environment");
        QTest::addColumn<bool>("on_cluster");
        const QString address = _cluster ? _cluster->address : QString();
        QTest::newRow("no option") << QStringList{} << false << false;
        QTest::newRow("option") << QStringList{QStringLiteral("--dask-scheduler"), address} << false
                                << true;
        QTest::newRow("environment") << QStringList{} << true << true;
    }
    void exported_script() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, environment);
        QFETCH(bool, on_cluster);
        ThreadGraph graph(QStringLiteral("[0, 1, 2, 3, 4, 5]"), 3, QStringLiteral("where"),
                          WHERE_SOURCE);
        graph.item->set_return_order(MultithreadNodeItem::ORDER_INPUT.toStdString());
        const QString path = _work.filePath(QStringLiteral("threads.py"));
        QVERIFY(export_graph_to_python(snapshot_of_scene(&graph.scene), path).first);
        if (environment)
            qputenv("ORVANE_DASK_SCHEDULER", _cluster->address.toUtf8());
        const ScriptRun run = run_exported(path, _work.path(), arguments);
        qunsetenv("ORVANE_DASK_SCHEDULER");
        QVERIFY2(run.exit_code == 0, qPrintable(run.out));
        const Json aggregates = run.captured["aggregates"];
        QCOMPARE(aggregates.size(), size_t(1));
        const Json& results = aggregates.begin().value();
        QCOMPARE(results.size(), size_t(6));
        QSet<qint64> pids;
        for (size_t x = 0; x < results.size(); ++x) {
            QCOMPARE(results[x][0], Json(int(x)));
            pids << results[x][1].get<qint64>();
            QCOMPARE(results[x][2], Json(on_cluster));
        }
        if (on_cluster) {
            for (qint64 pid : pids)
                QVERIFY(_cluster->worker_pids.contains(pid));
        } else {
            QCOMPARE(pids.size(), 1); // the script's own process
            QVERIFY(!_cluster->worker_pids.contains(*pids.begin()));
        }
    }

    // An exported script given a scheduler it cannot reach ends with the address and the cause,
    // and runs nothing.
    void exported_script_unreachable() {
        QTemporaryDir marks;
        ThreadGraph graph(QStringLiteral("[0]"), 1, QStringLiteral("mark"),
                          marking_source(marks.path(), 0));
        const QString path = _work.filePath(QStringLiteral("unreachable.py"));
        QVERIFY(export_graph_to_python(snapshot_of_scene(&graph.scene), path).first);
        QProcess process;
        process.start(SYSTEM_PYTHON, {path, QStringLiteral("--dask-scheduler"), UNREACHABLE});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法连接 Dask 调度器 %1：OSError").arg(UNREACHABLE)),
                 qPrintable(err));
        QCOMPARE(QDir(marks.path()).entryList(QDir::Files), QStringList());
    }

    // "⚙ 设置"'s "测试连接" reports the worker count and versions, or why it failed.
    void settings_connection_test_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the cluster") << true << QStringLiteral("已连接：2 个工作进程，Python 3.");
        QTest::newRow("unreachable")
            << false
            << QStringLiteral("连接失败：无法连接 Dask 调度器 %1：OSError").arg(UNREACHABLE);
    }
    void settings_connection_test() {
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        SettingsDialog dialog;
        auto* field = qobject_cast<QLineEdit*>(dialog.control(DASK_SCHEDULER_KEY));
        QVERIFY(field);
        field->setText(reachable ? _cluster->address : UNREACHABLE);
        QCOMPARE(dialog.dask_test_button->text(), QStringLiteral("测试连接"));
        QTest::mouseClick(dialog.dask_test_button, Qt::LeftButton);
        QVERIFY(!dialog.dask_test_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.dask_test_button->isEnabled(), 60000);
        QVERIFY2(dialog.dask_test_result->text().startsWith(shown),
                 qPrintable(dialog.dask_test_result->text()));
        if (reachable)
            QVERIFY(dialog.dask_test_result->text().contains(QStringLiteral("，distributed 20")));
    }

    // A worker that dies under an element (here: every worker the scheduler tries) fails the
    // run with the address and the cause. Last: it kills workers, which their nannies restart.
    void dying_worker_fails_the_run() {
        set_dask_scheduler_for_process(_cluster->address);
        ThreadGraph graph(QStringLiteral("[0]"), 1, QStringLiteral("die"),
                          QStringLiteral("import os\n\ndef die(x):\n    os._exit(3)\n"));
        PrintRecorder console;
        QVERIFY(!run_graph(&graph.scene));
        const QString text = console.all_text();
        QVERIFY2(text.contains(QStringLiteral("[多线程处理] 集群运行失败：Dask 集群 %1 上运行 item[0] "
                                              "的工作进程意外退出：")
                                   .arg(_cluster->address)),
                 qPrintable(text));
        QCOMPARE(graph.node->get_status(), SimpleNodeItem::STATUS_ERROR);
    }
};

QTEST_MAIN(TestClusterExecutor)
#include "test_cluster_executor.moc"
