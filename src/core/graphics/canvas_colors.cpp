/*
 * Serves canvas colours from a table filled through the theme service and refilled only when the
 * current theme name changes.
 */
#include "core/graphics/canvas_colors.h"

#include "utils/theme_manager.h"

#include <array>

namespace orvane {

namespace {

// Entry i is the theme key for CanvasColor value i. Reordering either this table or the enum alone
// maps colours to the wrong keys.
constexpr std::array<const char*, size_t(CanvasColor::COUNT)> KEYS = {
    "node_bg",         "node_bg_selected",    "node_border", "node_text",
    "node_running",    "node_running_border", "node_error",  "node_error_border",
    "node_error_text", "input_port",          "output_port", "port_border",
    "connection",      "selection",
};

} // namespace

const QColor& canvas_color(CanvasColor key) {
    static QString cached_theme;
    static std::array<QColor, size_t(CanvasColor::COUNT)> colors;
    const ThemeManager& theme = theme_manager();
    // The null check forces the first fill.
    if (cached_theme.isNull() || theme.current_theme() != cached_theme) {
        for (size_t i = 0; i < KEYS.size(); ++i)
            colors[i] = theme.get_qcolor(QString::fromLatin1(KEYS[i]));
        cached_theme = theme.current_theme();
    }
    return colors[size_t(key)];
}

} // namespace orvane
