/*
 * Drives the setup sub-command of the real binary in a child process and checks its output line by
 * line. run starts each call without the display variables or an inherited
 * ORVANE_SETUP_TARGET_DIR, and collects exit status, standard output and standard error.
 * info_entries extracts the key-value lines of the info report. The install test runs info,
 * install, info and uninstall twice against one temporary target, so each step depends on the
 * state the previous one left.
 */
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// `orvane setup install|uninstall|info`: the node interpreter made, described and removed from
// the command line, with the system's Python 3 as the base of the environment.
class TestSetupCommand : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    struct Outcome {
        int exit_code = -1;
        QString out;
        QString err;
    };

    // Default timeout of 60 seconds. A timeout kills the child and returns the default Outcome
    // with exit code -1, and an abnormal exit also gives -1.
    Outcome run(const QStringList& args, int timeout_ms = 60000) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY")); // needs no display server
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Every install, info and uninstall call here passes --target-dir, and this keeps a value
        // from the calling environment out of the child.
        env.remove(QStringLiteral("ORVANE_SETUP_TARGET_DIR"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"),
                      QStringList{QStringLiteral("setup")} + args);
        if (!process.waitForFinished(timeout_ms)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Returns the lines between the first and last rule of 40 dashes, but only if the line just
    // above the first rule is the exact info heading; otherwise it returns an empty list. For
    // lines [heading, rule, a, b, rule], first is 1 and last is 4, so mid(2, 2) yields [a, b]. A
    // rule on the very first line also fails, since value(-1) gives an empty string.
    static QStringList info_entries(const QString& out) {
        const QString rule(40, QLatin1Char('-'));
        const QStringList lines = out.split(QLatin1Char('\n'));
        const qsizetype first = lines.indexOf(rule);
        const qsizetype last = lines.lastIndexOf(rule);
        if (first < 0 || last <= first ||
            lines.value(first - 1) != QStringLiteral("嵌入式 Python 环境信息:"))
            return {};
        return lines.mid(first + 1, last - first - 1);
    }

private Q_SLOTS:
    void install_info_and_uninstall() {
        const QString target = work_dir.filePath(QStringLiteral("tools"));
        const QString folder = QDir(target).filePath(QStringLiteral("python_embedded"));
        const QString python = QDir(folder).filePath(QStringLiteral("bin/python3"));

        // Before installing, info reports five entries, with is_installed False and the default
        // version.
        Outcome info = run({QStringLiteral("info"), QStringLiteral("--target-dir"), target});
        QCOMPARE(info.exit_code, 0);
        QCOMPARE(info_entries(info.out), (QStringList{QStringLiteral("target_dir: ") + target,
                                                      QStringLiteral("embedded_dir: ") + folder,
                                                      QStringLiteral("python_exe: ") + python,
                                                      QStringLiteral("is_installed: False"),
                                                      QStringLiteral("version: 3.10")}));

        // Install gets ten minutes. Its progress lines are checked with their exact padding and
        // newlines.
        const Outcome install =
            run({QStringLiteral("install"), QStringLiteral("--target-dir"), target}, 600000);
        QVERIFY2(install.exit_code == 0, qPrintable(install.out + install.err));
        QVERIFY(install.out.contains(QStringLiteral("[  0%] 开始安装嵌入式 Python...\n")));
        QVERIFY(install.out.contains(QStringLiteral("[ 95%] 验证通过\n")));
        QVERIFY(install.out.contains(QStringLiteral("[100%] 安装完成！\n")));
        QVERIFY(install.out.contains(QStringLiteral("嵌入式 Python 已安装到: ") + folder));

        // The installed interpreter must run pip, which shows the environment works and is not
        // just present on disk.
        QProcess pip;
        pip.start(python,
                  {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("--version")});
        QVERIFY(pip.waitForFinished(60000));
        QCOMPARE(pip.exitCode(), 0);
        QVERIFY(pip.readAllStandardOutput().startsWith("pip "));

        // --version belongs to the sub-command here, not to the editor.
        info = run({QStringLiteral("info"), QStringLiteral("--version"), QStringLiteral("3.11"),
                    QStringLiteral("--target-dir"), target});
        QCOMPARE(info.exit_code, 0);
        const QStringList entries = info_entries(info.out);
        // The version line echoes the --version given to info, 3.11, even though install used the
        // default. Two more entries appear once installed, for seven in all.
        QCOMPARE(entries.mid(3, 2), (QStringList{QStringLiteral("is_installed: True"),
                                                 QStringLiteral("version: 3.11")}));
        QCOMPARE(entries.size(), 7);
        QVERIFY(entries.at(5).startsWith(QStringLiteral("python_version: Python 3.")));
        QVERIFY(entries.at(6).startsWith(QStringLiteral("installed_packages: ")));
        // mid(20) skips the 20 characters of "installed_packages: ". toInt gives 0 for non-digits,
        // so this needs a numeric count of at least one.
        QVERIFY(entries.at(6).mid(20).toInt() >= 1);

        const Outcome removed =
            run({QStringLiteral("uninstall"), QStringLiteral("--target-dir"), target});
        QCOMPARE(removed.exit_code, 0);
        QVERIFY(removed.out.contains(QStringLiteral("已删除: ") + folder));
        QVERIFY(!QFileInfo::exists(folder));
        // A second uninstall on the removed folder still succeeds and reports that nothing is
        // installed.
        const Outcome again =
            run({QStringLiteral("uninstall"), QStringLiteral("--target-dir"), target});
        QCOMPARE(again.exit_code, 0);
        QVERIFY(again.out.contains(QStringLiteral("嵌入式 Python 未安装")));
    }

    void help_lists_examples() {
        const Outcome help = run({QStringLiteral("--help")});
        QCOMPARE(help.exit_code, 0);
        // Each fragment includes its newlines and indentation, so the example block must keep its
        // exact layout.
        for (const char* part :
             {"嵌入式 Python 环境管理工具", "要执行的命令", "Python 版本（默认: 3.10）",
              "安装目标目录（默认: 项目根目录）",
              "示例:\n  # 安装嵌入式 Python\n  orvane setup install\n",
              "  # 安装特定版本\n  orvane setup install --version 3.11\n",
              "  # 指定安装目录\n  orvane setup install --target-dir D:/tools\n",
              "  # 查看安装信息\n  orvane setup info\n", "  # 卸载\n  orvane setup uninstall\n"})
            QVERIFY2(help.out.contains(QString::fromUtf8(part)), part);
    }

    void wrong_arguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << QStringLiteral("缺少要执行的命令");
        QTest::newRow("unknown command")
            << QStringList{QStringLiteral("upgrade")} << QStringLiteral("无效的命令: 'upgrade'");
        QTest::newRow("unknown version")
            << QStringList{QStringLiteral("install"), QStringLiteral("--version"),
                           QStringLiteral("3.9")}
            << QStringLiteral("无效的版本: '3.9'（可选: 3.10, 3.11, 3.12）");
        QTest::newRow("two commands")
            << QStringList{QStringLiteral("info"), QStringLiteral("install")}
            << QStringLiteral("多余的参数: install");
        // For option errors only the option name is required in the message.
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("info"), QStringLiteral("--force")}
            << QStringLiteral("force");
        QTest::newRow("version without value")
            << QStringList{QStringLiteral("info"), QStringLiteral("--version")}
            << QStringLiteral("version");
    }

    // Every bad command line exits with status 2. Standard error must start with the usage line
    // and contain both the error prefix and the row's message.
    void wrong_arguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Outcome outcome = run(args);
        QCOMPARE(outcome.exit_code, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("orvane setup: 错误: ")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QVERIFY(outcome.err.startsWith(QStringLiteral("用法: orvane setup ")));
    }
};

QTEST_GUILESS_MAIN(TestSetupCommand)
#include "test_setup_command.moc"
