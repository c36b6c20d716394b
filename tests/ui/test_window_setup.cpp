/*
 * Exercises the window's embedded-Python set-up with a ModalAnswerer that answers the question,
 * the progress dialog and the result box, and whose boxes list holds every message box seen as
 * title and text joined by |. Before each set-up, new_target points the target variable at a new
 * folder, so no run installs over another. action covers declining, a real install and a blocked
 * target folder; the other tests cover the automatic set-up at start and deleting the window
 * mid-set-up.
 */
#include "modal_answerer.h"
#include "config/settings.h"
#include "core/engine/engine_error.h"
#include "core/engine/python_locator.h"
#include "core/setup/embedded_python_setup.h"
#include "core/setup/setup_thread.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "utils/emitting_stream.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// Title and text of the question, joined by | in the form answerer.boxes records.
const QString QUESTION =
    QStringLiteral("初始化嵌入式 Python|这将下载并配置嵌入式 Python 环境（约 15-20MB）。\n"
                   "安装后可在节点中使用第三方库（如 requests、pandas 等）。\n\n是否继续？");

} // namespace

// "🔧 初始化环境": the question, the progress dialog, the set-up on its worker thread and the
// result, against a target folder given by ORVANE_SETUP_TARGET_DIR.
class TestWindowSetup : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    // Counts new_target calls so each target folder name is unique within the test case: target1,
    // target2 and so on.
    int runs = 0;

    // Only sets the variable; the folder is not created, which lets the blocked row put a file at
    // that path first.
    QString new_target() {
        const QString folder = work.filePath(QStringLiteral("target%1").arg(++runs));
        qputenv(SETUP_TARGET_ENV_VAR.toUtf8().constData(), folder.toUtf8());
        return folder;
    }

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        QVERIFY(work.isValid());
    }

    void cleanupTestCase() { qunsetenv(SETUP_TARGET_ENV_VAR.toUtf8().constData()); }

    // An empty result box or console line means none is expected: declining ends after the
    // question.
    void action_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result_box");
        QTest::addColumn<QString>("console_line");
        QTest::newRow("declined") << QStringLiteral("no") << QString() << QString();
        QTest::newRow("installed") << QStringLiteral("ok") << QStringLiteral("成功|初始化完成！")
                                   << QStringLiteral("嵌入式 Python 环境初始化成功！");
        QTest::newRow("target folder cannot be made")
            << QStringLiteral("blocked")
            << QStringLiteral("失败|初始化失败:\n初始化失败，请查看控制台输出。")
            << QStringLiteral("嵌入式 Python 环境初始化失败: 初始化失败，请查看控制台输出。");
    }

    void action() {
        QFETCH(QString, kind);
        QFETCH(QString, result_box);
        QFETCH(QString, console_line);
        QString target = new_target();
        // A file at the target path makes creating target/python_embedded fail; the console must
        // then name that exact path.
        if (kind == QLatin1String("blocked")) {
            // A file where the target folder should be.
            QFile blocker(target);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
        }

        OrvaneWindow window;
        window.show();
        QStringList printed;
        connect(window.console_stream, &EmittingStream::textWritten, this,
                [&printed](const QString& text) { printed << text.trimmed(); });

        ModalAnswerer answerer;
        // The question comes first: No for the declined row, Yes otherwise.
        answerer.box(kind == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes);
        QStringList progress_seen;
        // A set-up that fails at once may close its progress dialog before it can be seen.
        const bool watch_progress = kind == QLatin1String("ok");
        if (kind != QLatin1String("no")) {
            if (watch_progress)
                answerer.add([&](QWidget* modal) {
                    auto* progress = qobject_cast<QProgressDialog*>(modal);
                    if (!progress)
                        return false;
                    progress_seen << progress->windowTitle()
                                  << (progress->windowModality() == Qt::WindowModal
                                          ? QStringLiteral("window-modal")
                                          : QStringLiteral("other"));
                    // A second trigger while a set-up runs starts nothing and asks nothing.
                    window.setup_environment_action->trigger();
                    // Only direct SetupThread children are counted; the expected 1 is the set-up
                    // already running.
                    progress_seen << QString::number(
                        window.findChildren<SetupThread*>(QString(), Qt::FindDirectChildrenOnly)
                            .size());
                    // "取消" only hides the dialog; the set-up runs on and still reports.
                    auto* cancel = progress->findChild<QPushButton*>();
                    progress_seen << cancel->text();
                    cancel->click();
                    // The expected answer is hidden: the dialog is no longer visible and
                    // wasCanceled() is false after the click.
                    progress_seen << (progress->isVisible()     ? QStringLiteral("visible")
                                      : progress->wasCanceled() ? QStringLiteral("canceled")
                                                                : QStringLiteral("hidden"));
                    return true;
                });
            answerer.box();
        }
        window.setup_environment_action->trigger();
        // Allows up to ten minutes for a real download and install.
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), 600000);
        QTRY_VERIFY(window.findChildren<SetupThread*>().isEmpty());

        QStringList expected_boxes{QUESTION};
        if (!result_box.isEmpty())
            expected_boxes << result_box;
        QCOMPARE(answerer.boxes, expected_boxes);
        if (watch_progress)
            QCOMPARE(progress_seen,
                     (QStringList{QStringLiteral("初始化中"), QStringLiteral("window-modal"),
                                  QStringLiteral("1"), QStringLiteral("取消"),
                                  QStringLiteral("hidden")}));
        QTRY_VERIFY(console_line.isEmpty() || printed.contains(console_line));
        if (kind == QLatin1String("blocked"))
            QVERIFY(printed.contains(QStringLiteral("安装失败: 无法创建目录: ") +
                                     QDir::toNativeSeparators(target) +
                                     QStringLiteral("/python_embedded")));
        const QString python = QDir(target).filePath(QStringLiteral("python_embedded/bin/python3"));
        // The interpreter file exists only after the successful install; declining and the blocked
        // folder leave none.
        QCOMPARE(QFileInfo::exists(python), kind == QLatin1String("ok"));
        QVERIFY(window.findChildren<QProgressDialog*>().isEmpty() ||
                !window.findChild<QProgressDialog*>()->isVisible());
    }

    // With "启动时自动检查并初始化嵌入式环境" on and no node interpreter anywhere, the window sets
    // one up at start without asking, showing the set-up's progress; with one found it does
    // nothing.
    void automatic_initialisation_at_start() {
        // Saves TAVRIN_EMBEDDED and clears both it and the configured interpreter so the search
        // below sees only what else exists; if it still finds one, the variable is restored and
        // the test skipped.
        const QByteArray variable = qgetenv("TAVRIN_EMBEDDED");
        qunsetenv("TAVRIN_EMBEDDED");
        set_configured_interpreter(QString());
        bool none = false;
        try {
            _find_embedded_python();
        } catch (const InterpreterNotFoundError&) {
            none = true;
        }
        if (!none) {
            qputenv("TAVRIN_EMBEDDED", variable);
            QSKIP("a node interpreter exists in the program's folder");
        }
        const QString target = new_target();
        settings().set(QStringLiteral("embedded_python.auto_init"), true);
        ModalAnswerer answerer;
        bool progress_seen = false;
        // The only modals expected are the progress dialog, marked here, and then the success box;
        // no question is asked.
        answerer.add([&](QWidget* modal) {
            progress_seen = qobject_cast<QProgressDialog*>(modal);
            return progress_seen;
        });
        answerer.box();
        {
            // The inner scope destroys each window before the checks that follow it.
            OrvaneWindow window;
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), 600000);
        }
        QVERIFY(progress_seen);
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("成功|初始化完成！")});
        const QString python = QDir(target).filePath(QStringLiteral("python_embedded/bin/python3"));
        QVERIFY(QFileInfo::exists(python));

        // Now there is one (the variable names it): the next start sets nothing up.
        qputenv("TAVRIN_EMBEDDED", python.toUtf8());
        const QString second = new_target();
        {
            OrvaneWindow window;
            window.show();
            // 200 ms of events gives a start-up set-up the chance to begin; none may.
            QTest::qWait(200);
            QVERIFY(window.findChildren<SetupThread*>().isEmpty());
        }
        QVERIFY(!QFileInfo::exists(second));
        settings().set(QStringLiteral("embedded_python.auto_init"), false);
        qputenv("TAVRIN_EMBEDDED", variable);
        // qputenv with the empty saved value leaves the variable set but empty, so a variable that
        // was absent is removed again.
        if (variable.isEmpty())
            qunsetenv("TAVRIN_EMBEDDED");
    }

    // The window closed while its set-up runs stops the set-up and waits for its thread.
    void window_destroyed_while_running() {
        new_target();
        // Created with new and watched through a QPointer, which becomes null once the window is
        // deleted.
        auto* window = new OrvaneWindow;
        window->show();
        QPointer<OrvaneWindow> alive(window);
        ModalAnswerer answerer;
        answerer.box(QMessageBox::Yes);
        // The progress dialog showing means the set-up is running; the window is then scheduled
        // for deletion from inside the event loop.
        answerer.add([window](QWidget* modal) {
            if (!qobject_cast<QProgressDialog*>(modal))
                return false;
            window->deleteLater();
            return true;
        });
        window->setup_environment_action->trigger();
        // alive turns null only when deletion has finished; the ten-minute limit also covers a
        // set-up that runs to its end.
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 600000);
        QVERIFY(answerer.done());
    }
};

QTEST_MAIN(TestWindowSetup)
#include "test_window_setup.moc"
