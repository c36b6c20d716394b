// The main window's part of theming: the stored theme at start-up, the toolbar's toggle action
// and restyling the window and every canvas item when the theme changes.

#include "config/settings.h"
#include "core/graphics/node_graphics_view.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"
#include "utils/themed_item.h"

#include <QAction>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace orvane {

void OrvaneWindow::_apply_saved_theme() {
    ThemeManager& themes = theme_manager();
    const QString stored = setting_string(QStringLiteral("ui.theme"), QStringLiteral("dark"));
    if (themes.get_theme_names().contains(stored))
        themes.set_theme(stored);
    _apply_theme();
    _update_theme_action();
    // Subscribed only now: the stored theme set above is already applied.
    connect(&themes, &ThemeManager::theme_changed, this, &OrvaneWindow::_on_theme_changed,
            Qt::UniqueConnection);
}

namespace {

// The toolbars' overflow button ("»" in the theme's text colour on its own framed background):
// the style's arrow is dark on dark in the dark theme and a dark block in the light one.
QIcon overflow_icon(const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("»"));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void OrvaneWindow::_apply_theme() {
    setStyleSheet(theme_manager().get_stylesheet());
    const QIcon overflow = overflow_icon(theme_manager().get_qcolor(QStringLiteral("text_primary")));
    for (QToolBar* toolbar : findChildren<QToolBar*>())
        if (auto* button = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            button->setIcon(overflow);
    if (scene)
        scene->setBackgroundBrush(theme_manager().get_qcolor(QStringLiteral("canvas_bg")));
    // The canvas's own buttons and its grid follow the theme too, the stored one at start
    // included.
    if (view)
        view->update_theme();
}

void OrvaneWindow::_update_theme_action() {
    if (!theme_action)
        return;
    const QVariantMap info = theme_manager().get_theme_info();
    theme_action->setText(info.value(QStringLiteral("icon")).toString() +
                          QStringLiteral(" 切换主题"));
    theme_action->setToolTip(QStringLiteral("当前主题: %1，点击切换")
                                 .arg(info.value(QStringLiteral("name")).toString()));
}

void OrvaneWindow::_toggle_theme() {
    const QString theme = theme_manager().toggle_theme();
    settings().set(QStringLiteral("ui.theme"), theme.toStdString());
    settings().save();
    _update_theme_action();
    print(QStringLiteral("主题已切换为: %1")
              .arg(theme_manager().get_theme_info(theme).value(QStringLiteral("name")).toString()));
}

void OrvaneWindow::_on_theme_changed(const QString&) {
    _apply_theme();
    if (!scene)
        return;
    for (QGraphicsItem* item : scene->items())
        if (auto* themed = dynamic_cast<ThemedItem*>(item))
            themed->update_theme();
    scene->update();
}

} // namespace orvane
