#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// `orvane run PATH.json`: a saved graph run without a window, with its exit status.
class TestRunCommand : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    struct Outcome {
        int exit_code = -1;
        QString out;
    };

    // `interpreter`: the node interpreter; the system's Python stands in for python_embedded.
    Outcome run(const QStringList& args,
                const QString& interpreter = QStringLiteral("/usr/bin/python3")) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY")); // needs no display server
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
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
