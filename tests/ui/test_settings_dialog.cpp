/*
 * Exercises the settings dialog against the global settings store and its file on disk. When
 * built, each control shows the stored value after clamping or falling back to a default. OK
 * writes the normalised values and prints the file path, while Cancel leaves both store and file
 * untouched. init resets the theme to dark, replaces the global store with a fresh one and deletes
 * the file, so every test starts without a file. The helpers read and change any control type
 * generically, and saved() rereads the file through a second store, so checks see what was written
 * rather than what is in memory.
 */
#include "config/cluster_settings.h"
#include "config/settings.h"
#include "test_support.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window/orvane_window.h"
#include "ui/modal_answerer.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"
#include "values/json_reader.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// Everything printed while it lives.
struct PrintCapture : PrintSink {
    // Captures from construction to destruction, so it is declared exactly where capturing should
    // start. Lines are trimmed before they are stored.
    QStringList lines;
    PrintCapture() { set_print_sink(this); }
    ~PrintCapture() override { set_print_sink(nullptr); }
    void write(const QString& message, const QString&) override { lines << message.trimmed(); }
};

// JSON text that cannot be parsed becomes a marker string, so a bad row fails its comparison
// instead of comparing two empty values.
Json json(const QString& text) {
    const std::optional<Json> value = read_json(text.toStdString());
    return value ? *value : Json("<invalid test JSON>");
}

QByteArray settings_file() {
    QFile file(settings().get_settings_path());
    // A missing file reads as an empty array, which window_ignores_a_cancelled_dialog uses to show
    // that nothing was written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json saved(const QString& key) {
    // A separate store on the same path loads the file itself. A key absent from the file yields
    // "<missing>".
    Settings reread(settings().get_settings_path());
    reread.load();
    return reread.get(key, "<missing>");
}

// What a control shows: the text of spin boxes, drop-downs and fields, "true"/"false" for check
// boxes.
QString shown(QWidget* control) {
    // QAbstractSpinBox covers both int and double spin boxes. text() includes any suffix such as "
    // 像素" and special text such as "自动".
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spin->text();
    if (auto* check = qobject_cast<QCheckBox*>(control))
        return check->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* field = qobject_cast<QLineEdit*>(control))
        return field->text();
    return QStringLiteral("<unknown control>");
}

// Gives every control a value other than the one it shows.
void change(QWidget* control) {
    // An int spin box moves to its maximum, or to its minimum when already at the maximum. The
    // double spin box is set to 1.21, inside the 1.05 to 1.30 zoom range the data rows show.
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(spin->value() == spin->maximum() ? spin->minimum() : spin->maximum());
    else if (auto* double_spin = qobject_cast<QDoubleSpinBox*>(control))
        double_spin->setValue(1.21);
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        check->toggle();
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // The next entry that can be chosen (an entry that is not available yet cannot).
        for (int step = 1; step <= combo->count(); ++step) {
            // Wraps around. With 3 entries and current index 2, step 1 gives index 0. If no other
            // entry is enabled, the final step lands back on the current index.
            const int index = (combo->currentIndex() + step) % combo->count();
            // Disabled entries, such as a language not yet offered, are skipped.
            if (combo->model()->flags(combo->model()->index(index, 0)) & Qt::ItemIsEnabled) {
                combo->setCurrentIndex(index);
                break;
            }
        }
    }
    else if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(QStringLiteral("改过的值"));
}

void press(SettingsDialog& dialog, QDialogButtonBox::StandardButton button) {
    dialog.button_box->button(button)->click();
}

} // namespace

// The settings dialog against the real settings store and file: filling with clamping, saving
// with its special values, cancelling, the browse buttons, and what the window does after it.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { orvane::testing::enter_temporary_working_dir(); }
    void init() {
        theme_manager().set_theme(QStringLiteral("dark"));
        // Assigning a fresh Settings to the global store drops whatever the previous test set.
        settings() = Settings();
        QFile::remove(settings().get_settings_path());
    }

    void pages() {
        SettingsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("设置"));
        QCOMPARE(dialog.minimumSize(), QSize(600, 500));
        QStringList titles;
        for (int i = 0; i < dialog.tabs->count(); ++i)
            titles << dialog.tabs->tabText(i);
        QCOMPARE(titles,
                 (QStringList{"窗口", "画布", "节点", "执行", "嵌入式环境", "界面", "日志"}));
        // The count of keys is the count of controls that round_trip and cancel_writes_nothing
        // iterate over.
        QCOMPARE(dialog.keys().size(), 29);
        // The Dask scheduler's address, with its "测试连接", on the execution page.
        QWidget* scheduler = dialog.control(DASK_SCHEDULER_KEY);
        QVERIFY(scheduler);
        // A control's parent widget is its tab page, so indexOf gives the page: 3 is "执行".
        QCOMPARE(dialog.tabs->indexOf(scheduler->parentWidget()), 3);
        QCOMPARE(dialog.dask_test_button->text(), QStringLiteral("测试连接"));
        // The multithread limit, 0 shown as "自动", on the execution page.
        QWidget* limit = dialog.control(QStringLiteral("execution.max_threads"));
        QVERIFY(limit);
        QCOMPARE(dialog.tabs->indexOf(limit->parentWidget()), 3);
        // The extra autosave row sits with the canvas behaviour, above that page's note.
        QWidget* autosave = dialog.control(SettingsDialog::AUTOSAVE_INTERVAL_KEY);
        QCOMPARE(dialog.tabs->indexOf(autosave->parentWidget()), 1);
        QStringList labels;
        for (QLabel* label : dialog.tabs->widget(1)->findChildren<QLabel*>())
            labels << label->text();
        // Exactly one label mentions autosave, and the page note is the last label, so the
        // autosave row sits above the note.
        QCOMPARE(labels.filter(QStringLiteral("自动保存")),
                 QStringList{QStringLiteral("自动保存间隔（秒，0 为关闭）:")});
        QCOMPARE(labels.last(), QStringLiteral("注意：本页设置点击确定后立即生效"));
    }

    // stored is put into the store before the dialog is built. display is what the control then
    // shows, and written is what OK leaves in the file.
    void filling_and_saving_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // JSON text
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("written"); // JSON text stored on OK
        QTest::newRow("x null") << "window.x"
                                << "null"
                                << "自动"
                                << "null";
        // 0 and null both show "自动" and are both written back as null.
        QTest::newRow("x zero") << "window.x"
                                << "0"
                                << "自动"
                                << "null";
        QTest::newRow("y set") << "window.y"
                               << "-20"
                               << "-20"
                               << "-20";
        QTest::newRow("width above") << "window.width"
                                     << "5000"
                                     << "3840 像素"
                                     << "3840";
        QTest::newRow("width below") << "window.width"
                                     << "10"
                                     << "400 像素"
                                     << "400";
        // A number beyond 64 bits still clamps to the maximum, 2160, instead of failing to load.
        QTest::newRow("height past 64 bits") << "window.height"
                                             << "123456789012345678901234567890"
                                             << "2160 像素"
                                             << "2160";
        // Fractions are rounded: 700.6 shows and saves as 701.
        QTest::newRow("height fraction") << "window.height"
                                         << "700.6"
                                         << "701 像素"
                                         << "701";
        // A value that is not a number falls back to the default width, 1000.
        QTest::newRow("width not a number") << "window.width"
                                            << "\"wide\""
                                            << "1000 像素"
                                            << "1000";
        // Shown with two decimals (1.30) but saved as the number 1.3.
        QTest::newRow("zoom above") << "graphics.zoom_speed"
                                    << "2"
                                    << "1.30"
                                    << "1.3";
        QTest::newRow("zoom below") << "graphics.zoom_speed"
                                    << "1.0"
                                    << "1.05"
                                    << "1.05";
        QTest::newRow("grid below") << "graphics.grid_size"
                                    << "1"
                                    << "5 像素"
                                    << "5";
        QTest::newRow("font above") << "ui.font_size"
                                    << "40"
                                    << "20 磅"
                                    << "20";
        QTest::newRow("autosave above") << "autosave.interval_seconds"
                                        << "100000"
                                        << "86400"
                                        << "86400";
        QTest::newRow("autosave off") << "autosave.interval_seconds"
                                      << "0"
                                      << "0"
                                      << "0";
        // A value that is not a boolean shows the check box as checked.
        QTest::newRow("check not boolean") << "nodes.confirm_node_deletion"
                                           << "\"no\""
                                           << "true"
                                           << "true";
        QTest::newRow("check false") << "execution.stop_on_error"
                                     << "false"
                                     << "false"
                                     << "false";
        // An unknown theme name shows the dark entry, and OK writes "dark".
        QTest::newRow("theme unknown") << "ui.theme"
                                       << "\"solarized\""
                                       << "暗黑"
                                       << "\"dark\"";
        QTest::newRow("theme light") << "ui.theme"
                                     << "\"light\""
                                     << "明亮"
                                     << "\"light\"";
        // No English interface exists yet: only Chinese can be chosen and kept.
        QTest::newRow("language") << "ui.language"
                                  << "\"en_US\""
                                  << "简体中文"
                                  << "\"zh_CN\"";
        QTest::newRow("python path null") << "embedded_python.path"
                                          << "null"
                                          << ""
                                          << "null";
        // A path of only spaces is kept in the field but saved as null.
        QTest::newRow("python path blank") << "embedded_python.path"
                                           << "\"  \""
                                           << "  "
                                           << "null";
        // A path is kept only when it is a working Python 3.
        QTest::newRow("python path padded") << "embedded_python.path"
                                            << "\" /usr/bin/python3 \""
                                            << " /usr/bin/python3 "
                                            << "\"/usr/bin/python3\"";
        // A blank or null log directory is saved as "output_logs", and an empty file name as
        // "output_log.txt".
        QTest::newRow("log dir blank") << "logging.log_dir"
                                       << "\" \""
                                       << " "
                                       << "\"output_logs\"";
        QTest::newRow("log dir null") << "logging.log_dir"
                                      << "null"
                                      << ""
                                      << "\"output_logs\"";
        QTest::newRow("log file empty") << "logging.log_filename"
                                        << "\"\""
                                        << ""
                                        << "\"output_log.txt\"";
    }
    void filling_and_saving() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, display);
        QFETCH(QString, written);
        // Set before the dialog exists, because the dialog reads the store when it is built.
        settings().set(key, json(stored));
        SettingsDialog dialog;
        QWidget* control = dialog.control(key);
        QVERIFY(control);
        QCOMPARE(shown(control), display);
        PrintCapture printed;
        press(dialog, QDialogButtonBox::Ok);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // OK prints exactly one line, naming the settings file.
        QCOMPARE(printed.lines,
                 QStringList{QStringLiteral("已保存设置到: ") + settings().get_settings_path()});
        QCOMPARE(saved(key), json(written));
    }

    // Every control changed, saved, read back from the file by a new store: a new dialog shows
    // the same.
    void round_trip() {
        QStringList changed;
        {
            SettingsDialog dialog;
            for (const QString& key : dialog.keys()) {
                change(dialog.control(key));
                // The interpreter must be a working Python 3 for OK to keep it.
                if (key == QLatin1String("embedded_python.path"))
                    qobject_cast<QLineEdit*>(dialog.control(key))
                        ->setText(QStringLiteral("/usr/bin/python3"));
                // The shown text is recorded after the change, including the forced interpreter
                // path, so it is compared with what a fresh dialog shows.
                changed << shown(dialog.control(key));
            }
            press(dialog, QDialogButtonBox::Ok);
        }
        const Json zoom = saved(QStringLiteral("graphics.zoom_speed"));
        // The zoom is saved as the float 1.21, not rounded to the two-decimal display.
        QVERIFY(zoom.is_number_float());
        QCOMPARE(zoom.get<double>(), 1.21);
        settings() = Settings();
        // The global store is replaced and reloaded from the file, so the reopened dialog shows
        // only what was saved.
        QVERIFY(settings().load());
        SettingsDialog reopened;
        QStringList shown_again;
        for (const QString& key : reopened.keys())
            shown_again << shown(reopened.control(key));
        // keys() returns the same order both times, so the lists compare entry by entry.
        QCOMPARE(shown_again, changed);
    }

    void cancel_writes_nothing() {
        // Saving first creates a file whose bytes can be compared after Cancel.
        QVERIFY(settings().save());
        const QByteArray before = settings_file();
        const Json tree_before = settings().tree();
        PrintCapture printed;
        SettingsDialog dialog;
        for (const QString& key : dialog.keys())
            change(dialog.control(key));
        press(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(settings_file(), before);
        // The in-memory tree is unchanged too, not just the file.
        QCOMPARE(settings().tree(), tree_before);
        QCOMPARE(printed.lines, QStringList());
    }

    void typing_a_position() {
        SettingsDialog dialog;
        auto* x = qobject_cast<QSpinBox*>(dialog.control(QStringLiteral("window.x")));
        // Plain digits, the special text "自动" (read as 0) and a negative position are each typed
        // and parsed.
        for (const auto& [typed, value] :
             {std::pair{QStringLiteral("150"), 150}, std::pair{QStringLiteral("自动"), 0},
              std::pair{QStringLiteral("-999"), -999}}) {
            // Selecting all makes the committed text replace the current text rather than insert
            // into it.
            x->findChild<QLineEdit*>()->selectAll();
            // Committed as an input method does, which is how "自动" is typed.
            QInputMethodEvent input;
            input.setCommitString(typed);
            QApplication::sendEvent(x->findChild<QLineEdit*>(), &input);
            // interpretText parses the text now rather than when focus leaves.
            x->interpretText();
            QCOMPARE(x->value(), value);
        }
    }

    void browse_buttons_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("folder");
        QTest::newRow("python") << "embedded_python.path"
                                << "选择 Python 解释器" << false;
        QTest::newRow("log dir") << "logging.log_dir"
                                 << "选择日志目录" << true;
    }
    void browse_buttons() {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(bool, folder);
        // The file or folder is created first so the file dialog can select an existing item.
        const QString chosen = QDir::current().filePath(folder ? QStringLiteral("logs_here")
                                                               : QStringLiteral("python3"));
        if (folder)
            QDir().mkpath(chosen);
        else
            QFile(chosen).open(QIODevice::WriteOnly);
        SettingsDialog dialog;
        ModalAnswerer answerer;
        QStringList filters;
        // Only the file dialog with this row's title is answered. Anything else is left to other
        // handlers.
        answerer.add([&](QWidget* modal) {
            auto* file_dialog = qobject_cast<QFileDialog*>(modal);
            if (!file_dialog || file_dialog->windowTitle() != title)
                return false;
            filters = file_dialog->nameFilters();
            file_dialog->selectFile(chosen);
            // accept is invoked through the meta-object, as a slot call.
            QMetaObject::invokeMethod(file_dialog, "accept");
            return true;
        });
        (folder ? dialog.log_dir_browse_button : dialog.python_browse_button)->click();
        QVERIFY(answerer.done());
        // The field receives the absolute path that was chosen.
        QCOMPARE(qobject_cast<QLineEdit*>(dialog.control(key))->text(), chosen);
        if (!folder)
            QCOMPARE(filters, (QStringList{"Python 可执行文件 (python python3 python3.*)",
                                           "所有文件 (*)"}));
    }

    // current is the theme when the window is built, and stored is written to the store
    // afterwards, so the dialog shows stored. theme_index picks a combo entry, and change_width
    // also sets the autosave interval to 5.
    void window_applies_accepted_settings_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("theme_index");   // -1: left as shown
        QTest::addColumn<bool>("change_width"); // and the autosave interval
        QTest::addColumn<QString>("theme");
        QTest::newRow("to light") << "dark"
                                  << "dark" << 1 << false << "light";
        QTest::newRow("unknown stored goes dark") << "light"
                                                  << "solarized" << -1 << true << "dark";
        QTest::newRow("unchanged") << "light"
                                   << "light" << -1 << false << "light";
    }
    void window_applies_accepted_settings() {
        QFETCH(QString, current);
        QFETCH(QString, stored);
        QFETCH(int, theme_index);
        QFETCH(bool, change_width);
        QFETCH(QString, theme);
        // The theme is set before the window exists so the window starts with it. The second set
        // happens after construction, so only the dialog sees the stored value.
        settings().set(QStringLiteral("ui.theme"), current.toStdString());
        OrvaneWindow window;
        settings().set(QStringLiteral("ui.theme"), stored.toStdString());
        QVERIFY(window.settings_action->isEnabled());
        PrintCapture printed;
        ModalAnswerer answerer;
        answerer.add([&](QWidget* modal) {
            auto* dialog = qobject_cast<SettingsDialog*>(modal);
            if (!dialog)
                return false;
            if (theme_index >= 0)
                qobject_cast<QComboBox*>(dialog->control(QStringLiteral("ui.theme")))
                    ->setCurrentIndex(theme_index);
            if (change_width) {
                qobject_cast<QSpinBox*>(dialog->control(QStringLiteral("window.width")))
                    ->setValue(1280);
                qobject_cast<QSpinBox*>(dialog->control(SettingsDialog::AUTOSAVE_INTERVAL_KEY))
                    ->setValue(5);
            }
            press(*dialog, QDialogButtonBox::Ok);
            return true;
        });
        // One box is queued for the confirmation message the window shows after the dialog is
        // accepted.
        answerer.box();
        window.settings_action->trigger();
        QVERIFY(answerer.done());

        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("设置已保存|窗口、日志和启动时执行的设置将在下次启动时"
                                            "生效，其余设置已立即生效。")});
        QCOMPARE(printed.lines.last(), QStringLiteral("设置已保存。"));
        QCOMPARE(theme_manager().current_theme(), theme);
        // The window's style sheet, canvas colour and theme action text and tooltip all follow the
        // theme now in effect.
        QCOMPARE(window.styleSheet(), theme_manager().get_stylesheet());
        QCOMPARE(window.scene->backgroundBrush().color(),
                 theme_manager().get_qcolor(QStringLiteral("canvas_bg")));
        const QVariantMap info = theme_manager().get_theme_info();
        QCOMPARE(window.theme_action->text(),
                 info.value(QStringLiteral("icon")).toString() + QStringLiteral(" 切换主题"));
        QCOMPARE(window.theme_action->toolTip(),
                 QStringLiteral("当前主题: %1，点击切换")
                     .arg(info.value(QStringLiteral("name")).toString()));
        QCOMPARE(saved(QStringLiteral("ui.theme")), Json(theme.toStdString()));
        // Set only when the window width was changed in the dialog.
        QCOMPARE(window.keep_stored_geometry, change_width);
        // The interval is in milliseconds: 5 seconds gives 5000. An untouched fresh store gives
        // 60000.
        QCOMPARE(window.autosave_timer->interval(), change_width ? 5000 : 60000);
    }

    void window_ignores_a_cancelled_dialog() {
        OrvaneWindow window;
        PrintCapture printed;
        ModalAnswerer answerer;
        answerer.add([](QWidget* modal) {
            auto* dialog = qobject_cast<SettingsDialog*>(modal);
            if (!dialog)
                return false;
            // A theme entry is chosen but the dialog is rejected: the theme stays dark from init,
            // nothing is printed, and no file appears.
            qobject_cast<QComboBox*>(dialog->control(QStringLiteral("ui.theme")))
                ->setCurrentIndex(1);
            dialog->reject();
            return true;
        });
        window.settings_action->trigger();
        QVERIFY(answerer.done());
        QCOMPARE(printed.lines, QStringList());
        QCOMPARE(theme_manager().current_theme(), QStringLiteral("dark"));
        QVERIFY(settings_file().isEmpty());
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
