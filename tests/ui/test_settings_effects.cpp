// What the settings dialog's controls do in the real window: each row sets controls through the
// dialog opened from the toolbar, presses OK, and looks at the effect in the real widgets.

#include "config/settings.h"
#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/python_locator.h"
#include "core/graphics/canvas_fonts.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/container_factory.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "ui/modal_answerer.h"
#include "utils/theme_manager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolTip>
#include <QUndoStack>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// Sets a control of the dialog from text: numbers, "true"/"false", or a field's text.
void set_control(QWidget* control, const QString& value) {
    // The casts are tried in turn and the first match wins. A value that is no number sets 0 on a
    // spin box. Only the exact text "true" checks a box, so "True" unchecks it. A combo whose data
    // has no match gets index -1, which clears its selection. QFAIL here ends only this helper;
    // the failure is recorded and the caller goes on.
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(value.toInt());
    else if (auto* double_spin = qobject_cast<QDoubleSpinBox*>(control))
        double_spin->setValue(value.toDouble());
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        check->setChecked(value == QLatin1String("true"));
    else if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(value);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentIndex(combo->findData(value));
    else
        QFAIL("unknown control");
}

// The number of viewport pixels that stand out from the canvas colour enough to be seen.
int marked_pixels(NodeGraphicsView* view) {
    // Each pixel's grey level is compared with the grey of the scene's background brush, and a
    // difference of 15 or more counts. For example, on a background of grey 30, a grid pixel of
    // grey 50 counts, while a faint anti-aliased one of grey 40 does not. An empty canvas should
    // give 0.
    const QImage image = view->viewport()->grab().toImage();
    const int background = qGray(view->scene()->backgroundBrush().color().rgb());
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - background) >= 15)
                ++count;
    return count;
}

} // namespace

// Each test builds a fresh window in init and drops it in cleanup. The temporary folder lives as
// long as the test object, so the interpreter links made in it stay valid for every row.
class TestSettingsEffects : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // Recreated for each test so that settings applied in one row cannot show up in the next;
    // grid_in_the_stored_light_theme replaces it itself.
    std::unique_ptr<OrvaneWindow> window;

    // Opens "⚙ 设置", sets the controls ("key=value" each), presses OK and closes the box.
    void set_through_dialog(const QStringList& assignments) {
        // The handler claims only a SettingsDialog and returns false for any other window that
        // comes up.
        ModalAnswerer answerer;
        // Starts true and is ANDed with each lookup, so one unknown key fails the check at the end
        // while the known keys are still set.
        bool found = true;
        answerer.add([&](QWidget* modal) {
            auto* dialog = qobject_cast<SettingsDialog*>(modal);
            if (!dialog)
                return false;
            for (const QString& assignment : assignments) {
                // The key is the text before the first '='; the value is everything after it, so
                // "graphics.grid_size=40" gives "graphics.grid_size" and "40", and
                // "embedded_python.path=" gives an empty value.
                const QString key = assignment.section(QLatin1Char('='), 0, 0);
                QWidget* control = dialog->control(key);
                found = found && control;
                if (control)
                    set_control(control, assignment.section(QLatin1Char('='), 1));
            }
            // OK is pressed from inside the handler, so the dialog applies its controls the same
            // way a user's click would.
            dialog->button_box->button(QDialogButtonBox::Ok)->click();
            return true;
        });
        // Both expectations are registered before the action fires, so they are in place when the
        // dialog opens.
        answerer.box();
        // Fires the same action the toolbar button uses, rather than building a dialog directly.
        window->settings_action->trigger();
        QVERIFY(answerer.done());
        // Checked after done(), so a misspelt key is reported even when the dialog itself was
        // answered.
        QVERIFY(found);
    }

    // Yields null when the placed item is not a SimpleNodeItem, so callers check the result.
    SimpleNodeItem* place(const QString& name, const QPointF& at) {
        return qgraphicsitem_cast<SimpleNodeItem*>(place_library_node(window->scene, name, at));
    }

    // Synthetic mouse and key events take viewport pixels, so scene points are mapped through the
    // view's current transform first.
    QPoint at(const QPointF& scene_pos) { return window->view->mapFromScene(scene_pos); }

private Q_SLOTS:
    void initTestCase() {
        // Runs once for the whole class. The environment variable must be set before the executors
        // are reset, so that they locate the fallback interpreter afresh.
        testing::enter_temporary_working_dir();
        // The interpreter runs find when none is chosen: a link to the system's Python.
        const QString fallback = _work.filePath(QStringLiteral("env/bin/python3"));
        QDir().mkpath(QFileInfo(fallback).absolutePath());
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/python3"), fallback));
        qputenv("TAVRIN_EMBEDDED", fallback.toUtf8());
        reset_executor();
        reset_batch_executor();
    }
    void init() {
        // Runs before every row: dark theme, default settings, and no stored settings file, so a
        // value saved by an earlier row cannot be read back.
        theme_manager().set_theme(QStringLiteral("dark"));
        settings() = Settings();
        QFile::remove(settings().get_settings_path());
        reset_node_library();
        window = std::make_unique<OrvaneWindow>();
        // A fixed size keeps the pixel counts of the grid rows comparable. Waiting for exposure
        // makes sure that grab() renders a real frame.
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        // The window goes first, then the chosen interpreter is cleared and the executors reset,
        // so the next row runs with the fallback again.
        window.reset();
        set_configured_interpreter(QString());
        reset_executor();
        reset_batch_executor();
        settings() = Settings();
        // The font rows change the application font globally, so it is put back to 10 points, the
        // size the font rows compare against.
        qApp->setFont(QFont(qApp->font().family(), 10));
        set_canvas_font_size(DEFAULT_CANVAS_FONT_SIZE);
    }

    // The effect column picks a branch of controls_take_effect. The type of expected depends on
    // it: a zoom ratio as a double, a point size as an int for font, and a bool for the rest.
    void controls_take_effect_data() {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("zoom speed 1.05") << QStringList{"graphics.zoom_speed=1.05"} << "zoom"
                                         << QVariant(1.05);
        QTest::newRow("zoom speed 1.30") << QStringList{"graphics.zoom_speed=1.3"} << "zoom"
                                         << QVariant(1.3);
        QTest::newRow("grid on")
            << QStringList{"graphics.grid_enabled=true", "graphics.grid_size=40"} << "grid"
            << QVariant(true);
        QTest::newRow("grid on, light theme")
            << QStringList{"ui.theme=light", "graphics.grid_enabled=true", "graphics.grid_size=40"}
            << "grid" << QVariant(true);
        QTest::newRow("grid off") << QStringList{"graphics.grid_enabled=false"} << "grid"
                                  << QVariant(false);
        QTest::newRow("grid too fine to draw at this zoom")
            << QStringList{"graphics.grid_enabled=true", "graphics.grid_size=5"} << "grid"
            << QVariant(false);
        QTest::newRow("snap on")
            << QStringList{"graphics.snap_to_grid=true", "graphics.grid_size=25"} << "snap"
            << QVariant(true);
        QTest::newRow("snap off") << QStringList{"graphics.snap_to_grid=false"} << "snap"
                                  << QVariant(false);
        QTest::newRow("font size 16") << QStringList{"ui.font_size=16"} << "font" << QVariant(16);
        QTest::newRow("font size 8") << QStringList{"ui.font_size=8"} << "font" << QVariant(8);
        QTest::newRow("tool tips off") << QStringList{"ui.show_tooltips=false"} << "tooltip"
                                       << QVariant(false);
        QTest::newRow("tool tips on") << QStringList{"ui.show_tooltips=true"} << "tooltip"
                                      << QVariant(true);
        QTest::newRow("deletion asks") << QStringList{"nodes.confirm_node_deletion=true"}
                                       << "delete" << QVariant(true);
        QTest::newRow("deletion without asking")
            << QStringList{"nodes.confirm_node_deletion=false"} << "delete" << QVariant(false);
        // The placeholder is swapped for the real link path at run time, because the work folder's
        // path is only known then.
        QTest::newRow("chosen interpreter runs the graph")
            << QStringList{"embedded_python.path=<chosen>"} << "interpreter" << QVariant(true);
        QTest::newRow("no interpreter chosen") << QStringList{"embedded_python.path="}
                                               << "interpreter" << QVariant(false);
    }
    void controls_take_effect() {
        QFETCH(QStringList, assignments);
        QFETCH(QString, effect);
        QFETCH(QVariant, expected);
        // The link is made on every row. Its result is not checked because QFile::link does not
        // overwrite a link that an earlier row already made.
        const QString chosen = _work.filePath(QStringLiteral("chosen/bin/python3"));
        QDir().mkpath(QFileInfo(chosen).absolutePath());
        QFile::link(QStringLiteral("/usr/bin/python3"), chosen);
        assignments.replaceInStrings(QStringLiteral("<chosen>"), chosen);
        NodeGraphicsView* view = window->view;

        if (effect == QLatin1String("grid")) {
            // The view is scaled before the baseline. The zero count proves the empty canvas has
            // no marked pixels, so any later count comes from the grid alone.
            view->scale(0.5, 0.5); // a 5-unit grid is then 2.5 pixels apart
            QCOMPARE(marked_pixels(view), 0);
        }
        // On the canvas before the change: the built-in node with the widest name, and a loop.
        SimpleNodeItem* wide = nullptr;
        QRectF wide_before;
        if (effect == QLatin1String("font")) {
            QString widest;
            // "Widest" means the most UTF-16 characters, not the most pixels. Container names are
            // skipped because place() only returns simple nodes.
            for (const QString& category : get_all_categories())
                for (const QString& name : get_nodes_in_category(category).keys())
                    if (name.size() > widest.size() && !is_container_name(name))
                        widest = name;
            wide = place(widest, QPointF(0, 0));
            QVERIFY(wide);
            // Saved before the dialog so that the growth or shrinkage after the font change can be
            // measured.
            wide_before = wide->rect();
        }
        set_through_dialog(assignments);

        if (effect == QLatin1String("zoom")) {
            const qreal before = view->transform().m11();
            // A delta of 120 is one standard wheel notch, so the ratio of m11 after to m11 before
            // should equal the zoom speed, for example 1.0 becoming 1.3. QCOMPARE on doubles is
            // fuzzy.
            const QPoint centre = view->viewport()->rect().center();
            QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(view->viewport(), &wheel);
            QCOMPARE(view->transform().m11() / before, expected.toDouble());
        } else if (effect == QLatin1String("grid")) {
            const int pixels = marked_pixels(view);
            QCOMPARE(pixels > 0, expected.toBool());
        } else if (effect == QLatin1String("snap")) {
            // The node is placed off the 25-unit grid. The history is cleared so that only the
            // drag is counted. The move passes through a midpoint so the view sees a drag, not a
            // click.
            SimpleNodeItem* node = place(QStringLiteral("整数"), QPointF(13, 17));
            QVERIFY(node);
            window->history->stack()->clear();
            const QPointF start = node->pos();
            const QPointF grip = node->scenePos() + QPointF(20, 20);
            const QPoint from = at(grip), to = at(grip + QPointF(61, 38));
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
            QTest::mouseMove(view->viewport(), (from + to) / 2);
            QTest::mouseMove(view->viewport(), to);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
            const QPointF moved = node->pos();
            QVERIFY(moved != start);
            // The check needs exact multiples of 25. A drag by (61, 38) without snapping leaves
            // the position off the grid, which the off rows expect.
            const bool on_grid = std::fmod(moved.x(), 25.0) == 0 && std::fmod(moved.y(), 25.0) == 0;
            QCOMPARE(on_grid, expected.toBool());
            // One undo step takes the whole drag back.
            QCOMPARE(window->history->stack()->count(), 1);
            window->history->stack()->undo();
            QCOMPARE(node->pos(), start);
            // A node dropped from the tree lands on the grid too.
            if (expected.toBool()) {
                // 12/25 = 0.48 rounds to 0 and 38/25 = 1.52 rounds to 2, giving (0, 50).
                QCOMPARE(view->snapped(QPointF(12, 38)), QPointF(0, 50));
            }
        } else if (effect == QLatin1String("font")) {
            QCOMPARE(QApplication::font().pointSize(), expected.toInt());
            // Panels and the console take it at once, dialogs opened later too.
            QLabel* label = window->property_panel->findChild<QLabel*>();
            QVERIFY(label);
            QCOMPARE(QFontInfo(label->font()).pointSize(), expected.toInt());
            SettingsDialog later;
            QCOMPARE(later.font().pointSize(), expected.toInt());
            // The node's name is drawn at that size and the node fits it again, ports included.
            QCOMPARE(node_name_font().pointSize(), expected.toInt());
            const qreal advance = QFontMetricsF(node_name_font()).horizontalAdvance(wide->name);
            // The width is the name's advance plus 20, but never less than MIN_WIDTH. For example,
            // an advance of 150 gives 170 whenever MIN_WIDTH is below that.
            QCOMPARE(wide->rect().width(), std::max(SimpleNodeItem::MIN_WIDTH, advance + 20));
            // The comparison is with 10 points, the size the node was drawn at before: 16 must
            // widen the node, and 8 must not.
            QVERIFY(expected.toInt() > 10 ? wide->rect().width() > wide_before.width()
                                          : wide->rect().width() <= wide_before.width());
            QVERIFY(wide->rect().height() >= wide_before.height() || expected.toInt() < 10);
            // Output ports must sit on the new right edge, which shows they were laid out again
            // after the resize.
            for (PortItem* port : wide->output_ports)
                QCOMPARE(port->pos().x(), wide->rect().right());
            // Nodes placed afterwards take the size from the start.
            SimpleNodeItem* later_node = place(wide->name, QPointF(400, 0));
            QCOMPARE(later_node->rect().size(), wide->rect().size());
        } else if (effect == QLatin1String("tooltip")) {
            // A help event is sent straight to the button instead of hovering and waiting. Hiding
            // the tip before and after keeps a leftover tip from deciding the result.
            auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("tools_toolbar"));
            QWidget* button = toolbar->widgetForAction(window->settings_action);
            QVERIFY(button);
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(button, &help);
            QCOMPARE(QToolTip::isVisible(), expected.toBool());
            if (expected.toBool())
                QCOMPARE(QToolTip::text(), QStringLiteral("打开设置对话框"));
            QToolTip::hideText();
        } else if (effect == QLatin1String("delete")) {
            // Both nodes are selected and the view takes focus so that the Delete key reaches it.
            SimpleNodeItem* first = place(QStringLiteral("整数"), QPointF(0, 0));
            SimpleNodeItem* second = place(QStringLiteral("整数"), QPointF(300, 0));
            first->setSelected(true);
            second->setSelected(true);
            window->history->stack()->clear();
            view->setFocus();
            if (expected.toBool()) {
                // Declined: nothing goes; accepted: one question for the whole selection.
                for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
                    ModalAnswerer answerer;
                    answerer.box(answer);
                    QTest::keyClick(view, Qt::Key_Delete);
                    QVERIFY(answerer.done());
                    QCOMPARE(answerer.boxes,
                             QStringList{QStringLiteral("确认删除|确定要删除选中的 2 个节点吗？")});
                    QCOMPARE(window->scene->items().contains(first), answer == QMessageBox::No);
                }
            } else {
                QTest::keyClick(view, Qt::Key_Delete);
                QVERIFY(!window->scene->items().contains(first));
            }
            // A single history entry shows that declining pushed nothing and that both deletions
            // form one undo step. Undoing it must bring back both simple nodes.
            QCOMPARE(window->history->stack()->count(), 1);
            window->history->stack()->undo();
            int nodes = 0;
            for (QGraphicsItem* item : window->scene->items())
                nodes += item->type() == SimpleNodeItem::Type;
            QCOMPARE(nodes, 2);
        } else if (effect == QLatin1String("interpreter")) {
            // The custom node returns sys.executable, so its result names the interpreter that
            // actually ran the graph.
            auto function = std::make_shared<NodeFunction>();
            function->name = QStringLiteral("解释器");
            function->source = QStringLiteral("def who() -> str:\n"
                                              "    import sys\n"
                                              "    return sys.executable\n");
            function->is_custom = true;
            function->has_return = true;
            auto* node = new SimpleNodeItem(function->name, function, 0, 0);
            window->scene->addItem(node);
            node->setup_ports();
            node->is_custom_node = true;
            node->source_code = function->source;
            window->run_action->trigger();
            // The run action is expected to come back on once the run ends, so the test waits up
            // to 30 seconds for it.
            QTRY_VERIFY_WITH_TIMEOUT(window->run_action->isEnabled(), 30000);
            QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
            const QString fallback = _work.filePath(QStringLiteral("env/bin/python3"));
            // With no path chosen, the result must be the fallback link from the TAVRIN_EMBEDDED
            // variable set in initTestCase.
            QCOMPARE(QString::fromStdString(node->result.get<std::string>()),
                     expected.toBool() ? chosen : fallback);
        } else {
            QFAIL("unknown effect");
        }
    }

    // A path that is no working Python 3 is refused in the dialog with the reason, and nothing
    // is saved; a working one is kept.
    void interpreter_path_is_checked_data() {
        QTest::addColumn<QString>("path"); // in the work folder, prepared below
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("missing") << "nowhere/python3" << "文件不存在";
        QTest::newRow("a folder") << "folder" << "这是一个文件夹";
        QTest::newRow("not executable") << "plain.txt" << "文件不可执行";
        QTest::newRow("a program that is no Python") << "false" << "运行失败";
        QTest::newRow("a Python 2 look-alike") << "python2.sh" << "不是 Python 3";
        QTest::newRow("a linked Python 3") << "linked/python3" << "";
    }
    void interpreter_path_is_checked() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        // The fixtures: a folder, a link to Python 3, a link to /bin/false, an empty file without
        // the execute bit, and a script with the owner execute bit that prints "2 2.7.18". The
        // missing row's path is never created.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("folder"));
        QDir(dir.path()).mkpath(QStringLiteral("linked"));
        QFile::link(QStringLiteral("/usr/bin/python3"), dir.filePath(QStringLiteral("linked/python3")));
        QFile::link(QStringLiteral("/bin/false"), dir.filePath(QStringLiteral("false")));
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QFile script(dir.filePath(QStringLiteral("python2.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 2 2.7.18\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        const QString full = dir.filePath(path);

        SettingsDialog dialog;
        qobject_cast<QLineEdit*>(dialog.control(QStringLiteral("embedded_python.path")))
            ->setText(full);
        ModalAnswerer answerer;
        // A message box is expected only when the path should be refused; an accepted path must
        // pass without one.
        if (!reason.isEmpty())
            answerer.box();
        dialog.button_box->button(QDialogButtonBox::Ok)->click();
        QVERIFY(answerer.done());
        if (reason.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(setting_string(QStringLiteral("embedded_python.path"), QString()), full);
            return;
        }
        // The result stays Rejected because OK did not accept the dialog, and no settings file may
        // have been written.
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // still open, nothing saved
        QVERIFY(!QFile::exists(settings().get_settings_path()));
        QCOMPARE(answerer.boxes.size(), 1);
        QVERIFY2(answerer.boxes.first().contains(reason), qPrintable(answerer.boxes.first()));
        // The dialog must have switched to the tab that holds the path field, so the user sees the
        // field being refused.
        QCOMPARE(dialog.tabs->tabText(dialog.tabs->currentIndex()), QStringLiteral("嵌入式环境"));
    }

    // A window that starts in the stored light theme draws its grid in the light theme's
    // faint colour, not in the dark theme's it was built with.
    void grid_in_the_stored_light_theme() {
        // The window is dropped first so the new one is built from the stored light theme, while
        // init left the theme manager on dark.
        window.reset();
        settings().set(QStringLiteral("ui.theme"), "light");
        settings().set(QStringLiteral("graphics.grid_enabled"), true);
        window = std::make_unique<OrvaneWindow>();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Grey 128 is the dividing line: in the light theme both the background and the grid must
        // stay above it, so any darker pixel means the dark theme's grid colour leaked in.
        QVERIFY(marked_pixels(window->view) > 0);
        const QImage image = window->view->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QCOMPARE(dark, 0);
    }

    // Only the language that works can be chosen; English says it is not there yet.
    void language_offers_only_what_works() {
        // Even with English stored, the combo must show Simplified Chinese. The English item stays
        // listed, but its model flags lack ItemIsEnabled.
        settings().set(QStringLiteral("ui.language"), "en_US");
        SettingsDialog dialog;
        auto* combo = qobject_cast<QComboBox*>(dialog.control(QStringLiteral("ui.language")));
        QCOMPARE(combo->currentText(), QStringLiteral("简体中文"));
        QCOMPARE(combo->itemText(1), QStringLiteral("English（尚未提供）"));
        QVERIFY(!(combo->model()->flags(combo->model()->index(1, 0)) & Qt::ItemIsEnabled));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSettingsEffects)
#include "test_settings_effects.moc"
