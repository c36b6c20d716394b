#include "test_support.h"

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

    Outcome run(const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY")); // needs no display server
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The node interpreter: the system's Python stands in for python_embedded.
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), QStringLiteral("/usr/bin/python3"));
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

private Q_SLOTS:
    void successful_run_exits_zero_and_prints_the_console() {
        const Outcome outcome = run({QStringLiteral("run"), fixture("int_to_print.json")});
        QVERIFY2(outcome.exit_code == 0, qPrintable(outcome.out));
        QVERIFY(outcome.out.contains(QStringLiteral("已从 %1 加载图表（覆盖模式）")
                                         .arg(fixture("int_to_print.json"))));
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

    void unloadable_files_and_bad_arguments_exit_two_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("missing file") << QStringList{QStringLiteral("run"),
                                                     QStringLiteral("/nonexistent/g.json")};
        QTest::newRow("not a graph") << QStringList{QStringLiteral("run"),
                                                    fixture("not_a_graph.json")};
        QTest::newRow("no path") << QStringList{QStringLiteral("run")};
        QTest::newRow("two paths") << QStringList{QStringLiteral("run"), QStringLiteral("a"),
                                                  QStringLiteral("b")};
    }
    void unloadable_files_and_bad_arguments_exit_two() {
        QFETCH(QStringList, args);
        QCOMPARE(run(args).exit_code, 2);
    }
};

QTEST_GUILESS_MAIN(TestRunCommand)
#include "test_run_command.moc"
