/*
 * Tests the atomic write and the size-limited read of config/file_io. Writes run in a forked child
 * through run_in_limited_child under a file size limit, so a write past it fails with EFBIG. The
 * parent then checks what the file holds and that no temporary file is left. Reads use sparse
 * files and devices against a 3 MB limit.
 */
#include "config/file_io.h"
#include "config/limited_child.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing;

// Atomic writes under a real file size limit, and reads that refuse what does not fit.
class TestFileIo : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Returns a placeholder for a file that cannot be opened, so the comparison fails visibly
    // instead of matching empty content.
    static QByteArray content_of(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

private Q_SLOTS:
    void writes_replace_the_file_only_when_complete_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("written");
        QTest::newRow("fits under the limit") << 65536 << 10000 << true;
        QTest::newRow("one byte past the limit") << 4096 << 4097 << false;
        QTest::newRow("far past the limit") << 16384 << 300000 << false;
    }
    void writes_replace_the_file_only_when_complete() {
        QFETCH(int, limit);
        QFETCH(int, size);
        QFETCH(bool, written);
        // A folder per data row keeps each row's files apart, so the final listing sees only this
        // row's output.
        const QString folder = dir.filePath(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/data.json");
        const QByteArray old_bytes = QByteArray("{\"old\": \"旧\"}\n").repeated(50);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old_bytes);
        }
        const QByteArray new_bytes(size, 'n');

        const ChildOutcome outcome = run_in_limited_child(
            [&] {
                QString error;
                const bool ok = write_file_atomically(path, new_bytes, &error);
                // The child's standard output is the pipe read by the parent, so the error text
                // comes back as outcome.output.
                std::fputs(error.toUtf8().constData(), stdout);
                return ok;
            },
            rlim_t(limit));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.result, written);
        QCOMPARE(content_of(path), written ? new_bytes : old_bytes);
        // Only a failed write is checked for its message, which must be exactly this text with no
        // newline.
        if (!written)
            QCOMPARE(outcome.output, QStringLiteral("File too large: ") + path);
        // No temporary file is left next to it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("data.json")});
    }

    void reads_refuse_what_is_larger_than_the_limit_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size"); // of a sparse file made for the case; -1: use path
        QTest::addColumn<bool>("accepted");
        QTest::newRow("endless device") << "/dev/zero" << qint64(-1) << false;
        QTest::newRow("file above the limit") << "big.json" << qint64(3) * 1024 * 1024 + 1 << false;
        QTest::newRow("file of exactly the limit")
            << "exact.json" << qint64(3) * 1024 * 1024 << true;
        QTest::newRow("empty device") << "/dev/null" << qint64(-1) << true;
    }
    void reads_refuse_what_is_larger_than_the_limit() {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        constexpr qint64 LIMIT = qint64(3) * 1024 * 1024;
        // resize makes a sparse file of the given size without writing its bytes. A size of -1
        // uses the device path as given.
        if (size >= 0) {
            path = dir.filePath(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
        }
        QString error;
        const std::optional<QByteArray> bytes = read_file_limited(path, LIMIT, &error);
        QCOMPARE(bytes.has_value(), accepted);
        if (accepted)
            QCOMPARE(bytes->size(), std::max(size, qint64(0)));
        else
            QCOMPARE(error, QStringLiteral("文件超过 3 MB 的大小上限: ") + path);
    }
};

QTEST_GUILESS_MAIN(TestFileIo)
#include "test_file_io.moc"
