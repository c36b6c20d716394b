#include "config/limited_child.h"
#include "config/settings.h"
#include "test_support.h"
#include "utils/printing.h"

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::testing;

namespace {
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Everything printed while it lives.
struct PrintCapture : PrintSink {
    QString text;
    PrintCapture() { set_print_sink(this); }
    ~PrintCapture() override { set_print_sink(nullptr); }
    void write(const QString& message, const QString&) override { text += message; }
};
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.json")); }
    QString _locked; // a read-only folder, writable again after each case

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    void missing_file_keeps_defaults_and_save_writes_full_tree() {
        Settings store(path());
        QVERIFY(!store.load());
        QCOMPARE(store.get(QStringLiteral("window.width")), Json(1000));
        QVERIFY(store.save());
        const Json written = Json::parse(read_file(path()).toStdString());
        QCOMPARE(written, Settings::defaults());
        // Two-space layout, defaults in table order.
        QVERIFY(read_file(path()).startsWith("{\n  \"window\": {\n    \"width\": 1000,"));
    }

    void merge_keeps_default_order_then_file_keys_and_nulls() {
        write_file(path(), R"({"zeta": 1, "ui": {"extra": "是", "theme": "light"},
                              "logging": {"log_dir": null}, "recent_files": ["a"]})");
        Settings store(path());
        QVERIFY(store.load());
        QCOMPARE(store.get(QStringLiteral("ui.theme")), Json("light"));
        QCOMPARE(store.get(QStringLiteral("ui.font_size")), Json(10));
        // A stored null is returned as null, not replaced by the caller's default.
        QCOMPARE(store.get(QStringLiteral("logging.log_dir"), "output_logs"), Json(nullptr));
        QCOMPARE(store.get(QStringLiteral("no.such.key"), 5), Json(5));
        QVERIFY(store.save());
        const QByteArray text = read_file(path());
        QVERIFY(text.contains("\"extra\": \"是\"")); // non-ASCII as is
        const Json written = Json::parse(text.toStdString());
        QCOMPARE(written.begin().key(), std::string("window"));
        QCOMPARE((--written.end()).key(), std::string("zeta"));
        QCOMPARE(written["ui"].begin().key(), std::string("theme"));
        QCOMPARE((--written["ui"].end()).key(), std::string("extra"));
    }

    void broken_files_keep_the_tree_data() {
        QTest::addColumn<QString>("file"); // empty: the store's own file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("sparse_size"); // above 0: a sparse file of that size instead
        QTest::addColumn<QString>("cause");      // the start of what follows "加载设置失败: "
        QTest::newRow("not JSON") << "" << QByteArray("{not json") << qint64(0) << "";
        QTest::newRow("not an object") << "" << QByteArray("[1, 2]") << qint64(0) << "";
        QTest::newRow("endless device")
            << "/dev/zero" << QByteArray() << qint64(0) << "文件超过 64 MB 的大小上限: /dev/zero";
        QTest::newRow("oversized file")
            << "" << QByteArray() << MAX_SETTINGS_FILE_SIZE + 1 << "文件超过 64 MB 的大小上限: ";
        // A value nested 100,000 deep before another key once crashed every start.
        QTest::newRow("nested 100,000 deep")
            << "" << "{\"a\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + ", \"b\": 1}"
            << qint64(0) << "Nesting deeper than 500 levels";
    }
    void broken_files_keep_the_tree() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, sparse_size);
        QFETCH(QString, cause);
        if (file.isEmpty()) {
            file = path();
            write_file(file, bytes);
            if (sparse_size > 0)
                QVERIFY(QFile::resize(file, sparse_size));
        }
        Settings store(file);
        store.set(QStringLiteral("ui.theme"), "light");
        PrintCapture printed;
        QVERIFY(!store.load());
        QCOMPARE(store.get(QStringLiteral("ui.theme")), Json("light"));
        QVERIFY2(printed.text.startsWith(QStringLiteral("加载设置失败: ") + cause),
                 qPrintable(printed.text));
    }

    // A file that cannot be used is kept as settings.json.bak, byte for byte, before the first
    // save writes the defaults over it; a later save leaves that backup alone.
    void unusable_file_is_kept_before_the_save_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("sparse_size"); // above 0: a sparse file of that size instead
        QTest::newRow("one trailing comma")
            << QByteArray("{\"ui\": {\"theme\": \"light\",}, \"手写\": 1}\n") << qint64(0);
        QTest::newRow("not an object") << QByteArray("[\"light\"]") << qint64(0);
        QTest::newRow("oversized file") << QByteArray() << MAX_SETTINGS_FILE_SIZE + 1;
    }
    void unusable_file_is_kept_before_the_save() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, sparse_size);
        const QString backup = path() + QStringLiteral(".bak");
        QFile::remove(backup);
        write_file(path(), bytes);
        if (sparse_size > 0)
            QVERIFY(QFile::resize(path(), sparse_size));
        Settings store(path());
        PrintCapture printed;
        QVERIFY(!store.load());
        QVERIFY2(printed.text.contains(QStringLiteral("保存设置前会先把该文件备份为: ") + backup),
                 qPrintable(printed.text));
        QVERIFY(!QFile::exists(backup)); // nothing is written by a load

        store.set(QStringLiteral("ui.font_size"), 12);
        QVERIFY(store.save());
        QVERIFY2(printed.text.contains(QStringLiteral("无法读取的设置文件已备份到: ") + backup +
                                       QStringLiteral("\n已保存设置到: ")),
                 qPrintable(printed.text));
        if (sparse_size > 0)
            QCOMPARE(QFileInfo(backup).size(), sparse_size);
        else
            QCOMPARE(read_file(backup), bytes);
        const Json written = Json::parse(read_file(path()).toStdString());
        QCOMPARE(written["ui"]["font_size"], Json(12));
        QCOMPARE(written["ui"]["theme"], Json("dark"));

        // The backup is made once: the next save does not replace it with the defaults.
        printed.text.clear();
        QVERIFY(store.save());
        QVERIFY(!printed.text.contains(QStringLiteral("备份")));
        if (sparse_size == 0)
            QCOMPARE(read_file(backup), bytes);
        QFile::remove(backup);
    }

    // Without its backup the unusable file is not replaced.
    void unusable_file_stays_when_its_backup_fails() {
        const QByteArray bytes = "{\"ui\": {\"theme\": \"light\",}}";
        write_file(path(), bytes);
        const QString backup = path() + QStringLiteral(".bak");
        QFile::remove(backup);
        QVERIFY(QDir().mkpath(backup + QStringLiteral("/occupied"))); // a folder in its place
        Settings store(path());
        PrintCapture printed;
        QVERIFY(!store.load());
        QVERIFY(!store.save());
        QVERIFY2(printed.text.contains(QStringLiteral("保存设置失败: ")), qPrintable(printed.text));
        QCOMPARE(read_file(path()), bytes);
        QVERIFY(QDir(backup).removeRecursively());
    }

    // Two hundred thousand keys are read in one pass (the reader's benchmark measures how fast).
    void wide_file_is_read_whole() {
        QByteArray text = "{\"ui\": {\"theme\": \"light\"}, \"wide\": {";
        for (int i = 0; i < 200000; ++i)
            text += (i ? ", \"k" : "\"k") + QByteArray::number(i) + "\": " + QByteArray::number(i);
        write_file(path(), text + "}}");
        Settings store(path());
        QVERIFY(store.load());
        QCOMPARE(store.get(QStringLiteral("ui.theme")), Json("light"));
        QCOMPARE(store.get(QStringLiteral("wide.k199999")), Json(199999));
        QCOMPARE(store.get(QStringLiteral("wide")).size(), size_t(200000));
    }

    void set_through_a_plain_value_keeps_the_rest() {
        write_file(path(), R"({"window": 5, "ui": {"theme": "light"}})");
        Settings store(path());
        QVERIFY(store.load());
        store.set(QStringLiteral("window.width"), 800);
        QCOMPARE(store.get(QStringLiteral("window.width")), Json(800));
        QCOMPARE(store.get(QStringLiteral("ui.theme")), Json("light"));
        QVERIFY(store.save());
    }

    void recent_files_keep_ten_most_recent_without_duplicates() {
        Settings store(path());
        for (int i = 0; i < 11; ++i)
            store.add_recent_file(QStringLiteral("f%1").arg(i));
        QStringList files = store.get_recent_files();
        QCOMPARE(files.size(), 10);
        QCOMPARE(files.first(), QStringLiteral("f10"));
        QCOMPARE(files.last(), QStringLiteral("f1"));
        store.add_recent_file(QStringLiteral("f5"));
        files = store.get_recent_files();
        QCOMPARE(files.size(), 10);
        QCOMPARE(files.first(), QStringLiteral("f5"));
        QCOMPARE(files.count(QStringLiteral("f5")), 1);
        store.clear_recent_files();
        QVERIFY(store.get_recent_files().isEmpty());
    }

    // A failed save leaves the old file byte for byte, and no temporary file, and names the
    // operating system's cause: the save runs in a child under a file size limit, or without
    // root's privileges facing a folder or a file it may not write.
    void failed_saves_keep_the_old_file_data() {
        QTest::addColumn<QString>("file");   // relative to the case's folder; "locked" is read-only
        QTest::addColumn<int>("old_file");   // permissions of the old file; 0: none
        QTest::addColumn<int>("size_limit"); // in bytes; -1: none
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("cause_path"); // relative to the case's folder
        QTest::newRow("disk full") << "settings.json" << 0644 << 1000 << "File too large"
                                   << "settings.json";
        QTest::newRow("storage folder cannot be made")
            << "locked/.tavrin/settings.json" << 0 << -1 << "Permission denied"
            << "locked/.tavrin";
        QTest::newRow("read-only folder")
            << "locked/settings.json" << 0666 << -1 << "Permission denied"
            << "locked/settings.json";
        QTest::newRow("read-only file")
            << "locked/settings.json" << 0444 << -1 << "Permission denied"
            << "locked/settings.json";
    }
    void failed_saves_keep_the_old_file() {
        QFETCH(QString, file);
        QFETCH(int, old_file);
        QFETCH(int, size_limit);
        QFETCH(QString, cause);
        QFETCH(QString, cause_path);
        const QDir folder(dir.filePath(QString::fromUtf8(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("locked"))));
        const QByteArray old_bytes = R"({"ui": {"theme": "light"}, "旧": [1, 2, 3]})";
        if (old_file) {
            write_file(folder.filePath(file), old_bytes);
            QVERIFY(::chmod(QFile::encodeName(folder.filePath(file)).constData(), old_file) == 0);
        }
        // The unprivileged child must reach the folder, and may not write into "locked".
        _locked = folder.filePath(QStringLiteral("locked"));
        for (const QString& path : {dir.path(), folder.path()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(_locked).constData(), 0555) == 0);
        const auto listing = [&folder] {
            return folder.entryList(QDir::Files) +
                   QDir(folder.filePath(QStringLiteral("locked")))
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        const QStringList files_before = listing();

        Settings store(folder.filePath(file));
        store.set(QStringLiteral("big"), std::string(8000, 'x'));
        const ChildOutcome outcome = run_in_limited_child(
            [&store] { return store.save(); }, size_limit >= 0 ? rlim_t(size_limit) : RLIM_INFINITY,
            size_limit >= 0 ? ChildPrivileges::Keep : ChildPrivileges::Drop);
        if (outcome.skipped)
            QSKIP("root privileges cannot be given up here");
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.output,
                 QStringLiteral("保存设置失败: %1: %2\n").arg(cause, folder.filePath(cause_path)));
        if (old_file)
            QCOMPARE(read_file(folder.filePath(file)), old_bytes);
        QCOMPARE(listing(), files_before);
    }
    void cleanup() {
        if (!_locked.isEmpty())
            ::chmod(QFile::encodeName(_locked).constData(), 0755);
        _locked.clear();
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
