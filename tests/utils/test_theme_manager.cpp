/*
 * Checks the theme service from its tables outward. Both theme tables must carry the same keys in
 * the same order, and every colour entry must parse. get_color must return each theme's own
 * values, with "#000000" for keys a table lacks. set_theme and toggle_theme must emit
 * theme_changed only on a real switch. The generated style sheet must carry the current colours
 * and be accepted by Qt for the widgets it names. Every slot reaches the same shared instance
 * through theme_manager(), so init resets the theme before each one.
 */
#include "test_support.h"
#include "utils/theme_manager.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>

using namespace orvane;

// The theme service: tables, switching, the style sheet and the shared colour rule.
class TestThemeManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before every slot, and the manager is one shared instance, so a theme left
    // by one test would otherwise carry into the next; each test therefore starts from dark.
    void init() { theme_manager().set_theme(QStringLiteral("dark")); }

    void tables_share_keys_in_the_same_order() {
        const auto& themes = ThemeManager::THEMES;
        QCOMPARE(themes.size(), size_t(2));
        QCOMPARE(theme_manager().get_theme_names(),
                 (QStringList{QStringLiteral("dark"), QStringLiteral("light")}));
        QStringList dark_keys, light_keys;
        for (const auto& [key, value] : themes[0].entries())
            dark_keys << key;
        for (const auto& [key, value] : themes[1].entries())
            light_keys << key;
        // Comparing the two lists, not sets, checks order as well as membership, so both tables
        // can be walked in step.
        QCOMPARE(dark_keys, light_keys);
        QCOMPARE(dark_keys.size(), 54);
        QCOMPARE(dark_keys.first(), QStringLiteral("name"));
        QCOMPARE(dark_keys.at(2), QStringLiteral("node_bg"));
        QCOMPARE(dark_keys.last(), QStringLiteral("console_system"));
        // Every colour value is in one of the two accepted forms.
        for (const ThemeTable& table : themes)
            for (const auto& [key, value] : table.entries()) {
                // These two entries hold display text rather than colours, so the colour check
                // skips them.
                if (key == QLatin1String("name") || key == QLatin1String("icon"))
                    continue;
                // An entry that fails to parse yields the sentinel QColor(1, 2, 3), which the next
                // line reports with the table id and key.
                const QColor colour = _parse_color(value, QColor(1, 2, 3));
                QVERIFY2(colour != QColor(1, 2, 3), qPrintable(table.id() + ": " + key));
            }
    }

    void colours_by_theme_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dark canvas") << "dark"
                                     << "canvas_bg"
                                     << "#1e1e1e";
        QTest::newRow("light canvas") << "light"
                                      << "canvas_bg"
                                      << "#F5F5F5";
        QTest::newRow("dark selection fill") << "dark"
                                             << "selection_fill"
                                             << "rgba(0, 191, 255, 40)";
        QTest::newRow("light debug") << "light"
                                     << "console_debug"
                                     << "#764b88";
        // These rows use keys the tables do not define, and they expect get_color to give black
        // rather than an empty string.
        QTest::newRow("missing key dark") << "dark"
                                          << "node_header_bg"
                                          << "#000000";
        QTest::newRow("missing key light") << "light"
                                           << "node_border_selected"
                                           << "#000000";
    }
    void colours_by_theme() {
        QFETCH(QString, theme);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        theme_manager().set_theme(theme);
        QCOMPARE(theme_manager().get_color(key), expected);
    }

    void set_theme_announces_real_changes_only() {
        ThemeManager& themes = theme_manager();
        QSignalSpy changed(&themes, &ThemeManager::theme_changed);
        // Each refused call returns false without emitting: the current theme, an unknown name and
        // an empty name alike, so the theme stays dark.
        QVERIFY(!themes.set_theme(QStringLiteral("dark"))); // already current
        QVERIFY(!themes.set_theme(QStringLiteral("solarized")));
        QVERIFY(!themes.set_theme(QString()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(themes.current_theme(), QStringLiteral("dark"));

        // With two themes, toggling goes dark to light to dark, and each step emits once with the
        // new theme's name as the signal's first argument.
        QCOMPARE(themes.toggle_theme(), QStringLiteral("light"));
        QCOMPARE(themes.toggle_theme(), QStringLiteral("dark"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("light"));
        QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("dark"));
        QCOMPARE(&ThemeManager::instance(), &themes);
    }

    void theme_info() {
        ThemeManager& themes = theme_manager();
        const QVariantMap dark = themes.get_theme_info();
        QCOMPARE(dark.value("name").toString(), QStringLiteral("暗黑模式"));
        QCOMPARE(dark.value("icon").toString(), QString::fromUcs4(U"\U0001F319"));
        const QVariantMap light = themes.get_theme_info(QStringLiteral("light"));
        QCOMPARE(light.value("name").toString(), QStringLiteral("明亮模式"));
        QCOMPARE(light.value("icon").toString(), QString::fromUcs4(U"\u2600\uFE0F"));
        // An unknown name falls back to the current theme's info; after the switch below, an empty
        // name gives light.
        QCOMPARE(themes.get_theme_info(QStringLiteral("nope")), dark);
        themes.set_theme(QStringLiteral("light"));
        QCOMPARE(themes.get_theme_info(QString()), light);
    }

    void stylesheet_uses_current_colours_and_styles_widgets() {
        ThemeManager& themes = theme_manager();
        const QString dark = themes.get_stylesheet();
        // A "{panel_bg" fragment would mean a placeholder was left unsubstituted in the generated
        // sheet.
        QVERIFY(!dark.contains(QLatin1Char('{') + QStringLiteral("panel_bg")));
        QVERIFY(
            dark.contains(QStringLiteral("QTextEdit#console {\n    background-color: #1e1e1e;\n"
                                         "    color: #5669c2;\n    border: 1px solid #555555;")));
        QVERIFY(dark.contains(
            QStringLiteral("QPushButton#btn_warning:hover {\n    background-color: #F57C00;")));
        themes.set_theme(QStringLiteral("light"));
        const QString light = themes.get_stylesheet();
        QVERIFY(light.contains(QStringLiteral("QMainWindow {\n    background-color: #FFFFFF;")));
        QVERIFY(
            light.contains(QStringLiteral("QTextEdit#console {\n    background-color: #FAFAFA;")));

        // Qt accepts the sheet and it reaches the widgets it names.
        QWidget root;
        // The sheet is set on the parent before the buttons exist; ensurePolished then applies it
        // so the palettes can be read without showing any window.
        root.setStyleSheet(light);
        auto* danger = new QPushButton(QStringLiteral("x"), &root);
        danger->setObjectName(QStringLiteral("btn_danger_small"));
        auto* plain = new QPushButton(QStringLiteral("y"), &root);
        root.ensurePolished();
        danger->ensurePolished();
        plain->ensurePolished();
        QCOMPARE(root.palette().color(QPalette::Window), QColor(QStringLiteral("#FFFFFF")));
        // The object name selects the danger rule, while the unnamed button below gets the generic
        // QPushButton background.
        QCOMPARE(danger->palette().color(QPalette::Button), QColor(QStringLiteral("#f44336")));
        QCOMPARE(plain->palette().color(QPalette::Button), QColor(QStringLiteral("#4CAF50")));
    }

    void parse_color_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QColor>("expected");
        // Any value the parser refuses yields this fallback. The rows accept only #RRGGBB and rgba
        // with four 0–255 integers, so "rgba(255, 255, 255, 0.2)" falls back because its alpha is
        // a fraction.
        const QColor fallback(7, 8, 9);
        QTest::newRow("hex") << "#4CAF50" << QColor(0x4C, 0xAF, 0x50);
        QTest::newRow("hex lower") << "#1e1e1e" << QColor(0x1e, 0x1e, 0x1e);
        QTest::newRow("rgba alpha 0-255") << "rgba(0, 191, 255, 40)" << QColor(0, 191, 255, 40);
        QTest::newRow("rgba no blanks") << "rgba(1,2,3,4)" << QColor(1, 2, 3, 4);
        QTest::newRow("rgba fraction") << "rgba(255, 255, 255, 0.2)" << fallback;
        QTest::newRow("rgba three parts") << "rgba(1, 2, 3)" << fallback;
        QTest::newRow("rgba out of range") << "rgba(300, 2, 3, 4)" << fallback;
        QTest::newRow("named colour") << "white" << fallback;
        QTest::newRow("bad hex") << "#zzzzzz" << fallback;
        QTest::newRow("empty") << "" << fallback;
    }
    void parse_color() {
        QFETCH(QString, value);
        QFETCH(QColor, expected);
        const QColor colour = _parse_color(value, QColor(7, 8, 9));
        QCOMPARE(colour, expected);
        // Alpha is compared on its own, so a wrong alpha, such as 40 read as 255, is reported
        // directly.
        QCOMPARE(colour.alpha(), expected.alpha());
    }
};

// QTEST_MAIN with widgets linked creates a QApplication, which the style sheet test needs to build
// and polish QPushButtons.
QTEST_MAIN(TestThemeManager)
#include "test_theme_manager.moc"
