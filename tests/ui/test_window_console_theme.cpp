/*
 * Checks how the main window wires up its console and theme, using the process-wide
 * `theme_manager()` and `settings()` objects that `init` resets before every test. The window
 * installs its console stream as the global print sink when it is built and removes it when it
 * closes. Printed lines go to the console widget and, depending on the logging settings, to a log
 * file. Any theme change, whether made with the toolbar action or by another caller, restyles the
 * window and the canvas and calls `update_theme` on each `ThemedItem` in the scene; a toggle also
 * saves the theme to the settings file. Pixel counts taken from grabbed widgets check what the
 * stylesheet actually draws.
 */
#include "config/settings.h"
#include "test_support.h"
#include "ui/main_window/console_panel.h"
#include "ui/main_window/orvane_window.h"
#include "utils/emitting_stream.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"
#include "utils/themed_item.h"

#include <QAction>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

using namespace orvane;

namespace {

// A canvas item that follows the theme, the way canvas item classes do.
class CountingItem : public QGraphicsRectItem, public ThemedItem {
public:
    // Counts calls so the test can see that each theme change reaches the item exactly once.
    int updates = 0;
    QString seen_canvas;
    void update_theme() override {
        ++updates;
        // Reads the canvas colour during the call, which proves the manager has already switched
        // theme when items are told.
        seen_canvas = theme_manager().get_color(QStringLiteral("canvas_bg"));
    }
};

// Returns the non-empty lines of a UTF-8 file, or an empty list when the file cannot be opened;
// the disabled-logging test relies on a missing file reading as empty.
QStringList read_lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// How many pixels of an image are within a small distance of a colour.
int pixels_near(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, and under 24 counts as
            // near; for example (25,25,25) against (20,20,20) gives 15 and counts, while
            // (30,30,30) gives 30 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                24)
                ++count;
        }
    return count;
}

// Reads the settings file on disk rather than the in-memory settings, so the check proves the
// toggle was saved; if the file cannot be opened the result is an empty `Json`.
Json saved_settings() {
    QFile file(settings().get_settings_path());
    return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString()) : Json();
}

} // namespace

// The main window's console and theme wiring: printing while open, the log settings, the
// stored theme from the first frame and the toolbar toggle.
class TestWindowConsoleTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void init() {
        // Theme and settings are shared by the whole process, so each test starts from the dark
        // theme and default settings.
        theme_manager().set_theme(QStringLiteral("dark"));
        settings() = Settings();
    }

    void printed_messages_reach_console_and_log_until_close() {
        settings().set(QStringLiteral("logging.log_dir"), "session_logs");
        settings().set(QStringLiteral("logging.log_filename"), "session.txt");
        auto window = std::make_unique<OrvaneWindow>();
        // Building the window makes its console stream the global print sink.
        QCOMPARE(print_sink(), static_cast<PrintSink*>(window->console_stream));
        QCOMPARE(window->console_panel->log_path_label()->text(),
                 QStringLiteral("日志文件: session_logs/session.txt"));
        print(QStringLiteral("执行成功"));
        // Gives a two-line debug message with an empty line in between; the log must show one
        // "[DEBUG]" line per text line. `read_lines` drops empty lines, so the test does not check
        // them.
        colored_print(QStringLiteral("细节\n\n第二行"), QStringLiteral("debug"));
        // The level label comes from the tag given, not from the word "error" in the text, so this
        // line must be logged as "[INFO]".
        colored_print(QStringLiteral("出错了 error"), QStringLiteral("info"));
        // Waits for the last message, since console writes may only arrive once the event loop
        // runs.
        QTRY_VERIFY(window->console_panel->console()->toPlainText().contains(
            QStringLiteral("出错了 error\n")));
        window->close();
        // Closing the window sets the global sink back to null.
        QCOMPARE(print_sink(), nullptr);

        const QStringList lines = read_lines(QStringLiteral("session_logs/session.txt"));
        QStringList bodies;
        for (const QString& line : lines)
            bodies << line.mid(QStringLiteral("[2024-01-01 00:00:00]").size());
        QCOMPARE(bodies, (QStringList{QStringLiteral(" 执行成功"), QStringLiteral("[DEBUG] 细节"),
                                      QStringLiteral("[DEBUG] 第二行"),
                                      QStringLiteral("[INFO] 出错了 error")}));
    }

    // A hand-edited settings file may hold null or other non-text values for the log settings.
    void null_log_settings_fall_back_to_defaults() {
        // A null directory, a numeric file name and a null enabled flag must each fall back to the
        // default log directory and file name, with logging on.
        settings().set(QStringLiteral("logging.log_dir"), nullptr);
        settings().set(QStringLiteral("logging.log_filename"), 42);
        settings().set(QStringLiteral("logging.enabled"), nullptr);
        OrvaneWindow window;
        QCOMPARE(window.console_panel->log_path_label()->text(),
                 QStringLiteral("日志文件: output_logs/output_log.txt"));
        QVERIFY(window.console_stream->is_enabled());
        print(QStringLiteral("logged with defaults"));
        // `endsWith` with "] " checks that the message follows the timestamp's closing bracket in
        // the default file.
        QVERIFY(read_lines(QStringLiteral("output_logs/output_log.txt"))
                    .last()
                    .endsWith(QStringLiteral("] logged with defaults")));
    }

    void disabled_logging_setting() {
        settings().set(QStringLiteral("logging.log_dir"), "disabled_logs");
        // Only the file is turned off: the console still shows the line, and the default file name
        // under the configured directory stays empty.
        settings().set(QStringLiteral("logging.enabled"), false);
        OrvaneWindow window;
        print(QStringLiteral("console only"));
        QTRY_VERIFY(window.console_panel->console()->toPlainText().contains(
            QStringLiteral("console only")));
        QVERIFY(read_lines(QStringLiteral("disabled_logs/output_log.txt")).isEmpty());
    }

    // Each row gives the stored value, the theme expected, the canvas colour, the toolbar icon and
    // the theme name in the tooltip; an unknown stored name gives the dark theme.
    void stored_theme_applies_from_construction_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("canvas");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("name");
        QTest::newRow("light") << "light"
                               << "light"
                               << "#F5F5F5"
                               << "☀️"
                               << "明亮模式";
        QTest::newRow("dark") << "dark"
                              << "dark"
                              << "#1e1e1e"
                              << "🌙"
                              << "暗黑模式";
        QTest::newRow("unknown stays dark") << "solarized"
                                            << "dark"
                                            << "#1e1e1e"
                                            << "🌙"
                                            << "暗黑模式";
    }
    void stored_theme_applies_from_construction() {
        QFETCH(QString, stored);
        QFETCH(QString, theme);
        QFETCH(QString, canvas);
        QFETCH(QString, icon);
        QFETCH(QString, name);
        settings().set(QStringLiteral("ui.theme"), stored.toStdString());
        OrvaneWindow window;
        QCOMPARE(theme_manager().current_theme(), theme);
        QCOMPARE(window.styleSheet(), theme_manager().get_stylesheet());
        QCOMPARE(window.scene->backgroundBrush().color(), QColor(canvas));
        QVERIFY(window.theme_action->isEnabled());
        QCOMPARE(window.theme_action->text(), icon + QStringLiteral(" 切换主题"));
        QCOMPARE(window.theme_action->toolTip(),
                 QStringLiteral("当前主题: %1，点击切换").arg(name));
        // The stored value stays as written even when it is unknown; building the window does not
        // overwrite "solarized".
        QCOMPARE(settings().get(QStringLiteral("ui.theme")), Json(stored.toStdString()));
    }

    void toggling_restyles_window_and_items_and_saves() {
        OrvaneWindow window;
        // The scene takes ownership of both items added here.
        auto* themed = new CountingItem();
        window.scene->addItem(themed);
        // A plain rectangle item shows that items without `ThemedItem` are skipped without error.
        window.scene->addItem(new QGraphicsRectItem()); // not themed: left alone

        // `init` set dark, so the first toggle goes to light.
        window.theme_action->trigger();
        QCOMPARE(theme_manager().current_theme(), QStringLiteral("light"));
        QCOMPARE(themed->updates, 1);
        QCOMPARE(themed->seen_canvas, QStringLiteral("#F5F5F5"));
        QCOMPARE(window.scene->backgroundBrush().color(), QColor("#F5F5F5"));
        QCOMPARE(window.styleSheet(), theme_manager().get_stylesheet());
        QCOMPARE(window.theme_action->toolTip(), QStringLiteral("当前主题: 明亮模式，点击切换"));
        QCOMPARE(saved_settings()["ui"]["theme"], Json("light"));

        window.theme_action->trigger();
        QCOMPARE(theme_manager().current_theme(), QStringLiteral("dark"));
        QCOMPARE(themed->updates, 2);
        QCOMPARE(window.scene->backgroundBrush().color(), QColor("#1e1e1e"));
        QCOMPARE(window.theme_action->text(), QStringLiteral("🌙 切换主题"));
        QCOMPARE(saved_settings()["ui"]["theme"], Json("dark"));

        // Another caller changing the theme restyles the window as well.
        theme_manager().set_theme(QStringLiteral("light"));
        // A direct `set_theme` call still updates the items and the canvas through the window.
        QCOMPARE(themed->updates, 3);
        QCOMPARE(window.scene->backgroundBrush().color(), QColor("#F5F5F5"));

        QTRY_VERIFY(window.console_panel->console()->toPlainText().contains(
            QStringLiteral("主题已切换为: 暗黑模式\n")));
        const QString shown = window.console_panel->console()->toPlainText();
        // Only the two toggles through the action print a line; the direct `set_theme` call prints
        // none, which is why the count is 2.
        QCOMPARE(shown.count(QStringLiteral("主题已切换为: ")), 2);
        QVERIFY(shown.contains(QStringLiteral("主题已切换为: 明亮模式\n")));
    }

    void disabled_toolbar_actions_look_disabled_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void disabled_toolbar_actions_look_disabled() {
        QFETCH(QString, theme);
        settings().set(QStringLiteral("ui.theme"), theme.toStdString());
        OrvaneWindow window;
        // Disabled by hand, in the state the run action has while a run goes on.
        window.settings_action->setEnabled(false); // as "▶ 运行" is while a run goes on
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The button of an action on whichever toolbar row holds it.
        const auto button_of = [&](QAction* action) -> QToolButton* {
            for (QToolBar* toolbar : window.findChildren<QToolBar*>())
                if (QWidget* widget = toolbar->widgetForAction(action))
                    return qobject_cast<QToolButton*>(widget);
            return nullptr;
        };
        auto* enabled = button_of(window.run_action);
        auto* disabled = button_of(window.settings_action);
        QVERIFY(enabled && disabled && enabled->isEnabled() && !disabled->isEnabled());

        const QColor text = theme_manager().get_qcolor(QStringLiteral("text_primary"));
        const QColor dimmed = theme_manager().get_qcolor(QStringLiteral("text_disabled"));
        // The enabled button must draw some pixels in the text colour. The disabled one must draw
        // none in that colour and some in the dimmed colour, in both themes.
        QVERIFY(pixels_near(enabled->grab().toImage(), text) > 0);
        const QImage look = disabled->grab().toImage();
        QCOMPARE(pixels_near(look, text), 0);
        QVERIFY(pixels_near(look, dimmed) > 0);
    }

    void spin_boxes_show_their_arrows_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void spin_boxes_show_their_arrows() {
        QFETCH(QString, theme);
        theme_manager().set_theme(theme);
        QWidget root;
        root.setStyleSheet(theme_manager().get_stylesheet());
        auto* spin = new QSpinBox(&root);
        // With the value at 0 inside -5..5, both step buttons are active, so both arrows should
        // use the normal text colour.
        spin->setRange(-5, 5); // both steps possible
        spin->resize(120, 34);
        root.resize(200, 60);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        // The arrows are drawn in the text colour on the step buttons at the right end.
        const QImage look = spin->grab().toImage();
        const QColor arrow = theme_manager().get_qcolor(QStringLiteral("text_primary"));
        const int width = look.width();
        // The rightmost 28 columns are taken as the step buttons; for the 120-pixel-wide box these
        // are columns 92 to 119. They are then split into top and bottom halves for the up and
        // down arrows.
        const QImage buttons = look.copy(width - 28, 0, 28, look.height());
        const QImage upper = buttons.copy(0, 0, 28, look.height() / 2);
        const QImage lower = buttons.copy(0, look.height() / 2, 28, look.height() / 2);
        // Each arrow must cover at least 4 near pixels, so one stray pixel does not pass.
        QVERIFY(pixels_near(upper, arrow) >= 4);
        QVERIFY(pixels_near(lower, arrow) >= 4);
    }
};

QTEST_MAIN(TestWindowConsoleTheme)
#include "test_window_console_theme.moc"
