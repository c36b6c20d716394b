// The exit saves of the window: run while the window is still on screen, and a failure is shown
// in a box instead of reaching only standard output.

#include "app/exit_sequence.h"
#include "config/settings.h"
#include "storage/custom_node_storage.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/modal_answerer.h"

#include <QDir>

using namespace orvane;
using orvane::testing::ModalAnswerer;

class TestExitSaves : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void failed_exit_saves_are_shown_in_a_box() {
        // Folders where the two files belong: neither can be written, even by root.
        QVERIFY(QDir().mkpath(get_storage_path() + QStringLiteral("/occupied")));
        QVERIFY(QDir().mkpath(settings().get_settings_path() + QStringLiteral("/occupied")));

        OrvaneWindow window;
        window.exit_saves = [] { return cleanup_application(); };
        window.show();
        ModalAnswerer answerer;
        bool window_was_shown = false;
        answerer.add([&answerer, &window, &window_was_shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            window_was_shown = window.isVisible();
            answerer.boxes << QStringLiteral("%1|%2|%3")
                                  .arg(int(box->icon()))
                                  .arg(box->windowTitle(), box->text());
            box->accept();
            return true;
        });
        window.close();
        QTRY_VERIFY(answerer.done());
        QVERIFY(!window.isVisible());
        QVERIFY(window_was_shown); // the box came while the window was still there

        QCOMPARE(window.failed_exit_saves().size(), 2);
        QVERIFY(window.failed_exit_saves()[0].startsWith(QStringLiteral("自定义节点: ")));
        QVERIFY(window.failed_exit_saves()[1].startsWith(QStringLiteral("设置: ")));
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("%1|保存失败|退出时以下内容保存失败，本次的更改没有写入"
                                            "磁盘（原文件保持不变）：\n\n%2\n\n"
                                            "请检查存储文件夹的磁盘空间和写入权限。")
                                 .arg(int(QMessageBox::Critical))
                                 .arg(window.failed_exit_saves().join(QLatin1Char('\n')))});
        // The saves ran once: the process's exit routine does not repeat them.
        QVERIFY(window.exit_saves_ran());
        QVERIFY(cleanup_application_done());
        QVERIFY(cleanup_application().isEmpty());
    }
};

QTEST_MAIN(TestExitSaves)
#include "test_exit_saves.moc"
