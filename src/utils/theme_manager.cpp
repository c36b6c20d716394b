#include "utils/theme_manager.h"

// Placeholder until the colour tables are written.
namespace orvane {

ThemeManager& ThemeManager::instance() {
    static ThemeManager* manager = new ThemeManager();
    return *manager;
}

QString ThemeManager::get_color(const QString&) const { return QStringLiteral("#000000"); }
QColor ThemeManager::get_qcolor(const QString& key) const { return QColor(get_color(key)); }
bool ThemeManager::set_theme(const QString&) { return false; }
QString ThemeManager::toggle_theme() { return _current_theme; }
QStringList ThemeManager::get_theme_names() const {
    return {QStringLiteral("dark"), QStringLiteral("light")};
}
QVariantMap ThemeManager::get_theme_info(const QString&) const { return {}; }
QString ThemeManager::get_stylesheet() const { return QString(); }
QColor _parse_color(const QString&, const QColor& fallback) { return fallback; }

} // namespace orvane
