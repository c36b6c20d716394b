/*
 * Checks that each write(text, type) emits textWritten with text and type exactly as given, and
 * appends each non-empty line of the text to a log file, stamped with local time and tagged with
 * the type in upper case, with no tag for normal. Missing log folders are created; when the file
 * cannot be written, each message is followed by a second emission reporting the failure.
 * colored_print reaches the stream through set_print_sink from any thread. Each test logs under
 * its own folder inside a temporary working directory.
 */
#include "test_support.h"
#include "utils/emitting_stream.h"
#include "utils/printing.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <vector>

using namespace orvane;

// The console stream: what reaches the console signal, the log file's lines, failures to log and
// writers on several threads.
class TestEmittingStream : public QObject {
    Q_OBJECT

    static QStringList log_lines(const QString& path) {
        // A missing file gives an empty list; SkipEmptyParts drops the empty piece after the final
        // newline.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Numbers the folders logs_1/nested, logs_2/nested and so on; the second level means the
    // stream must create two folders before writing the first line.
    int _counter = 0;

    // A fresh log folder per test.
    QString fresh_dir() { return QStringLiteral("logs_%1/nested").arg(++_counter); }

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void log_lines_carry_timestamp_and_type_prefix_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("normal") << "normal"
                                << "";
        QTest::newRow("error") << "error"
                               << "[ERROR]";
        QTest::newRow("success") << "success"
                                 << "[SUCCESS]";
        QTest::newRow("system") << "system"
                                << "[SYSTEM]";
        // progress shows that a type other than the four above still gets a tag: its own name in
        // upper case.
        QTest::newRow("custom") << "progress"
                                << "[PROGRESS]";
    }
    void log_lines_carry_timestamp_and_type_prefix() {
        QFETCH(QString, type);
        QFETCH(QString, prefix);
        EmittingStream stream;
        const QString dir = fresh_dir();
        stream.set_log_path(dir, QStringLiteral("run.txt"));
        QSignalSpy shown(&stream, &EmittingStream::textWritten);
        // The text keeps a literal %1 and an empty middle line; the signal must carry it
        // unchanged.
        stream.write(QStringLiteral("第一行 %1\n\nsecond line\n"), type);

        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("第一行 %1\n\nsecond line\n"));
        QCOMPARE(shown.at(0).at(1).toString(), type);

        QCOMPARE(stream.get_log_file_path(), dir + QStringLiteral("/run.txt"));
        const QStringList lines = log_lines(stream.get_log_file_path());
        QCOMPARE(lines.size(), 2); // the empty line and the final break write nothing
        static const QRegularExpression FORMAT(
            QStringLiteral(R"(^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\](.*)$)"));
        const auto first = FORMAT.match(lines[0]);
        const auto second = FORMAT.match(lines[1]);
        QVERIFY2(first.hasMatch() && second.hasMatch(), qPrintable(lines.join('|')));
        QCOMPARE(first.captured(1), second.captured(1)); // one timestamp per message
        // For error the part after the timestamp is "[ERROR] 第一行 %1"; for normal it is just " 第一行
        // %1", leading space included.
        QCOMPARE(first.captured(2), prefix + QStringLiteral(" 第一行 %1"));
        QCOMPARE(second.captured(2), prefix + QStringLiteral(" second line"));
        const QDateTime stamp = QDateTime::fromString(first.captured(1), "yyyy-MM-dd HH:mm:ss");
        // The stamp is parsed back as local time and must lie within a minute of now.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    }

    void appends_and_skips_empty_messages() {
        EmittingStream stream;
        // With no file name given, the log goes to output_log.txt in that folder.
        stream.set_log_path(fresh_dir());
        QVERIFY(stream.get_log_file_path().endsWith(QStringLiteral("/output_log.txt")));
        stream.write(QStringLiteral("a\n"));
        // An empty message and one of only line breaks add no log lines, while b without a final
        // newline is still logged, tagged WARNING.
        stream.write(QString());
        stream.write(QStringLiteral("\n\n"));
        stream.write(QStringLiteral("b"), QStringLiteral("warning"));
        const QStringList lines = log_lines(stream.get_log_file_path());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral("] a")));
        QVERIFY(lines[1].endsWith(QStringLiteral("][WARNING] b")));
    }

    void disabled_logging_still_shows_everything() {
        EmittingStream stream;
        stream.set_log_path(fresh_dir());
        // With logging off the message still reaches the signal, but the log file is never
        // created.
        stream.set_enabled(false);
        QSignalSpy shown(&stream, &EmittingStream::textWritten);
        stream.write(QStringLiteral("hidden from the log\n"), QStringLiteral("error"));
        QCOMPARE(shown.count(), 1);
        QVERIFY(!QFile::exists(stream.get_log_file_path()));
        stream.set_enabled(true);
        stream.write(QStringLiteral("logged\n"));
        // One line only: the message written while disabled is not kept for later.
        QCOMPARE(log_lines(stream.get_log_file_path()).size(), 1);
    }

    // Three ways to fail: the folder path is a file, its parent is a file, or the log file's own
    // path is a folder.
    void unwritable_log_folder_reports_every_message_data() {
        QTest::addColumn<QString>("blocker"); // a plain file standing where a folder must be
        QTest::addColumn<QString>("log_dir");
        QTest::addColumn<QString>("file_name");
        QTest::newRow("folder is a file") << "blocker_a"
                                          << "blocker_a"
                                          << "log.txt";
        QTest::newRow("parent is a file") << "blocker_b"
                                          << "blocker_b/logs"
                                          << "log.txt";
        QTest::newRow("log file is a folder") << ""
                                              << "logs_dir_case"
                                              << "sub";
    }
    void unwritable_log_folder_reports_every_message() {
        QFETCH(QString, blocker);
        QFETCH(QString, log_dir);
        QFETCH(QString, file_name);
        if (!blocker.isEmpty()) {
            // Opening for writing creates the empty blocker file; it is closed when file leaves
            // scope.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(log_dir + QLatin1Char('/') + file_name));
        }
        EmittingStream stream;
        stream.set_log_path(log_dir, file_name);
        QSignalSpy shown(&stream, &EmittingStream::textWritten);
        stream.write(QStringLiteral("one\n"));
        stream.write(QStringLiteral("two\n"), QStringLiteral("error"));

        // Two writes give four signals: the messages at 0 and 2 are each followed by their own
        // failure report at 1 and 3, so every failed write is reported, not only the first.
        QCOMPARE(shown.count(), 4);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("one\n"));
        QCOMPARE(shown.at(2).at(0).toString(), QStringLiteral("two\n"));
        for (int i : {1, 3}) {
            const QString report = shown.at(i).at(0).toString();
            QVERIFY2(report.startsWith(QStringLiteral("[日志写入失败] ")), qPrintable(report));
            QVERIFY(report.endsWith(QLatin1Char('\n')));
            // The report carries some detail after the prefix and is of type normal.
            QVERIFY(report.size() > QStringLiteral("[日志写入失败] \n").size());
            QCOMPARE(shown.at(i).at(1).toString(), QStringLiteral("normal"));
        }
    }

    // Several threads print through the one printing path; each thread's messages reach the
    // console (a queued receiver on this thread) in order, and no log line is torn.
    void writers_on_several_threads_keep_their_order() {
        EmittingStream stream;
        stream.set_log_path(fresh_dir());
        QHash<QString, QStringList> received; // per thread
        QObject receiver;
        connect(
            &stream, &EmittingStream::textWritten, &receiver,
            [&received](const QString& text, const QString& type) {
                QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
                received[type].append(text);
            },
            Qt::QueuedConnection);
        // From here colored_print writes into this stream; the sink is cleared only after every
        // thread has finished.
        set_print_sink(&stream);

        constexpr int THREADS = 4;
        constexpr int MESSAGES = 200;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back(QThread::create([t] {
                for (int i = 0; i < MESSAGES; ++i)
                    colored_print(QStringLiteral("t%1 m%2\nsecond line of t%1 m%2").arg(t).arg(i),
                                  QStringLiteral("worker%1").arg(t));
            }));
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(30000));
        set_print_sink(nullptr);
        // Waits until all four types have arrived, then runs processEvents once more before the
        // counts are checked.
        QTRY_COMPARE(received.size(), THREADS);
        QCoreApplication::processEvents();

        for (int t = 0; t < THREADS; ++t) {
            const QStringList& texts = received.value(QStringLiteral("worker%1").arg(t));
            QCOMPARE(texts.size(), MESSAGES);
            for (int i = 0; i < MESSAGES; ++i)
                QCOMPARE(texts[i],
                         QStringLiteral("t%1 m%2\nsecond line of t%1 m%2\n").arg(t).arg(i));
        }
        // The two lines of every message are adjacent in the file.
        const QStringList lines = log_lines(stream.get_log_file_path());
        // 4 threads × 200 messages × 2 lines = 1600 log lines.
        QCOMPARE(lines.size(), THREADS * MESSAGES * 2);
        static const QRegularExpression LINE(QStringLiteral(R"(^\[[^\]]+\]\[WORKER(\d)\] (.*)$)"));
        for (int i = 0; i < lines.size(); i += 2) {
            const auto first = LINE.match(lines[i]);
            const auto second = LINE.match(lines[i + 1]);
            QVERIFY(first.hasMatch() && second.hasMatch());
            // first.captured(2) is for example "t1 m7", so the next line must read "second line of
            // t1 m7".
            QCOMPARE(QStringLiteral("second line of ") + first.captured(2), second.captured(2));
        }
    }
};

// Nothing here needs widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestEmittingStream)
#include "test_emitting_stream.moc"
