#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/resource.h>

// The real executable: command line, start-up banner and the exit sequence after a signal.
class TestApplication : public QObject {
    Q_OBJECT

    static QString binary() { return QStringLiteral(ORVANE_BINARY_DIR "/orvane"); }

    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Starts the editor offscreen in `folder` and waits for its first output (the banner).
    // `file_size_limit`: its `ulimit -f` in bytes, with SIGXFSZ as a shell leaves it (ending the
    // process unless the program ignores it).
    static void start_editor(QProcess& process, const QString& folder,
                             const QStringList& args = {},
                             rlim_t file_size_limit = RLIM_INFINITY) {
        process.setWorkingDirectory(folder);
        if (file_size_limit != RLIM_INFINITY)
            process.setChildProcessModifier([file_size_limit] {
                ::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{file_size_limit, file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(binary(), args);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            process.bytesAvailable() > 0 || process.state() != QProcess::Running, 10000);
    }

private Q_SLOTS:
    void help_and_version_need_no_display() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString& arg : {QStringLiteral("--version"), QStringLiteral("--help")}) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(binary(), {arg});
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitCode(), 0);
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            if (arg == QLatin1String("--version"))
                QCOMPARE(out, QStringLiteral("1.0.0\n"));
            else
                QVERIFY(out.contains(QStringLiteral("orvane")));
        }
    }

    // A graph opened from the command line whose group entries all name the same two nodes: each
    // node ends in the last group listing it and no group is made only to be disbanded (every
    // such group used to leave its name field behind as a window of its own, which broke the
    // X11 connection at start-up). The window stays up until it is told to close.
    void graph_with_repeated_group_entries_opens_at_start_up_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("30 entries") << 30;
        QTest::newRow("300 entries") << 300;
    }
    void graph_with_repeated_group_entries_opens_at_start_up() {
        QFETCH(int, entries);
        QTemporaryDir dir;
        nlohmann::ordered_json groups = nlohmann::ordered_json::array();
        for (int i = 0; i < entries; ++i)
            groups.push_back({{"name", "组 " + std::to_string(i)}, {"node_ids", {1, 2}}});
        const nlohmann::ordered_json graph = {
            {"nodes",
             {{{"id", 1}, {"type", "整数"}, {"x", 0.0}, {"y", 0.0}},
              {{"id", 2}, {"type", "打印节点"}, {"x", 300.0}, {"y", 0.0}}}},
            {"connections",
             {{{"from_node", 1}, {"from_port", "output"}, {"to_node", 2}, {"to_port", "data"}}}},
            {"groups", groups}};
        const QString path = dir.filePath(QStringLiteral("groups.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(graph.dump()));
        }
        QProcess process;
        start_editor(process, dir.path(), {path});
        const QString log = dir.filePath(QStringLiteral("output_logs/output_log.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(read(log).contains(QStringLiteral("加载图表")) ||
                                     process.state() != QProcess::Running,
                                 15000);
        QTest::qWait(500);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString console = read(log);
        QVERIFY2(console.contains(QStringLiteral("已成功加载图表，共 2 个节点，1 个组")),
                 qPrintable(console));
        QVERIFY(console.contains(QStringLiteral("（%1 个组因此没有成员，未创建）").arg(entries - 1)));
        QVERIFY(!console.contains(QStringLiteral("已解散")));
    }

    void sigterm_runs_the_exit_sequence_and_keeps_settings() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral(".tavrin")));
        {
            QFile file(dir.filePath(QStringLiteral(".tavrin/settings.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                R"({"mine": {"kept": true}, "window": {"width": 900, "x": 100, "y": null}})");
        }
        QProcess process;
        start_editor(process, dir.path());
        QTest::qWait(1500); // the window is up by now
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString rule(50, QLatin1Char('='));
        QVERIFY2(out.startsWith(QStringLiteral("已加载设置文件: ")), qPrintable(out));
        QVERIFY(out.contains(rule + QStringLiteral("\n启动Orvane v1.0.0\n") + rule +
                             QStringLiteral("\n")));
        QVERIFY(out.contains(QStringLiteral("正在加载自定义节点...\n")));
        QVERIFY(out.contains(QStringLiteral("正在清理应用程序...\n正在保存自定义节点...\n"
                                            "已保存 0 个自定义节点到: ")));
        QVERIFY(out.contains(QStringLiteral("\n正在保存设置...\n已保存设置到: ")));
        QVERIFY(out.endsWith(QStringLiteral("应用程序清理完成\n") + rule + QStringLiteral("\n")));

        const auto saved = nlohmann::ordered_json::parse(
            read(dir.filePath(QStringLiteral(".tavrin/settings.json"))).toStdString());
        QVERIFY(saved["mine"]["kept"].get<bool>());
        QCOMPARE(saved["window"]["width"].get<int>(), 900);
        QVERIFY(saved["window"]["y"].is_number()); // geometry written at exit
        QCOMPARE(saved["window"]["maximized"].get<bool>(), false);
        QCOMPARE(saved.begin().key(), std::string("window"));
    }

    // A save that fails at exit makes the exit status 1. Under a file size limit the save fails
    // with EFBIG like on a full disk, instead of the limit's signal ending the editor.
    void failed_exit_save_fails_the_exit_data() {
        QTest::addColumn<bool>("settings_is_folder");
        QTest::addColumn<int>("file_size_limit"); // bytes; 0: none
        QTest::addColumn<QString>("printed");
        QTest::newRow("settings file is a folder") << true << 0 << "保存设置失败: ";
        QTest::newRow("file size limit") << false << 512 << "保存设置失败: File too large: ";
    }
    void failed_exit_save_fails_the_exit() {
        QFETCH(bool, settings_is_folder);
        QFETCH(int, file_size_limit);
        QFETCH(QString, printed);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral(".tavrin")));
        if (settings_is_folder)
            QDir().mkpath(dir.filePath(QStringLiteral(".tavrin/settings.json/occupied")));
        QProcess process;
        start_editor(process, dir.path(), {},
                     file_size_limit > 0 ? rlim_t(file_size_limit) : RLIM_INFINITY);
        QTest::qWait(1500); // the window is up by now
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 1, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("正在保存设置...\n") + printed), qPrintable(out));
        QVERIFY(out.endsWith(QStringLiteral("应用程序清理完成\n") + QString(50, QLatin1Char('=')) +
                             QStringLiteral("\n")));
        if (!settings_is_folder)
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".tavrin/settings.json"))));
    }

    void sigterm_during_the_recovery_question_ends_the_program() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral(".tavrin")));
        const QString recovery = dir.filePath(QStringLiteral(".tavrin/recovery.json"));
        const QByteArray graph =
            R"({"nodes": [{"id": 1, "type": "整数", "x": 0.0, "y": 0.0}], "connections": [],)"
            R"( "groups": [], "loop_nodes": [], "thread_nodes": []})";
        {
            QFile file(recovery);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(graph);
        }
        QProcess process;
        start_editor(process, dir.path());
        QTest::qWait(1500); // the question is open by now
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("应用程序清理完成")), qPrintable(out));
        // Unanswered: the file stays for the next start, under its own name.
        QCOMPARE(read(recovery).toUtf8(), graph);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".tavrin/recovery.discarded.json"))));
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "test_application.moc"
