#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

// `orvane run PATH.json`: a saved graph run without a window, with its exit status.
class TestRunCommand : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    struct Outcome {
        int exit_code = -1;
        QString out;
    };

    // `interpreter`: the node interpreter; the system's Python stands in for python_embedded.
    // `file_size_limit`: the program's `ulimit -f`, in bytes, with SIGXFSZ as the shell leaves it
    // (ending the process unless the program ignores it).
    Outcome run(const QStringList& args,
                const QString& interpreter = QStringLiteral("/usr/bin/python3"),
                rlim_t file_size_limit = RLIM_INFINITY) {
        QProcess process;
        if (file_size_limit != RLIM_INFINITY)
            process.setChildProcessModifier([file_size_limit] {
                ::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{file_size_limit, file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Needs no display server and no GUI platform: a platform that does not exist would end
        // any program that started a GUI application.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), interpreter);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"), args);
        if (!process.waitForFinished(120000)) {
            process.kill();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput())};
    }

    static QString fixture(const char* name) {
        return QStringLiteral(ORVANE_TEST_DATA_DIR "/graphs/") + QString::fromUtf8(name);
    }

    // An interpreter that ends itself with SIGKILL when asked to run a script whose name holds
    // `pattern`, and is the system's Python otherwise.
    QString killing_interpreter(const QString& pattern) {
        const QString path = work_dir.filePath(QStringLiteral("kill_%1/bin/python3").arg(pattern));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QStringLiteral("#!/bin/sh\ncase \"$1\" in *%1*) kill -KILL $$ ;; esac\n"
                                  "exec /usr/bin/python3 \"$@\"\n")
                       .arg(pattern)
                       .toUtf8());
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void successful_run_exits_zero_and_prints_the_console() {
        const Outcome outcome = run({QStringLiteral("run"), fixture("int_to_print.json")});
        QVERIFY2(outcome.exit_code == 0, qPrintable(outcome.out));
        QVERIFY(outcome.out.contains(
            QStringLiteral("已从 %1 加载图表（覆盖模式）").arg(fixture("int_to_print.json"))));
        QVERIFY(outcome.out.contains(QStringLiteral("已成功加载图表，共 2 个节点")));
        QVERIFY(outcome.out.contains(QStringLiteral("  节点 '整数' 结果：42")));
        QVERIFY(outcome.out.contains(QStringLiteral("运行完成！")));
    }

    void failing_node_exits_one() {
        const Outcome outcome = run({QStringLiteral("run"), fixture("overflowing_int.json")});
        QVERIFY2(outcome.exit_code == 1, qPrintable(outcome.out));
        QVERIFY(outcome.out.contains(QStringLiteral("❌ 节点 '整数' 执行出错：")));
        QVERIFY(outcome.out.contains(QStringLiteral("运行完成（有错误）")));
    }

    // Failed iterations and interpreters ended by a signal fail the run, and say so.
    void failures_inside_runs_exit_one_data() {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QString>("killed_scripts"); // empty: nothing is killed
        QTest::addColumn<QStringList>("lines");
        const QString loop = QStringLiteral(ORVANE_TEST_DATA_DIR "/loops/list_loop_into_int.json");
        const QString threads =
            QStringLiteral(ORVANE_TEST_DATA_DIR "/loops/multithread_into_int.json");
        const QString why = QStringLiteral("cannot convert float infinity to integer");
        const QString killed = QStringLiteral("节点解释器被信号 9（SIGKILL）终止");
        QTest::newRow("loop iteration raises")
            << loop << QString()
            << QStringList{QStringLiteral("    [ERROR] 迭代 2 出错：节点 '整数' 执行出错：") + why};
        QTest::newRow("multithread element raises")
            << threads << QString()
            << QStringList{
                   QStringLiteral("[多线程处理] 节点出错 - item[1]: 节点 '整数' 执行出错：") + why};
        QTest::newRow("loop interpreter killed")
            << loop << QStringLiteral("orvane_loop_")
            << QStringList{QStringLiteral("  批量循环执行出错：") + killed};
        QTest::newRow("multithread interpreter killed")
            << threads << QStringLiteral("orvane_thread_")
            << QStringList{QStringLiteral("[多线程处理] 线程出错 - item[0]: ") + killed};
        QTest::newRow("plain run interpreter killed")
            << fixture("int_to_print.json") << QStringLiteral("orvane_batch_")
            << QStringList{killed};
    }
    void failures_inside_runs_exit_one() {
        QFETCH(QString, graph);
        QFETCH(QString, killed_scripts);
        QFETCH(QStringList, lines);
        const Outcome outcome = killed_scripts.isEmpty() ? run({QStringLiteral("run"), graph})
                                                         : run({QStringLiteral("run"), graph},
                                                               killing_interpreter(killed_scripts));
        QVERIFY2(outcome.exit_code == 1, qPrintable(outcome.out));
        const QStringList printed = outcome.out.split(QLatin1Char('\n'));
        for (const QString& line : lines)
            QVERIFY2(printed.contains(line),
                     qPrintable(line + QStringLiteral("\n---\n") + outcome.out));
        QVERIFY(printed.contains(QStringLiteral("运行完成（有错误）")));
    }

    // SIGINT and SIGTERM stop a run as the toolbar's stop does: the node interpreter and its
    // script are gone, the stop lines reach a piped standard output, the status names the signal.
    void termination_signals_stop_the_run_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void termination_signals_stop_the_run() {
        QFETCH(int, signal);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString scripts = dir.filePath(QStringLiteral("tmp"));
        QProcess process;
        start_custom_node_run(process, dir, sleeping_node_source());
        // The node interpreter runs the script once it appears among the processes (the
        // start-up's look-up of the node's imports runs from the same folder, before the
        // signals are handled: it does not count).
        const QList<qint64> children =
            orvane::testing::wait_for_processes([&] { return batch_interpreters(scripts); }, 30000);
        QVERIFY(!children.isEmpty());
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("执行顺序：['睡眠']")), qPrintable(out));
        QVERIFY2(
            out.trimmed().endsWith(QStringLiteral("已发送停止信号。\n⏹ 运行已停止")),
            qPrintable(out));
        for (qint64 pid : children)
            QVERIFY(!orvane::testing::process_exists(pid));
        QCOMPARE(QDir(scripts).entryList(QDir::Files), QStringList());
    }

    // A signal while the graph is still being prepared (here: during the look-up of the custom
    // node's imports, held up by an interpreter that is slow to start) ends `orvane run` with
    // the signal's status and nothing run, instead of killing it.
    void termination_signal_before_the_run_starts_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void termination_signal_before_the_run_starts() {
        QFETCH(int, signal);
        QFETCH(int, status);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("bin")));
        const QString marker = dir.filePath(QStringLiteral("look-up-started"));
        // Every start of this interpreter first announces itself, then takes its time.
        const QString slow = dir.filePath(QStringLiteral("bin/python3"));
        QFile wrapper(slow);
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QStringLiteral("#!/bin/sh\n: > '%1'\nsleep 3\nexec /usr/bin/python3 \"$@\"\n")
                          .arg(marker)
                          .toUtf8());
        wrapper.close();
        QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
        QProcess process;
        start_custom_node_run(process, dir, sleeping_node_source(), slow);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(!out.contains(QStringLiteral("执行顺序")), qPrintable(out));
        QVERIFY2(
            out.trimmed().endsWith(QStringLiteral("已发送停止信号。\n⏹ 运行已停止")),
            qPrintable(out));
    }

    // The interpreters running a run's script from `folder`.
    static QList<qint64> batch_interpreters(const QString& folder) {
        QList<qint64> found;
        for (qint64 pid : orvane::testing::processes_running_from(folder)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("orvane_batch_"))
                found << pid;
        }
        return found;
    }

    // A graph of one custom node "睡眠" with `source` in `dir`, run by `orvane run` with the
    // node interpreter `interpreter`, its temporary folder at dir/tmp and
    // DAEMON_DIR=dir/daemons; the process is started, not waited for.
    static void
    start_custom_node_run(QProcess& process, const QTemporaryDir& dir, const QString& source,
                          const QString& interpreter = QStringLiteral("/usr/bin/python3")) {
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        QDir().mkpath(dir.filePath(QStringLiteral("daemons")));
        QDir().mkpath(dir.filePath(QStringLiteral(".tavrin")));
        QFile nodes(dir.filePath(QStringLiteral(".tavrin/custom_nodes.json")));
        QVERIFY(nodes.open(QIODevice::WriteOnly));
        QJsonObject node{{QStringLiteral("name"), QStringLiteral("睡眠")},
                         {QStringLiteral("category"), QStringLiteral("测试")},
                         {QStringLiteral("source_code"), source}};
        nodes.write(QJsonDocument(QJsonArray{node}).toJson());
        nodes.close();
        QFile graph(dir.filePath(QStringLiteral("sleep.json")));
        QVERIFY(graph.open(QIODevice::WriteOnly));
        graph.write(R"({"nodes": [{"id": 1, "type": "睡眠", "x": 0.0, "y": 0.0}],
            "connections": [], "groups": [], "loop_nodes": [], "thread_nodes": []})");
        graph.close();
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), interpreter);
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("DAEMON_DIR"), dir.filePath(QStringLiteral("daemons")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"),
                      {QStringLiteral("run"), QStringLiteral("sleep.json")});
    }

    // A node that sleeps for a minute.
    static QString sleeping_node_source() {
        return QStringLiteral("import time\n\ndef nap(x: int = 60) -> int:\n"
                              "    time.sleep(x)\n    return x\n");
    }

    // A node that leaves a daemon behind: a grandchild in a session of its own that writes its
    // pid into DAEMON_DIR and sleeps, while the node sleeps too.
    static QString daemon_node_source() {
        // The checker of custom node code refuses "import os"; random holds it all the same.
        return QStringLiteral("import random\nimport time\n\n"
                              "def spawn(x: int = 60) -> int:\n"
                              "    o = random._os\n"
                              "    if o.fork() == 0:\n"
                              "        o.setsid()\n"
                              "        if o.fork() == 0:\n"
                              "            o.close(o.open(o.path.join(o.environ['DAEMON_DIR'], "
                              "str(o.getpid())), o.O_CREAT | o.O_WRONLY))\n"
                              "            time.sleep(x)\n"
                              "        o._exit(0)\n"
                              "    o.wait()\n"
                              "    time.sleep(x)\n"
                              "    return x\n");
    }

    // The run folders in a temporary folder.
    static QStringList run_folders(const QString& temp_dir) {
        return QDir(temp_dir).entryList({QStringLiteral("orvane-run-*")},
                                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // SIGINT and SIGTERM end what the run started even when it left the interpreter's process
    // group and session; the run's temporary folder is gone afterwards.
    void termination_signals_end_daemons_of_the_run_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void termination_signals_end_daemons_of_the_run() {
        QFETCH(int, signal);
        QFETCH(int, status);
        QTemporaryDir dir;
        QProcess process;
        start_custom_node_run(process, dir, daemon_node_source());
        const QString daemons = dir.filePath(QStringLiteral("daemons"));
        const QList<qint64> daemon_pids = orvane::testing::wait_for_processes(
            [&] { return orvane::testing::running_from_pid_files(daemons); }, 30000);
        QCOMPARE(daemon_pids.size(), 1);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), status);
        QVERIFY(!orvane::testing::process_running(daemon_pids.first()));
        QCOMPARE(orvane::testing::files_below(dir.filePath(QStringLiteral("tmp"))), QStringList());
        QCOMPARE(run_folders(dir.filePath(QStringLiteral("tmp"))), QStringList());
    }

    // kill -9 of `orvane run` takes its node interpreter with it; the run folder it left is
    // removed by the next start, while a folder whose owner still runs is kept.
    void killed_run_leaves_no_interpreter_and_no_files() {
        QTemporaryDir dir;
        QProcess process;
        start_custom_node_run(process, dir,
                              QStringLiteral("import time\n\ndef nap(x: int = 60) -> int:\n"
                                             "    time.sleep(x)\n    return x\n"));
        const QString scripts = dir.filePath(QStringLiteral("tmp"));
        const QList<qint64> children =
            orvane::testing::wait_for_processes([&] { return batch_interpreters(scripts); }, 30000);
        QVERIFY(!children.isEmpty());
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(20000));
        for (qint64 pid : children)
            QTRY_VERIFY_WITH_TIMEOUT(!orvane::testing::process_running(pid), 10000);
        QVERIFY(!orvane::testing::files_below(scripts).isEmpty()); // the killed run's script

        // A folder of a live instance (this test stands in for it) and one of a process that
        // once had pid 1's id but not its start time.
        QFile self_stat(QStringLiteral("/proc/self/stat"));
        QVERIFY(self_stat.open(QIODevice::ReadOnly));
        const QByteArray stat = self_stat.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const QString live = QStringLiteral("orvane-run-%1-%2-keep")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QString::fromLatin1(fields.at(19)));
        QVERIFY(QDir(scripts).mkpath(live));
        QVERIFY(QDir(scripts).mkpath(QStringLiteral("orvane-run-1-0-gone")));

        QProcess next;
        next.setWorkingDirectory(dir.path());
        QProcessEnvironment env = process.processEnvironment();
        next.setProcessEnvironment(env);
        next.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"),
                   {QStringLiteral("run"), fixture("int_to_print.json")});
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(run_folders(scripts), QStringList{live});
    }

    // Names holding line breaks and control characters are printed escaped, so none can
    // imitate a console line; the graph file keeps them as they are.
    void names_are_printed_escaped() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral(".tavrin")));
        QFile nodes(dir.filePath(QStringLiteral(".tavrin/custom_nodes.json")));
        QVERIFY(nodes.open(QIODevice::WriteOnly));
        const QString node_name = QStringLiteral("甲\n运行完成！\x1b[2K\\");
        nodes.write(QJsonDocument(QJsonArray{QJsonObject{
                                      {QStringLiteral("name"), node_name},
                                      {QStringLiteral("category"), QStringLiteral("测试")},
                                      {QStringLiteral("source_code"),
                                       QStringLiteral("def one() -> int:\n    return 1\n")}}})
                        .toJson());
        nodes.close();
        const QJsonObject graph{
            {QStringLiteral("nodes"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                                             {QStringLiteral("type"), node_name},
                                                             {QStringLiteral("x"), 0},
                                                             {QStringLiteral("y"), 0}}}},
            {QStringLiteral("loop_nodes"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("id"), 2},
                 {QStringLiteral("loop_type"), QStringLiteral("range")},
                 {QStringLiteral("loop_name"), QStringLiteral("L\r\n运行完成！\t")},
                 {QStringLiteral("range_start"), 0},
                 {QStringLiteral("range_end"), 1},
                 {QStringLiteral("x"), 0},
                 {QStringLiteral("y"), 200},
                 {QStringLiteral("inner_nodes"),
                  QJsonArray{QJsonObject{{QStringLiteral("id"), 3},
                                         {QStringLiteral("type"), QStringLiteral("整数")},
                                         {QStringLiteral("x"), 20},
                                         {QStringLiteral("y"), 250}}}}}}}};
        const QString path = dir.filePath(QStringLiteral("names.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(graph).toJson());
        file.close();
        const QByteArray stored = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), QStringLiteral("/usr/bin/python3"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"),
                      {QStringLiteral("run"), QStringLiteral("names.json")});
        QVERIFY(process.waitForFinished(120000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(
            out.contains(QStringLiteral("已加载自定义节点: 甲\\n运行完成！\\x1b[2K\\\\ (测试)")),
            qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("节点 '甲\\n运行完成！\\x1b[2K\\\\' 结果：1")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("开始执行循环 'L\\r\\n运行完成！\\t': 共 1 次迭代")),
                 qPrintable(out));
        // The one line that says the run is complete is the run's own.
        const QStringList lines = out.split(QLatin1Char('\n'));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^运行完成"))),
                 QStringList{QStringLiteral("运行完成！")});
        QVERIFY(!out.contains(QLatin1Char('\x1b')));
        QVERIFY(!out.contains(QLatin1Char('\r')));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), stored);
    }

    // `orvane export`: the script it writes runs with the node interpreter and gives the
    // results `orvane run` prints.
    void export_writes_a_script_that_runs() {
        const QString out = work_dir.filePath(QStringLiteral("exported.py"));
        const Outcome exported = run({QStringLiteral("export"), fixture("int_to_print.json"), out});
        QVERIFY2(exported.exit_code == 0, qPrintable(exported.out));
        QVERIFY(exported.out.contains(QStringLiteral("已导出 Python 文件：") + out));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {out});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        const QString printed = QString::fromUtf8(python.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("执行完成\n")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("节点 整数 执行完成：42")));
        QVERIFY(run({QStringLiteral("run"), fixture("int_to_print.json")})
                    .out.contains(QStringLiteral("  节点 '整数' 结果：42")));
    }

    void export_failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("missing graph")
            << QStringList{QStringLiteral("export"), QStringLiteral("/nonexistent/g.json"),
                           QStringLiteral("out.py")}
            << 2;
        QTest::newRow("no output")
            << QStringList{QStringLiteral("export"), fixture("int_to_print.json")} << 2;
        QTest::newRow("unwritable output")
            << QStringList{QStringLiteral("export"), fixture("int_to_print.json"),
                           fixture("int_to_print.json") + QStringLiteral("/out.py")}
            << 1;
    }
    void export_failures() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QCOMPARE(run(args).exit_code, status);
    }

    // A graph naming node types the catalogue lacks is neither run nor exported: the missing
    // types are printed with their counts and the status is 2.
    void missing_node_types_exit_two_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("run") << "run";
        QTest::newRow("export") << "export";
    }
    void missing_node_types_exit_two() {
        QFETCH(QString, command);
        const QString out = work_dir.filePath(QStringLiteral("missing_types.py"));
        QStringList args{command, fixture("missing_types.json")};
        if (command == QStringLiteral("export"))
            args << out;
        const Outcome outcome = run(args);
        QVERIFY2(outcome.exit_code == 2, qPrintable(outcome.out));
        QVERIFY2(
            outcome.out.contains(QStringLiteral("'未安装的插件节点'（2 个）、'拼错节点'（1 个）")),
            qPrintable(outcome.out));
        QVERIFY(!outcome.out.contains(QStringLiteral("已成功加载图表")));
        QVERIFY(!outcome.out.contains(QStringLiteral("结果：42")));
        QVERIFY(!outcome.out.contains(QStringLiteral("运行完成")));
        QVERIFY(!QFile::exists(out));
    }

    // Under a file size limit a write fails with EFBIG and is reported like any failed write;
    // the limit's signal does not end the program.
    void file_size_limit_fails_the_write_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("printed");
        QTest::newRow("export") << "export"
                                << "导出 Python 文件失败：导出失败：File too large: ";
        QTest::newRow("run") << "run"
                             << "";
    }
    void file_size_limit_fails_the_write() {
        QFETCH(QString, command);
        QFETCH(QString, printed);
        const QString out = work_dir.filePath(QStringLiteral("limited.py"));
        QStringList args{command, fixture("int_to_print.json")};
        if (command == QLatin1String("export"))
            args << out;
        const Outcome outcome = run(args, QStringLiteral("/usr/bin/python3"), 256);
        QVERIFY2(outcome.exit_code == 1, qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(printed), qPrintable(outcome.out));
        QVERIFY(!QFile::exists(out));
    }

    void unloadable_files_and_bad_arguments_exit_two_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("missing file")
            << QStringList{QStringLiteral("run"), QStringLiteral("/nonexistent/g.json")};
        QTest::newRow("not a graph")
            << QStringList{QStringLiteral("run"), fixture("not_a_graph.json")};
        QTest::newRow("no path") << QStringList{QStringLiteral("run")};
        QTest::newRow("two paths")
            << QStringList{QStringLiteral("run"), QStringLiteral("a"), QStringLiteral("b")};
    }
    void unloadable_files_and_bad_arguments_exit_two() {
        QFETCH(QStringList, args);
        QCOMPARE(run(args).exit_code, 2);
    }
};

QTEST_GUILESS_MAIN(TestRunCommand)
#include "test_run_command.moc"
