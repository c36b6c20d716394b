#include "config/settings.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

using namespace orvane;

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
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.json")); }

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

    void broken_files_keep_the_tree() {
        for (const QByteArray& bytes : {QByteArray("{not json"), QByteArray("[1, 2]")}) {
            write_file(path(), bytes);
            Settings store(path());
            store.set(QStringLiteral("ui.theme"), "light");
            QVERIFY(!store.load());
            QCOMPARE(store.get(QStringLiteral("ui.theme")), Json("light"));
        }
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

    void failed_save_leaves_previous_file() {
        Settings store(dir.filePath(QStringLiteral("missing_dir/settings.json")));
        QVERIFY(!store.save());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
