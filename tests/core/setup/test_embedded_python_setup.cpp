#include "loopback_http_server.h"
#include "core/setup/embedded_python_setup.h"
#include "core/setup/zip_extract.h"
#include "test_support.h"
#include "utils/printing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

using namespace orvane;

namespace {

// Stands in for the embeddable package's python.exe: answers the version queries and runs the
// bootstrap script with the shell, so a served get-pip.py decides whether pip gets installed.
const QByteArray STAND_IN_PYTHON = R"sh(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
case "$1" in
  --version) echo "Python 3.10.11" ;;
  -m) if [ -f "$here/Lib/site-packages/pip/__init__.py" ]; then
        echo "pip 24.0 from $here/Lib/site-packages/pip (python 3.10)"
      else
        echo "No module named pip" >&2; exit 1
      fi ;;
  *) exec /bin/sh "$1" ;;
esac
)sh";
// Runs in the interpreter's folder.
const QByteArray GOOD_GET_PIP =
    "mkdir -p Lib/site-packages/pip && : > Lib/site-packages/pip/__init__.py\n";
// Its stderr text is what the failure row expects after "pip 安装失败: ".
const QByteArray BAD_GET_PIP = "echo 'ERROR: no matching distribution for pip' >&2; exit 1\n";

// The path the setup must request for version 3.10 under the download host. The 404 row moves the
// host, so this path is then not found.
const QString PACKAGE_PATH = QStringLiteral("/ftp/python/3.10.11/python-3.10.11-embed-amd64.zip");
// Large enough for several blocks and a megabyte count above zero.
constexpr int PADDING_SIZE = 2 * 1024 * 1024 + 300 * 1024;

struct Member {
    QString name;
    QByteArray data;
    bool executable = false;
};

// Builds the archive as "made.zip" in folder, truncating any earlier one, and returns its bytes,
// or an empty array if opening or closing fails. Entries are stored uncompressed.
QByteArray make_zip(const QString& folder, const QList<Member>& members) {
    const QString path = QDir(folder).filePath(QStringLiteral("made.zip"));
    QFile::remove(path);
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return {};
    for (const Member& member : members) {
        // libzip is told not to free the buffer, and it reads the bytes at zip_close, so the
        // caller's members must stay alive until then.
        zip_source_t* source =
            zip_source_buffer(archive, member.data.constData(), size_t(member.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, member.name.toUtf8().constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (member.executable)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0100755u) << 16);
    }
    if (zip_close(archive) != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Trimming drops the trailing newline, so expected lines can be compared whole.
class LineSink : public PrintSink {
public:
    QStringList lines;
    void write(const QString& text, const QString&) override { lines << text.trimmed(); }
};

struct Run {
    bool result = false;
    QList<QPair<QString, int>> reports;
    QStringList printed;

    // Leaves out the "下载中" download reports, whose number varies from run to run, so the fixed
    // stage percents can be compared as a list.
    QList<int> percents() const {
        QList<int> values;
        for (const auto& report : reports)
            if (!report.first.startsWith(QStringLiteral("下载中")))
                values << report.second;
        return values;
    }
    QList<QPair<QString, int>> download_reports() const {
        QList<QPair<QString, int>> values;
        for (const auto& report : reports)
            if (report.first.startsWith(QStringLiteral("下载中")))
                values << report;
        return values;
    }
    bool printed_line(const QString& line) const { return printed.contains(line); }
};

} // namespace

// The embeddable-package set-up against a loopback server: download, unpacking, the "._pth"
// rules, the pip bootstrap, the checks and their failures.
class TestEmbeddedPythonSetup : public QObject {
    Q_OBJECT
    testing::LoopbackHttpServer server;
    QTemporaryDir work;
    int runs = 0;

    QString new_target() {
        // Each call gives a fresh folder, target1, target2 and so on, so no run sees files left by
        // an earlier one.
        const QString folder = work.filePath(QStringLiteral("target%1").arg(++runs));
        QDir().mkpath(folder);
        return folder;
    }

    // Serves a package holding the stand-in interpreter, the padding and the given extras.
    void serve_package(const QList<Member>& extras, bool announce_size = true) {
        QList<Member> members{{QStringLiteral("python.exe"), STAND_IN_PYTHON, true},
                              {QStringLiteral("python310.zip"), QByteArray(PADDING_SIZE, 'p')}};
        members << extras;
        const QByteArray package = make_zip(work.path(), members);
        QVERIFY(!package.isEmpty());
        server.serve(PACKAGE_PATH, package, announce_size);
    }

    // The print sink is process-wide. It is set for this run only and cleared before the lines are
    // copied out. An empty host means the loopback server itself.
    Run install(const QString& target, const QString& version = QStringLiteral("3.10"),
                const QString& host = QString()) {
        Run run;
        LineSink sink;
        set_print_sink(&sink);
        EmbeddedPythonSetup::Options options;
        options.target_dir = target;
        options.version = version;
        options.method = SetupMethod::EmbeddablePackage;
        options.python_download_host = host.isEmpty() ? server.url() : host;
        // The trailing slash makes the bootstrap come from /get-pip.py on the same server.
        options.pip_bootstrap_host = server.url() + QLatin1Char('/');
        options.progress_callback = [&run](const QString& message, int percent) {
            run.reports.append({message, percent});
        };
        EmbeddedPythonSetup setup(options);
        run.result = setup.install();
        set_print_sink(nullptr);
        run.printed = sink.lines;
        return run;
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        QVERIFY(work.isValid());
        // The good bootstrap is the default. The failure rows swap in the bad one and put this one
        // back.
        server.serve(QStringLiteral("/get-pip.py"), GOOD_GET_PIP);
    }

    void site_support_and_install_data() {
        QTest::addColumn<bool>("with_pth");
        QTest::addColumn<QByteArray>("pth");
        QTest::addColumn<QByteArray>("expected_pth");
        QTest::addColumn<QString>("site_report");

        // The first lines of the package's ._pth file, each ending in a newline.
        const QByteArray base = "python310.zip\n.\n";
        QTest::newRow("commented import is enabled")
            << true << base + "\n# Uncomment to run site.main() automatically\n#import site\n"
            << base + "\n# Uncomment to run site.main() automatically\nimport site\n"
            << QStringLiteral("已启用 site 支持");
        // An import that is already active stays byte for byte the same, including its CRLF
        // ending.
        QTest::newRow("enabled import is left alone") << true << base + "import site\r\n"
                                                      << base + "import site\r\n"
                                                      << QStringLiteral("site 支持已启用");
        // Since base already ends in a newline, adding the import on its own line leaves a blank
        // line before it.
        QTest::newRow("missing import is added on its own line")
            << true << base << base + "\nimport site\n"
            << QStringLiteral("已添加 site 支持");
        QTest::newRow("no pth file still installs pip")
            << false << QByteArray() << QByteArray() << QString();
    }

    void site_support_and_install() {
        QFETCH(bool, with_pth);
        QFETCH(QByteArray, pth);
        QFETCH(QByteArray, expected_pth);
        QFETCH(QString, site_report);
        QList<Member> extras;
        if (with_pth)
            extras << Member{QStringLiteral("python310._pth"), pth};
        serve_package(extras);
        const QString target = new_target();
        const Run run = install(target);
        QVERIFY2(run.result, qPrintable(run.printed.join(QLatin1Char('\n'))));

        const QDir folder(QDir(target).filePath(QStringLiteral("python_embedded")));
        // 60 is the site-support step. It is reported only when a ._pth file exists.
        QList<int> expected_percents{0, 5, 10, 40, 50, 55};
        if (with_pth) {
            expected_percents << 60;
            QCOMPARE(read(folder.filePath(QStringLiteral("python310._pth"))), expected_pth);
            QVERIFY(run.reports.contains(qMakePair(site_report, 60)));
        } else {
            QVERIFY(
                run.printed_line(QStringLiteral("警告: 未找到 ._pth 文件，pip 可能无法正常工作")));
        }
        expected_percents << 65 << 75 << 85 << 90 << 95 << 100;
        QCOMPARE(run.percents(), expected_percents);
        QCOMPARE(run.reports.first().first, QStringLiteral("开始安装嵌入式 Python..."));
        QCOMPARE(run.reports.last(), qMakePair(QStringLiteral("安装完成！"), 100));

        // Unpacked, bootstrap script and package gone, both checks printed.
        QCOMPARE(read(folder.filePath(QStringLiteral("python310.zip"))).size(), PADDING_SIZE);
        QVERIFY(!folder.exists(QStringLiteral("python_embedded.zip")));
        QVERIFY(!folder.exists(QStringLiteral("get-pip.py")));
        QVERIFY(folder.exists(QStringLiteral("Lib/site-packages/pip/__init__.py")));
        QVERIFY(run.printed_line(QStringLiteral("Python 版本: Python 3.10.11")));
        QVERIFY(run.printed_line(QStringLiteral("嵌入式 Python 已安装到: ") + folder.path()));
        QVERIFY(run.printed_line(QStringLiteral("1. 设置环境变量: TAVRIN_EMBEDDED=") +
                                 folder.filePath(QStringLiteral("python.exe"))));
    }

    void download_progress_data() {
        QTest::addColumn<bool>("announce_size");
        QTest::newRow("announced size") << true;
        QTest::newRow("no announced size") << false;
    }

    // How the served bytes are cut into blocks is up to the network; every report stays on
    // the 10 to 40 stretch, never goes back, and the last one counts the whole package.
    void download_progress() {
        QFETCH(bool, announce_size);
        serve_package({}, announce_size);
        const Run run = install(new_target());
        QVERIFY(run.result);
        const auto reports = run.download_reports();
        QVERIFY(!reports.isEmpty());
        // The package holds about 2.3 MB of padding plus small members. The megabyte count rounds
        // down to 2, and the last report reaches the top of the stretch.
        QCOMPARE(reports.last(), qMakePair(QStringLiteral("下载中... 2MB"), 40));
        for (qsizetype i = 0; i < reports.size(); ++i) {
            QVERIFY(reports[i].second >= 10 && reports[i].second <= 40);
            QVERIFY(i == 0 || reports[i].second >= reports[i - 1].second);
        }
    }

    // The rows fit 10 + 30 × received ÷ total, rounded down and capped at 40. For example, (2 MB −
    // 1) of 4 MB gives 10 + 14.99… = 24. A total of −1 means no announced size, and the report
    // stays at 10.
    void download_reports_data() {
        const qint64 mb = 1024 * 1024;
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("percent");
        QTest::newRow("first block") << qint64(1000) << 20 * mb << "下载中... 0MB" << 10;
        QTest::newRow("half") << 10 * mb << 20 * mb << "下载中... 10MB" << 25;
        QTest::newRow("megabytes round down") << 2 * mb - 1 << 4 * mb << "下载中... 1MB" << 24;
        QTest::newRow("all") << 20 * mb << 20 * mb << "下载中... 20MB" << 40;
        QTest::newRow("more than announced") << 30 * mb << 20 * mb << "下载中... 30MB" << 40;
        QTest::newRow("no announced size") << 5 * mb << qint64(-1) << "下载中... 5MB" << 10;
    }

    void download_reports() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, message);
        QFETCH(int, percent);
        QCOMPARE(EmbeddedPythonSetup::download_report(received, total),
                 qMakePair(message, percent));
    }

    // last_percent is the last report before the failure. An unknown version stops at 5, before
    // any download. A missing package stops at 10. An escaping member stops at 40, after the
    // download. A failed bootstrap stops at 75, with python.exe already unpacked.
    void failures_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("printed_start");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("last_percent");

        QTest::newRow("unknown version")
            << QStringLiteral("3.9") << QString()
            << QStringLiteral("支持的版本: ['3.10', '3.11', '3.12']") << false << 5;
        QTest::newRow("package not found") << QStringLiteral("3.10") << QStringLiteral("404")
                                           << QStringLiteral("下载失败: ") << false << 10;
        QTest::newRow("member escaping the folder")
            << QStringLiteral("3.10") << QStringLiteral("escape")
            << QStringLiteral("下载失败: 压缩包成员的路径超出目标目录: ../escaped.txt") << false
            << 40;
        QTest::newRow("pip bootstrap fails")
            << QStringLiteral("3.10") << QStringLiteral("bad pip")
            << QStringLiteral("pip 安装失败: ERROR: no matching distribution for pip") << true
            << 75;
    }

    void failures() {
        QFETCH(QString, version);
        QFETCH(QString, scenario);
        QFETCH(QString, printed_start);
        QFETCH(bool, installed);
        QFETCH(int, last_percent);

        serve_package(scenario == QLatin1String("escape")
                          ? QList<Member>{{QStringLiteral("../escaped.txt"), "x"}}
                          : QList<Member>{});
        if (scenario == QLatin1String("bad pip"))
            server.serve(QStringLiteral("/get-pip.py"), BAD_GET_PIP);
        // Snapshot of the request log, used to show that an unknown version makes no request at
        // all.
        const QStringList requests_before = server.requests();

        const QString target = new_target();
        // A host under which nothing is served answers 404.
        const Run run =
            install(target, version,
                    scenario == QLatin1String("404") ? server.url() + QStringLiteral("/nothing")
                                                     : QString());
        // The good bootstrap is restored before any check can return early, so the next row starts
        // from the default.
        server.serve(QStringLiteral("/get-pip.py"), GOOD_GET_PIP);

        QVERIFY(!run.result);
        QVERIFY2(std::any_of(run.printed.begin(), run.printed.end(),
                             [&](const QString& line) { return line.startsWith(printed_start); }),
                 qPrintable(run.printed.join(QLatin1Char('\n'))));
        QCOMPARE(run.reports.last().second, last_percent);
        const QDir folder(QDir(target).filePath(QStringLiteral("python_embedded")));
        QCOMPARE(QFileInfo::exists(folder.filePath(QStringLiteral("python.exe"))), installed);
        // get-pip.py is left behind only when the bootstrap fails.
        QCOMPARE(folder.exists(QStringLiteral("get-pip.py")), scenario == QLatin1String("bad pip"));
        // The escaping member must not exist at the level it pointed to, which is the target
        // folder.
        QVERIFY(!QFileInfo::exists(QDir(target).filePath(QStringLiteral("escaped.txt"))));
        if (version != QLatin1String("3.10"))
            QCOMPARE(server.requests(), requests_before); // refused before any download
    }

    void member_destinations_data() {
        QTest::addColumn<QString>("name");
        // Backslashes count as separators. Any name that leaves the root, is absolute, starts with
        // a drive or resolves to the root itself gets an empty destination.
        QTest::addColumn<QString>("expected"); // relative to the target; empty: refused
        QTest::newRow("plain") << QStringLiteral("python.exe") << QStringLiteral("python.exe");
        QTest::newRow("nested") << QStringLiteral("Lib/a.py") << QStringLiteral("Lib/a.py");
        QTest::newRow("backslashes") << QStringLiteral("Lib\\a.py") << QStringLiteral("Lib/a.py");
        QTest::newRow("parent") << QStringLiteral("../a") << QString();
        QTest::newRow("parent inside") << QStringLiteral("Lib/../../a") << QString();
        QTest::newRow("backslash parent") << QStringLiteral("Lib\\..\\..\\a") << QString();
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QString();
        QTest::newRow("drive") << QStringLiteral("C:/Windows/a") << QString();
        QTest::newRow("the folder itself") << QStringLiteral(".") << QString();
    }

    void member_destinations() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString root = work.filePath(QStringLiteral("root"));
        const QString destination = zip_member_destination(root, name);
        // An accepted name resolves to root joined with its cleaned relative path.
        QCOMPARE(destination, expected.isEmpty() ? QString() : root + QLatin1Char('/') + expected);
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedPythonSetup)
#include "test_embedded_python_setup.moc"
