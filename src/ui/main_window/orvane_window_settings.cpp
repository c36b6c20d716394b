// The main window's part of the settings dialog: opening it from the toolbar and applying what
// an accepted dialog changed.

#include "config/settings.h"
#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/python_locator.h"
#include "core/graphics/canvas_fonts.h"
#include "core/graphics/node_graphics_view.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>

namespace orvane {

namespace {

// Swallows every tool tip of the application while tool tips are switched off: widgets,
// actions and canvas items all ask for theirs through a ToolTip event.
class TooltipSuppressor : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::ToolTip;
    }
};

TooltipSuppressor* tooltip_suppressor() {
    static auto* suppressor = new TooltipSuppressor(qApp);
    return suppressor;
}

// A stored number within [minimum, maximum]; the fallback when it is missing or no number.
double setting_number(const QString& key, double fallback, double minimum, double maximum) {
    const Json value = settings().get(key, fallback);
    const double number = value.is_number() ? value.get<double>() : fallback;
    return std::clamp(number, minimum, maximum);
}

} // namespace

void OrvaneWindow::apply_live_settings() {
    if (view) {
        view->set_zoom_factor(setting_number(QStringLiteral("graphics.zoom_speed"),
                                             NodeGraphicsView::ZOOM_FACTOR, 1.01, 2.0));
        view->set_grid(setting_bool(QStringLiteral("graphics.grid_enabled"), false),
                       int(setting_number(QStringLiteral("graphics.grid_size"), 20, 5, 100)));
        view->set_snap_to_grid(setting_bool(QStringLiteral("graphics.snap_to_grid"), false));
        view->set_confirm_deletion(
            setting_bool(QStringLiteral("nodes.confirm_node_deletion"), true));
    }

    // The interface font, in points; widgets created later (dialogs) take it too.
    const int font_size = int(setting_number(QStringLiteral("ui.font_size"), 10, 8, 20));
    if (QApplication::font().pointSize() != font_size) {
        QFont font = QApplication::font();
        font.setPointSize(font_size);
        QApplication::setFont(font);
        // Widgets whose own style sheet sets a font property keep the font resolved when they
        // were polished: styling the window again resolves them from the new font.
        _apply_theme();
    }
    // The canvas draws its text at the same size: nodes fit their names again.
    if (set_canvas_font_size(font_size) && view && view->scene())
        lay_out_canvas_text(view->scene()->items());

    if (setting_bool(QStringLiteral("ui.show_tooltips"), true))
        qApp->removeEventFilter(tooltip_suppressor());
    else
        qApp->installEventFilter(tooltip_suppressor());

    const QString python = setting_string(QStringLiteral("embedded_python.path"), QString());
    if (python.trimmed() != configured_interpreter()) {
        set_configured_interpreter(python);
        // The next run and the next package operation look for the interpreter again.
        reset_executor();
        reset_batch_executor();
    }
}

void OrvaneWindow::_open_settings() {
    const Json window_before = settings().get(QStringLiteral("window"));
    const Json interval_before = settings().get(SettingsDialog::AUTOSAVE_INTERVAL_KEY);
    SettingsDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    print(QStringLiteral("设置已保存。"));

    const QString theme = setting_string(QStringLiteral("ui.theme"), QStringLiteral("dark"));
    if (theme != theme_manager().current_theme() && theme_manager().set_theme(theme))
        _update_theme_action();
    apply_live_settings();

    // Window values chosen here are meant for the next start; the exit would otherwise replace
    // them with the geometry the window has when it closes.
    if (settings().get(QStringLiteral("window")) != window_before)
        keep_stored_geometry = true;

    // A new autosave interval counts from now, not from the end of the old one.
    if (settings().get(SettingsDialog::AUTOSAVE_INTERVAL_KEY) != interval_before && autosave_timer)
        _schedule_autosave();

    QMessageBox::information(this, QStringLiteral("设置已保存"),
                             QStringLiteral("窗口、日志和启动时执行的设置将在下次启动时生效，其余设置已立即生效。"));
}

} // namespace orvane
