// The regular expression generator with real widgets, the embedded interpreter for the syntax
// check and a real node interpreter for the test runs.

#include "modal_answerer.h"
#include "python/python_runtime.h"
#include "test_support.h"
#include "ui/dialogs/regex_generator_dialog.h"

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

using namespace orvane;
using testing::ModalAnswerer;

namespace {

// Each of the three lines is a title, "_", a date and "_", then a time. The titles contain spaces
// and mixed scripts, so the inferred pattern has to use [^_]+ rather than a word class.
const QString SAMPLES = QStringLiteral("CG 渲染_2026-02-26_21-11-27\n"
                                       "彩虹小马_2026-02-26_21-18-55\n"
                                       "国产 3D_2026-02-27_08-31-44");

// A busy machine may take seconds to start an interpreter: the runs that must finish get a
// generous time-out, and the waits only guard against a hang.
constexpr int RUN_TIMEOUT_MS = 30000;
// This is twice RUN_TIMEOUT_MS, so a run that hits its own time-out still reports before the test
// stops waiting.
constexpr int TEST_RUN_WAIT_MS = 60000;

// The interpreters this process started for test runs (other test processes may run theirs at
// the same time).
QList<qint64> own_test_runs() {
    // Keeps only the matching processes whose parent is this test process. It reads the Linux
    // /proc/<pid>/stat file of each candidate.
    QList<qint64> own;
    for (const qint64 pid : testing::processes_running_from(QStringLiteral("orvane_regex_"))) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that exited between the listing and this open is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so the fields follow its ')'.
        const QByteArray text = stat.readAll();
        // Example: "812 (orvane_regex_a) S 800 ..." becomes "S 800 ..." after the last ')' plus
        // its following space. fields[0] is the state and fields[1] the parent pid, 800.
        // lastIndexOf is used in case the name itself contains ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == QCoreApplication::applicationPid())
            own << pid;
    }
    return own;
}

} // namespace

// Each test function gets a fresh, shown dialog, created in init with "old" as its pattern and
// destroyed in cleanup, so no state leaks between rows.
class TestRegexGeneratorDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<RegexGeneratorDialog> dialog;

    // Clicks a button and answers the message boxes it opens, in order.
    QStringList click_answering(QPushButton* button, int boxes) {
        // The answers are queued before the click because the click opens the boxes modally and
        // blocks until they are answered. If some are still unanswered, qWait(0) processes pending
        // events once more. The return value is the recorded boxes, which the tests compare with
        // "title|text" strings.
        ModalAnswerer answerer;
        for (int i = 0; i < boxes; ++i)
            answerer.box();
        QTest::mouseClick(button, Qt::LeftButton);
        if (!answerer.done())
            QTest::qWait(0);
        return answerer.boxes;
    }

    // Runs a test and waits until its outcome is shown.
    QStringList run_test(int boxes) {
        // The spy exists before the click, so a test_finished emitted during the click itself is
        // still counted.
        QSignalSpy finished(dialog.get(), &RegexGeneratorDialog::test_finished);
        ModalAnswerer answerer;
        for (int i = 0; i < boxes; ++i)
            answerer.box();
        QTest::mouseClick(dialog->test_button, Qt::LeftButton);
        // Input errors end inside the click without starting a run. The test waits only when no
        // signal has arrived yet and a run is actually under way.
        if (finished.isEmpty() && dialog->is_testing())
            finished.wait(TEST_RUN_WAIT_MS);
        // Boxes for a finished run can appear after the signal, so the event loop is spun until
        // every queued answer has been used.
        QTest::qWaitFor([&answerer] { return answerer.done(); }, TEST_RUN_WAIT_MS);
        return answerer.boxes;
    }

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    }
    void init() {
        // "old" is the pattern expected to remain whenever generation is refused or fails.
        dialog = std::make_unique<RegexGeneratorDialog>(nullptr, QStringLiteral("old"));
        // Replaces the dialog's own time-out so a slow interpreter start does not turn an ordinary
        // run into a time-out.
        dialog->test_timeout_ms = RUN_TIMEOUT_MS;
        dialog->show();
    }
    void cleanup() { dialog.reset(); }

    void generation_data() {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("pattern");
        // The dates and times differ between the samples: the pattern matches every line.
        const QString inferred =
            QStringLiteral("([^_]+)_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
        // The bracketed part marks the text to extract. The spaces and the newline around it show
        // that the target is trimmed before inference.
        QTest::newRow("marked target")
            << SAMPLES << QStringLiteral("  [CG 渲染]_2026-02-26_21-11-27\n")
            << QStringLiteral("生成成功|已生成正则表达式:\n") + inferred << inferred;
        QTest::newRow("description")
            << SAMPLES << QStringLiteral("数字")
            << QStringLiteral("生成成功|已生成正则表达式:\n\\d+") << QStringLiteral("\\d+");
        // A sample of only spaces and newlines counts as missing, so the pattern stays "old".
        QTest::newRow("no sample")
            << QStringLiteral(" \n ") << QStringLiteral("数字")
            << QStringLiteral("提示|请先输入示例文本") << QStringLiteral("old");
        QTest::newRow("no target")
            << SAMPLES << QString()
            << QStringLiteral("提示|请输入期望提取的内容（用 [] 标记）或描述提取目标")
            << QStringLiteral("old");
        // A closing bracket before the opening one does not form a marker, so generation fails and
        // keeps "old".
        QTest::newRow("brackets without marker")
            << SAMPLES << QStringLiteral("]x[")
            << QStringLiteral("生成失败|无法自动生成正则表达式，请手动输入或修改输入内容")
            << QStringLiteral("old");
    }
    void generation() {
        QFETCH(QString, sample);
        QFETCH(QString, target);
        QFETCH(QString, box);
        QFETCH(QString, pattern);
        dialog->sample_edit->setPlainText(sample);
        dialog->target_edit->setPlainText(target);
        // Every row answers exactly one box, so a second or missing box makes the comparison fail.
        QCOMPARE(click_answering(dialog->generate_button, 1), QStringList{box});
        QCOMPARE(dialog->regex_edit->text(), pattern);
        QCOMPARE(dialog->get_selected_regex(), pattern);
    }

    void templates_fill_the_pattern() {
        // Index 9 is the template whose pattern is the CJK character range checked below.
        QCOMPARE(dialog->template_buttons.size(), 15);
        QCOMPARE(dialog->template_buttons.first()->text(),
                 QStringLiteral("文件名前缀（下划线分隔）: ^(.+?)_"));
        QTest::mouseClick(dialog->template_buttons.at(9), Qt::LeftButton);
        QCOMPARE(dialog->regex_edit->text(), QStringLiteral("[\\u4e00-\\u9fa5]+"));
        QCOMPARE(dialog->get_selected_regex(), QStringLiteral("[\\u4e00-\\u9fa5]+"));
    }

    void test_lists_matches_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("boxes");
        // The sample holds 25 digits, running 1..9, 0 and then again. Match i is therefore i % 10:
        // the 10th is 0 and the 25th is 5. The total line follows the list.
        QString twenty_five = QStringLiteral("找到以下匹配项:\n\n");
        for (int i = 1; i <= 25; ++i)
            twenty_five += QStringLiteral("%1. %2\n").arg(i).arg(i % 10);
        twenty_five += QStringLiteral("\n... 共 25 条匹配结果");
        // With two groups, each match lists its groups joined by " | ".
        QTest::newRow("two groups joined") << "([a-z])(\\d)"
                                           << "a1 b2"
                                           << "找到以下匹配项:\n\n1. a | 1\n2. b | 2\n"
                                           << QStringList{};
        QTest::newRow("all 25 listed, then the total")
            << "\\d"
            << "1234567890\n\n 1234567890 \n12345" << twenty_five << QStringList{};
        // With Python's finditer, "y" matches at 0 with the group unset, which is shown as empty.
        // z* gives an empty match at the space, "xy" gives group "x", and z* gives another empty
        // match at the end: four entries.
        QTest::newRow("a group that took no part, empty matches")
            << "(x)?y|z*"
            << "y xy"
            << "找到以下匹配项:\n\n1. \n2. \n3. x\n4. \n"
            << QStringList{};
        // Unless the surrounding spaces are trimmed, the pattern would require a space before the
        // CJK run, and "中文" (after "c") would not match. Python's Unicode \d also accepts the
        // Arabic-Indic digit, so "中文" is found before it.
        QTest::newRow("Python's Unicode escapes and classes")
            << " [\\u4e00-\\u9fa5]+(?=\\d) "
            << "abc中文٣ 字1"
            << "找到以下匹配项:\n\n1. 中文\n2. 字\n"
            << QStringList{};
        QTest::newRow("no match") << "q+"
                                  << "abc"
                                  << "未找到匹配项，请检查正则表达式或示例文本" << QStringList{};
        // The result area and the box both carry Python's own compile message.
        QTest::newRow("syntax error")
            << "(a"
            << "abc"
            << "正则表达式错误:\nmissing ), unterminated subpattern at position 0"
            << QStringList{"正则错误|正则表达式语法错误:\nmissing ), "
                           "unterminated subpattern at position 0"};
        // Missing input only opens a box, and the result area stays empty.
        QTest::newRow("no pattern") << "  "
                                    << "abc"
                                    << "" << QStringList{"提示|请先输入或生成正则表达式"};
        QTest::newRow("no sample") << "a"
                                   << "\n"
                                   << "" << QStringList{"提示|请输入示例文本用于测试"};
    }
    void test_lists_matches() {
        QFETCH(QString, pattern);
        QFETCH(QString, sample);
        QFETCH(QString, result);
        QFETCH(QStringList, boxes);
        dialog->regex_edit->setText(pattern);
        dialog->sample_edit->setPlainText(sample);
        // As many answers are queued as boxes are expected. A run that opens more or fewer makes
        // the list differ.
        QCOMPARE(run_test(int(boxes.size())), boxes);
        QCOMPARE(dialog->result_area->toPlainText(), result);
    }

    void catastrophic_pattern_ends_with_a_time_out() {
        // Nested + followed by $ against a long run of a's that ends in '!' backtracks
        // exponentially. A short time-out makes the run end quickly.
        dialog->test_timeout_ms = 1500;
        dialog->regex_edit->setText(QStringLiteral("(a+)+$"));
        dialog->sample_edit->setPlainText(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaa!"));
        QSignalSpy finished(dialog.get(), &RegexGeneratorDialog::test_finished);
        QTest::mouseClick(dialog->test_button, Qt::LeftButton);
        // The window keeps handling events while the pattern runs.
        QVERIFY(dialog->is_testing());
        QVERIFY(!dialog->test_button->isEnabled());
        // The template click is handled while the pattern still runs, which shows the event loop
        // is not blocked.
        QTest::mouseClick(dialog->template_buttons.first(), Qt::LeftButton);
        QCOMPARE(dialog->regex_edit->text(), QStringLiteral("^(.+?)_"));
        QVERIFY(finished.wait(TEST_RUN_WAIT_MS));
        QVERIFY2(dialog->result_area->toPlainText().startsWith(QStringLiteral("测试超时")),
                 qPrintable(dialog->result_area->toPlainText()));
        QVERIFY(dialog->test_button->isEnabled());
        // After the time-out, no interpreter started by this process is left running.
        QVERIFY(own_test_runs().isEmpty());
    }

    void closing_during_a_test_ends_its_interpreter() {
        dialog->regex_edit->setText(QStringLiteral("(a+)+$"));
        // Four more a's than in the time-out test, so the run is still going when the dialog is
        // destroyed.
        dialog->sample_edit->setPlainText(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"));
        QTest::mouseClick(dialog->test_button, Qt::LeftButton);
        QVERIFY(dialog->is_testing());
        // Polls own_test_runs until the test interpreter appears, so the pids below are known
        // before the dialog goes away.
        const QList<qint64> running = testing::wait_for_processes(own_test_runs, TEST_RUN_WAIT_MS);
        QVERIFY(!running.isEmpty());
        // Destroying the dialog mid-run must already have ended each recorded process when reset
        // returns.
        dialog.reset();
        for (const qint64 pid : running)
            QVERIFY(!testing::process_exists(pid));
        QVERIFY(own_test_runs().isEmpty());
    }

    void confirmation_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("accepted");
        // Surrounding spaces are trimmed on confirm, so the stored pattern is "\d+".
        QTest::newRow("trimmed pattern") << "  \\d+ " << QStringList{} << true;
        QTest::newRow("empty") << " " << QStringList{"提示|请先输入或生成正则表达式"} << false;
        QTest::newRow("does not compile")
            << "[a"
            << QStringList{"正则错误|正则表达式语法错误:\nunterminated character set at position 0"}
            << false;
    }
    void confirmation() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, boxes);
        QFETCH(bool, accepted);
        dialog->regex_edit->setText(pattern);
        QCOMPARE(click_answering(dialog->confirm_button, int(boxes.size())), boxes);
        QCOMPARE(dialog->result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // An accepted dialog closes. A refused confirm leaves it shown with the box answered.
        QCOMPARE(dialog->isVisible(), !accepted);
        if (accepted)
            QCOMPARE(dialog->get_selected_regex(), QStringLiteral("\\d+"));
    }

    void help_lists_the_syntax() {
        ModalAnswerer answerer;
        QString text;
        answerer.add([&text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->windowTitle() != QStringLiteral("正则表达式语法帮助"))
                return false;
            text = box->text();
            box->accept();
            return true;
        });
        QTest::mouseClick(dialog->help_button, Qt::LeftButton);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The help text is checked by line count and a few exact lines, including the two-space
        // line at index 35.
        QCOMPARE(lines.size(), 42);
        QCOMPARE(lines.at(9), QStringLiteral("  [^abc] 匹配除方括号中字符外的任意字符"));
        QCOMPARE(lines.at(35), QStringLiteral("  "));
    }

    // show_regex_generator returns the pattern on confirm and nullopt on cancel. "a+" is left
    // unedited, so the confirmed result equals the initial pattern.
    void free_function_answers_by_outcome() {
        for (const bool accept : {false, true}) {
            ModalAnswerer answerer;
            answerer.add([accept](QWidget* modal) {
                auto* shown = qobject_cast<RegexGeneratorDialog*>(modal);
                if (!shown)
                    return false;
                (accept ? shown->confirm_button : shown->cancel_button)->click();
                return true;
            });
            const std::optional<QString> chosen =
                show_regex_generator(nullptr, QStringLiteral("a+"));
            QCOMPARE(chosen, accept ? std::optional<QString>(QStringLiteral("a+")) : std::nullopt);
        }
    }
};

QTEST_MAIN(TestRegexGeneratorDialog)
#include "test_regex_generator_dialog.moc"
