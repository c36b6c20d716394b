// The main window's part of the settings dialog: opening it from the toolbar and applying what
// an accepted dialog changed.

#include "config/settings.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"

#include <QMessageBox>
#include <QTimer>

namespace orvane {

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

    // Window values chosen here are meant for the next start; the exit would otherwise replace
    // them with the geometry the window has when it closes.
    if (settings().get(QStringLiteral("window")) != window_before)
        keep_stored_geometry = true;

    // A new autosave interval counts from now, not from the end of the old one.
    if (settings().get(SettingsDialog::AUTOSAVE_INTERVAL_KEY) != interval_before && autosave_timer)
        _schedule_autosave();

    QMessageBox::information(
        this, QStringLiteral("设置已保存"),
        QStringLiteral("部分设置（如窗口、嵌入式环境、日志等）将在下次启动时生效。"));
}

} // namespace orvane
