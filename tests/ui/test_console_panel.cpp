/*
 * Tests ConsolePanel through its widgets, with QtTest pressing keys and clicking buttons. init()
 * gives each test a fresh EmittingStream and panel. The stream's textWritten is queued to
 * colored_output and the stream is installed as the print sink, so text sent with colored_print
 * reaches the console only after events are processed; that is why those checks use QTRY_. The
 * helpers read character formats back from the console's document to check colour, weight and
 * search highlighting. The folder test narrows PATH so that the panel can only launch a script the
 * test writes.
 */
#include "config/settings.h"
#include "test_support.h"
#include "ui/main_window/console_panel.h"
#include "utils/emitting_stream.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

using namespace orvane;

namespace {

// The character format of the document at a position (the format of the character after it).
QTextCharFormat format_at(QTextEdit* console, int position) {
    QTextCursor cursor(console->document());
    // charFormat reports the format of the character before the cursor, so the cursor is moved one
    // past the position. For position 0 of "aaa" the cursor goes to 1 and reports the first 'a'.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Positions whose background is one of the search highlight colours.
QList<int> highlighted_positions(QTextEdit* console) {
    QList<int> positions;
    // characterCount includes the final paragraph separator, so subtracting one scans only real
    // characters: "aaa" scans positions 0 to 2.
    const int count = console->document()->characterCount() - 1;
    for (int i = 0; i < count; ++i) {
        // The brush style is tested first because an unset background has NoBrush, and its colour
        // says nothing.
        const QBrush background = format_at(console, i).background();
        if (background.style() != Qt::NoBrush &&
            (background.color() == QColor("#FFEB3B") || background.color() == QColor("#FF9800")))
            positions << i;
    }
    return positions;
}

} // namespace

// The bottom dock's panel on its own: a stream wired the way the main window wires it.
class TestConsolePanel : public QObject {
    Q_OBJECT

    std::unique_ptr<EmittingStream> stream;
    // The panel is built with the stream's raw pointer, so cleanup() destroys the panel before the
    // stream.
    std::unique_ptr<ConsolePanel> panel;

    void fill(const QString& text) {
        // This writes straight to colored_output rather than through the queued connection, so the
        // text is present at once. With type "normal" the look is picked from the words, which
        // makes plain text like "aaa" console_text.
        panel->console()->clear();
        panel->colored_output(text, QStringLiteral("normal"));
    }

    // Closes the next modal box and reports its title and text.
    static void answer_next_box(QString* title, QString* text) {
        // The click that opens a box blocks inside the box's own event loop, and that loop runs
        // this zero timer. The lambda waits for the modal, records its title and text, and accepts
        // it, so the click can return.
        QTimer::singleShot(0, [title, text] {
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            *title = box->windowTitle();
            *text = box->text();
            box->accept();
        });
    }

private Q_SLOTS:
    // initTestCase runs once for the class, so every test shares this directory, and files one
    // test writes, such as settings and log folders, stay for the later tests.
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void init() {
        // The theme is reset to dark for every test because other tests switch to light, and the
        // colour checks on earlier text expect dark to be active first.
        theme_manager().set_theme(QStringLiteral("dark"));
        stream = std::make_unique<EmittingStream>();
        panel = std::make_unique<ConsolePanel>(stream.get());
        // Because the connection is queued, text from colored_print appears only after the event
        // loop turns.
        connect(stream.get(), &EmittingStream::textWritten, panel.get(),
                &ConsolePanel::colored_output, Qt::QueuedConnection);
        set_print_sink(stream.get());
        panel->resize(700, 300);
        panel->show();
        // isVisible is false for children of an unshown window, so the search-row and focus checks
        // need the panel exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

    void cleanup() {
        // The sink is unhooked first so that no print reaches a stream that is about to be
        // destroyed.
        set_print_sink(nullptr);
        panel.reset();
        stream.reset();
    }

    void layout_and_initial_state() {
        QCOMPARE(panel->debug_toggle()->text(), QStringLiteral("🐛 DEBUG"));
        QCOMPARE(panel->debug_toggle()->objectName(), QStringLiteral("debug_mode_toggle"));
        QCOMPARE(panel->set_log_path_button()->objectName(), QStringLiteral("btn_primary_small"));
        QCOMPARE(panel->open_folder_button()->objectName(), QStringLiteral("btn_secondary_small"));
        QCOMPARE(panel->clear_button()->objectName(), QStringLiteral("btn_danger_small"));
        QCOMPARE(panel->console()->objectName(), QStringLiteral("console"));
        QVERIFY(panel->console()->isReadOnly());
        // The search row starts shown. This is why the first Ctrl+F in the shortcut test hides it.
        QVERIFY(panel->search_row()->isVisible());
        QCOMPARE(panel->search_field()->placeholderText(), QStringLiteral("搜索..."));
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("0/0"));
        // The label is refreshed explicitly before its text is read.
        panel->update_log_path_label();
        QCOMPARE(panel->log_path_label()->text(),
                 QStringLiteral("日志文件: output_logs/output_log.txt"));
    }

    // With type "normal" the panel picks a colour key from the words. Any other listed type fixes
    // the key, and an unknown type falls back to console_text. Only the error key is bold.
    void message_looks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("colour_key");
        QTest::addColumn<bool>("bold");
        QTest::newRow("失败 is an error") << "节点执行失败"
                                          << "normal"
                                          << "console_error" << true;
        QTest::newRow("errors counts") << "2 errors"
                                       << "normal"
                                       << "console_error" << true;
        QTest::newRow("Traceback") << "Traceback (most recent call last):"
                                   << "normal"
                                   << "console_error" << true;
        QTest::newRow("完成") << "全部完成"
                              << "normal"
                              << "console_success" << false;
        QTest::newRow("undone") << "undone"
                                << "normal"
                                << "console_success" << false;
        // When a message holds both an error word and a success word, the error look wins.
        QTest::newRow("error beats success") << "完成但有错误"
                                             << "normal"
                                             << "console_error" << true;
        QTest::newRow("rule") << "  =========="
                              << "normal"
                              << "console_system" << false;
        QTest::newRow("dash") << "- item"
                              << "normal"
                              << "console_system" << false;
        QTest::newRow("Warning") << "Warning: slow"
                                 << "normal"
                                 << "console_warning" << false;
        QTest::newRow("plain") << "hello"
                               << "normal"
                               << "console_text" << false;
        // A fixed type is not overridden by detection, even when the text contains "error".
        QTest::newRow("info never detected") << "an error happened"
                                             << "info"
                                             << "console_info" << false;
        QTest::newRow("debug typed") << "x = 1"
                                     << "debug"
                                     << "console_debug" << false;
        QTest::newRow("typed error") << "plain words"
                                     << "error"
                                     << "console_error" << true;
        QTest::newRow("unknown type") << "failed"
                                      << "custom"
                                      << "console_text" << false;
    }
    void message_looks() {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, colour_key);
        QFETCH(bool, bold);
        // Each row runs under both themes and compares against the current theme's colour for the
        // key, so the expectation follows the theme.
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            theme_manager().set_theme(theme);
            panel->console()->clear();
            colored_print(text, type);
            // The panel appends a newline, so "hello" shows as "hello\n".
            QTRY_COMPARE(panel->console()->toPlainText(), text + QLatin1Char('\n'));
            const QTextCharFormat format = format_at(panel->console(), 0);
            QCOMPARE(format.foreground().color(), theme_manager().get_qcolor(colour_key));
            QCOMPARE(format.fontWeight() == QFont::Bold, bold);
        }
    }

    void earlier_text_keeps_its_colour_after_a_theme_change() {
        // The colour is fixed when text is written. "a\n" is written under dark and keeps the dark
        // error colour after the switch. "b\n" starts at position 2, after 'a' and its newline,
        // and takes the light one.
        panel->colored_output(QStringLiteral("a\n"), QStringLiteral("error"));
        theme_manager().set_theme(QStringLiteral("light"));
        panel->colored_output(QStringLiteral("b\n"), QStringLiteral("error"));
        QCOMPARE(format_at(panel->console(), 0).foreground().color(), QColor("#FF5555"));
        QCOMPARE(format_at(panel->console(), 2).foreground().color(), QColor("#D32F2F"));
        // The newest text is in view and the cursor is at the end.
        QCOMPARE(panel->console()->textCursor().position(),
                 panel->console()->document()->characterCount() - 1);
    }

    void search_finds_non_overlapping_matches_and_steps_without_wrapping() {
        fill(QStringLiteral("aaa"));
        QTest::keyClicks(panel->search_field(), QStringLiteral("A")); // not case-sensitive
        // Matching ignores case, so "A" finds the 'a's of "aaa". The first match becomes current
        // and is shown selected.
        QCOMPARE(panel->search_matches(), (QList<QPair<int, int>>{{0, 1}, {2, 3}}));
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("1/2"));
        // The current match gets the first highlight colour with white text; the others get the
        // second.
        QCOMPARE(format_at(panel->console(), 0).background().color(), QColor("#FF9800"));
        QCOMPARE(format_at(panel->console(), 0).foreground().color(), QColor("#FFFFFF"));
        QCOMPARE(format_at(panel->console(), 2).background().color(), QColor("#FFEB3B"));
        QCOMPARE(panel->console()->textCursor().selectionStart(), 0);

        // Three next clicks from match 1 of 2 stop at 2/2 rather than wrapping back to 1.
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(panel->next_button(), Qt::LeftButton);
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("2/2"));
        QCOMPARE(format_at(panel->console(), 0).background().color(), QColor("#FFEB3B"));
        QCOMPARE(format_at(panel->console(), 2).background().color(), QColor("#FF9800"));

        QTest::mouseClick(panel->previous_button(), Qt::LeftButton);
        QTest::mouseClick(panel->previous_button(), Qt::LeftButton);
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("1/2"));
        // Return in the search field steps forward like the next button, from 1/2 to 2/2.
        QTest::keyClick(panel->search_field(), Qt::Key_Return);
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("2/2"));

        // Appending 'x' makes "Ax", which matches nothing. The counter drops to 0/0, every
        // highlight is removed, and the message colour comes back.
        QTest::keyClicks(panel->search_field(), QStringLiteral("x")); // "Ax": nothing
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("0/0"));
        QVERIFY(highlighted_positions(panel->console()).isEmpty());
        // Former matches are readable again: their message colour is back.
        for (int position : {0, 1, 2})
            QCOMPARE(format_at(panel->console(), position).foreground().color(),
                     theme_manager().get_qcolor(QStringLiteral("console_text")));
        // Stepping with no matches leaves the counter at 0/0.
        QTest::mouseClick(panel->next_button(), Qt::LeftButton);
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("0/0"));
    }

    void clearing_during_a_search_leaves_navigation_harmless() {
        fill(QStringLiteral("abc abc abc\n"));
        panel->search_field()->setText(QStringLiteral("abc"));
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("1/3"));
        // The clear button replaces the text with a cleared notice that arrives through the queued
        // stream, hence the QTRY wait.
        QTest::mouseClick(panel->clear_button(), Qt::LeftButton);
        QTRY_COMPARE(panel->console()->toPlainText(), QStringLiteral("控制台已清空\n"));
        // Stepping back and forth after clearing must neither highlight nor alter the notice, so
        // match positions from the old text are not reused.
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(panel->next_button(), Qt::LeftButton);
            QTest::mouseClick(panel->previous_button(), Qt::LeftButton);
        }
        QVERIFY(highlighted_positions(panel->console()).isEmpty());
        QCOMPARE(panel->console()->toPlainText(), QStringLiteral("控制台已清空\n"));
        QCOMPARE(format_at(panel->console(), 0).foreground().color(),
                 theme_manager().get_qcolor(QStringLiteral("console_text")));
    }

    void ctrl_f_and_escape_on_the_console() {
        fill(QStringLiteral("alpha beta gamma beta\n"));
        QTextEdit* console = panel->console();
        QTest::keyClick(console, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!panel->search_row()->isVisible());

        // Re-opening with text selected searches for the selection.
        QTextCursor selection(console->document());
        // "alpha " is six characters long, so positions 6 to 10 select the first "beta". Reopening
        // search puts it in the field and reports 1/2.
        selection.setPosition(6);
        selection.setPosition(10, QTextCursor::KeepAnchor);
        console->setTextCursor(selection);
        QTest::keyClick(console, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(panel->search_row()->isVisible());
        QCOMPARE(panel->search_field()->text(), QStringLiteral("beta"));
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("1/2"));
        // Focus moves through event processing, so it is polled.
        QTRY_VERIFY(panel->search_field()->hasFocus());

        // Ctrl+Shift+F is not the shortcut; Escape closes and clears the highlights.
        QTest::keyClick(console, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(panel->search_row()->isVisible());
        // Escape hides the row, resets the counter, removes highlights and hands focus back to the
        // console. A second Escape while the row is hidden changes nothing.
        QTest::keyClick(console, Qt::Key_Escape);
        QVERIFY(!panel->search_row()->isVisible());
        QCOMPARE(panel->match_count_label()->text(), QStringLiteral("0/0"));
        QVERIFY(highlighted_positions(console).isEmpty());
        QTRY_VERIFY(console->hasFocus());
        QTest::keyClick(console, Qt::Key_Escape); // closed already: nothing happens
        QVERIFY(!panel->search_row()->isVisible());
    }

    void debug_box_stores_the_setting() {
        QCheckBox* box = panel->debug_toggle();
        QVERIFY(!box->isChecked());
        // Checking the box stores execution.debug_mode both in memory and in the settings file,
        // and prints a confirmation through the queued stream.
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(settings().get(QStringLiteral("execution.debug_mode")), Json(true));
        QTRY_VERIFY(panel->console()->toPlainText().contains(QStringLiteral("DEBUG 模式已开启\n")));
        QFile file(settings().get_settings_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(Json::parse(file.readAll().toStdString())["execution"]["debug_mode"], Json(true));

        // The second panel reads the setting when it is built, so it starts checked. Unchecking
        // the first panel writes false, which leaves the shared settings off for later tests.
        ConsolePanel second(stream.get()); // built while the setting is on
        QVERIFY(second.debug_toggle()->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(settings().get(QStringLiteral("execution.debug_mode")), Json(false));
        QTRY_VERIFY(panel->console()->toPlainText().contains(QStringLiteral("DEBUG 模式已关闭\n")));
    }

    // The folder is opened by a real child process: a stand-in xdg-open on PATH.
    void open_folder_reports_success_and_failure_data() {
        // An empty script writes no file, so PATH holds only an empty directory and the program is
        // not found.
        QTest::addColumn<QString>("script"); // empty: no xdg-open at all
        QTest::addColumn<bool>("success");
        QTest::newRow("opens") << "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\n" << true;
        QTest::newRow("exit status 3") << "#!/bin/sh\necho 'no method' >&2\nexit 3\n" << false;
        QTest::newRow("missing program") << "" << false;
    }
    void open_folder_reports_success_and_failure() {
        QFETCH(QString, script);
        QFETCH(bool, success);
        // The temporary directory and its script are removed when this test row ends.
        QTemporaryDir bin;
        if (!script.isEmpty()) {
            QFile file(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script.toUtf8());
            file.close();
            // Without the owner-execute bit the script could not be launched from PATH.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray old_path = qgetenv("PATH");
        // PATH is narrowed to the temporary directory alone, so that directory's xdg-open is the
        // only one that can be found.
        qputenv("PATH", bin.path().toUtf8());
        // The log path points at a nested folder that does not yet exist. The check below requires
        // the click to have created it.
        stream->set_log_path(QStringLiteral("folder_logs/deeper"));
        const QString directory =
            QDir::current().absoluteFilePath(QStringLiteral("folder_logs/deeper"));

        QString title, text;
        // The answerer must be armed before the click, because the click blocks while the failure
        // box is open.
        if (!success)
            answer_next_box(&title, &text);
        QTest::mouseClick(panel->open_folder_button(), Qt::LeftButton);
        // PATH is restored right after the click. Processing events then delivers the queued
        // console text.
        qputenv("PATH", old_path);
        QCoreApplication::processEvents();
        const QString shown = panel->console()->toPlainText();
        QVERIFY(QDir(directory).exists());
        if (success) {
            QFile opened(bin.filePath(QStringLiteral("opened")));
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), directory);
            QVERIFY2(shown.contains(QStringLiteral("已打开日志文件夹: ") + directory),
                     qPrintable(shown));
        } else {
            QCOMPARE(title, QStringLiteral("打开失败"));
            QVERIFY2(text.startsWith(QStringLiteral("无法打开文件夹:\n")), qPrintable(text));
            // The error detail after the box's fixed prefix must be non-empty and must also appear
            // in the console after the failure tag, so the box and the console report the same
            // error.
            const QString error = text.mid(QStringLiteral("无法打开文件夹:\n").size());
            QVERIFY(!error.isEmpty());
            QVERIFY2(shown.contains(QStringLiteral("[打开文件夹失败] ") + error),
                     qPrintable(shown));
        }
    }
};

QTEST_MAIN(TestConsolePanel)
#include "test_console_panel.moc"
