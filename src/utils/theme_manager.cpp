/*
 * Holds the colour themes and builds the application style sheet from the current one. Each
 * ThemeTable pairs an id with key-to-colour entries, and ThemeManager keeps the current theme id.
 * get_color looks a key up in that theme, falling back to the first table (dark) for an unknown
 * theme and to black for an unknown key. get_stylesheet fills each brace placeholder of a fixed
 * template through get_color, then appends spin-box arrow rules whose PNG images are drawn on
 * demand into a temporary folder. set_theme emits theme_changed only on a real change, which lets
 * listeners rebuild their styling.
 */
#include "utils/theme_manager.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <utility>

namespace orvane {

// The entries keep their written order, and _index serves the key lookups; when a key appears
// twice, the later value replaces the earlier one in the index.
ThemeTable::ThemeTable(QString id, std::initializer_list<QPair<QString, QString>> entries)
    : _id(std::move(id)), _entries(entries) {
    for (const auto& [key, value] : _entries)
        _index.insert(key, value);
}

// clang-format off
const std::vector<ThemeTable> ThemeManager::THEMES = {
    ThemeTable(QStringLiteral("dark"), {
        {QStringLiteral("name"), QStringLiteral("暗黑模式")},
        {QStringLiteral("icon"), QStringLiteral("\U0001F319")},
        {QStringLiteral("node_bg"), QStringLiteral("#4CAF50")},
        {QStringLiteral("node_bg_selected"), QStringLiteral("#66BB6A")},
        {QStringLiteral("node_border"), QStringLiteral("#2E7D32")},
        {QStringLiteral("node_text"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("input_port"), QStringLiteral("#2196F3")},
        {QStringLiteral("output_port"), QStringLiteral("#FF9800")},
        {QStringLiteral("port_border"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("connection"), QStringLiteral("#2AB835")},
        {QStringLiteral("connection_selected"), QStringLiteral("#00BFFF")},
        {QStringLiteral("selection"), QStringLiteral("#00BFFF")},
        {QStringLiteral("selection_fill"), QStringLiteral("rgba(0, 191, 255, 40)")},
        {QStringLiteral("canvas_bg"), QStringLiteral("#1e1e1e")},
        {QStringLiteral("panel_bg"), QStringLiteral("#2b2b2b")},
        {QStringLiteral("console_bg"), QStringLiteral("#1e1e1e")},
        {QStringLiteral("console_text"), QStringLiteral("#5669c2")},
        {QStringLiteral("code_editor_bg"), QStringLiteral("#1e1e1e")},
        {QStringLiteral("code_editor_text"), QStringLiteral("#a9b7c6")},
        {QStringLiteral("button_primary"), QStringLiteral("#4CAF50")},
        {QStringLiteral("button_primary_hover"), QStringLiteral("#388E3C")},
        {QStringLiteral("button_secondary"), QStringLiteral("#2196F3")},
        {QStringLiteral("button_secondary_hover"), QStringLiteral("#1976D2")},
        {QStringLiteral("button_danger"), QStringLiteral("#f44336")},
        {QStringLiteral("button_danger_hover"), QStringLiteral("#d32f2f")},
        {QStringLiteral("button_warning"), QStringLiteral("#FF9800")},
        {QStringLiteral("button_ai"), QStringLiteral("#9C27B0")},
        {QStringLiteral("text_primary"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("text_secondary"), QStringLiteral("#B0B0B0")},
        {QStringLiteral("text_disabled"), QStringLiteral("#666666")},
        {QStringLiteral("border"), QStringLiteral("#555555")},
        {QStringLiteral("border_light"), QStringLiteral("#777777")},
        {QStringLiteral("menu_bg"), QStringLiteral("#2b2b2b")},
        {QStringLiteral("menu_hover"), QStringLiteral("#4CAF50")},
        {QStringLiteral("hover_bg"), QStringLiteral("#3c3c3c")},
        {QStringLiteral("primary"), QStringLiteral("#4CAF50")},
        {QStringLiteral("input_bg"), QStringLiteral("#3c3c3c")},
        {QStringLiteral("input_text"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("input_placeholder"), QStringLiteral("#888888")},
        {QStringLiteral("group_bg"), QStringLiteral("rgba(120, 120, 120, 60)")},
        {QStringLiteral("group_border"), QStringLiteral("#888888")},
        {QStringLiteral("group_header_bg"), QStringLiteral("rgba(80, 80, 80, 180)")},
        {QStringLiteral("group_header_text"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("node_running"), QStringLiteral("#FFD700")},
        {QStringLiteral("node_running_border"), QStringLiteral("#FFA500")},
        {QStringLiteral("node_error"), QStringLiteral("#FFCDD2")},
        {QStringLiteral("node_error_border"), QStringLiteral("#F44336")},
        {QStringLiteral("node_error_text"), QStringLiteral("#B71C1C")},
        {QStringLiteral("console_error"), QStringLiteral("#FF5555")},
        {QStringLiteral("console_warning"), QStringLiteral("#FFAA00")},
        {QStringLiteral("console_info"), QStringLiteral("#55AAFF")},
        {QStringLiteral("console_success"), QStringLiteral("#437a2e")},
        {QStringLiteral("console_debug"), QStringLiteral("#AA88FF")},
        {QStringLiteral("console_system"), QStringLiteral("#AAAAAA")},
    }),
    ThemeTable(QStringLiteral("light"), {
        {QStringLiteral("name"), QStringLiteral("明亮模式")},
        {QStringLiteral("icon"), QStringLiteral("\u2600\uFE0F")},
        {QStringLiteral("node_bg"), QStringLiteral("#81C784")},
        {QStringLiteral("node_bg_selected"), QStringLiteral("#66BB6A")},
        {QStringLiteral("node_border"), QStringLiteral("#4CAF50")},
        {QStringLiteral("node_text"), QStringLiteral("#212121")},
        {QStringLiteral("input_port"), QStringLiteral("#42A5F5")},
        {QStringLiteral("output_port"), QStringLiteral("#FFA726")},
        {QStringLiteral("port_border"), QStringLiteral("#424242")},
        {QStringLiteral("connection"), QStringLiteral("#4CAF50")},
        {QStringLiteral("connection_selected"), QStringLiteral("#2196F3")},
        {QStringLiteral("selection"), QStringLiteral("#2196F3")},
        {QStringLiteral("selection_fill"), QStringLiteral("rgba(33, 150, 243, 40)")},
        {QStringLiteral("canvas_bg"), QStringLiteral("#F5F5F5")},
        {QStringLiteral("panel_bg"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("console_bg"), QStringLiteral("#FAFAFA")},
        {QStringLiteral("console_text"), QStringLiteral("#5669c2")},
        {QStringLiteral("code_editor_bg"), QStringLiteral("#FAFAFA")},
        {QStringLiteral("code_editor_text"), QStringLiteral("#333333")},
        {QStringLiteral("button_primary"), QStringLiteral("#4CAF50")},
        {QStringLiteral("button_primary_hover"), QStringLiteral("#388E3C")},
        {QStringLiteral("button_secondary"), QStringLiteral("#2196F3")},
        {QStringLiteral("button_secondary_hover"), QStringLiteral("#1976D2")},
        {QStringLiteral("button_danger"), QStringLiteral("#f44336")},
        {QStringLiteral("button_danger_hover"), QStringLiteral("#d32f2f")},
        {QStringLiteral("button_warning"), QStringLiteral("#FF9800")},
        {QStringLiteral("button_ai"), QStringLiteral("#9C27B0")},
        {QStringLiteral("text_primary"), QStringLiteral("#212121")},
        {QStringLiteral("text_secondary"), QStringLiteral("#757575")},
        {QStringLiteral("text_disabled"), QStringLiteral("#BDBDBD")},
        {QStringLiteral("border"), QStringLiteral("#E0E0E0")},
        {QStringLiteral("border_light"), QStringLiteral("#BDBDBD")},
        {QStringLiteral("menu_bg"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("menu_hover"), QStringLiteral("#E3F2FD")},
        {QStringLiteral("hover_bg"), QStringLiteral("#EEEEEE")},
        {QStringLiteral("primary"), QStringLiteral("#2196F3")},
        {QStringLiteral("input_bg"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("input_text"), QStringLiteral("#212121")},
        {QStringLiteral("input_placeholder"), QStringLiteral("#9E9E9E")},
        {QStringLiteral("group_bg"), QStringLiteral("rgba(200, 200, 200, 80)")},
        {QStringLiteral("group_border"), QStringLiteral("#9E9E9E")},
        {QStringLiteral("group_header_bg"), QStringLiteral("rgba(180, 180, 180, 200)")},
        {QStringLiteral("group_header_text"), QStringLiteral("#424242")},
        {QStringLiteral("node_running"), QStringLiteral("#FFF59D")},
        {QStringLiteral("node_running_border"), QStringLiteral("#FFA726")},
        {QStringLiteral("node_error"), QStringLiteral("#FFCDD2")},
        {QStringLiteral("node_error_border"), QStringLiteral("#E53935")},
        {QStringLiteral("node_error_text"), QStringLiteral("#B71C1C")},
        {QStringLiteral("console_error"), QStringLiteral("#D32F2F")},
        {QStringLiteral("console_warning"), QStringLiteral("#F57C00")},
        {QStringLiteral("console_info"), QStringLiteral("#1976D2")},
        {QStringLiteral("console_success"), QStringLiteral("#437a2e")},
        {QStringLiteral("console_debug"), QStringLiteral("#764b88")},
        {QStringLiteral("console_system"), QStringLiteral("#757575")},
    }),
};
// clang-format on

ThemeManager& ThemeManager::instance() {
    // Never destroyed: canvas items may still ask for colours while the process tears down.
    static ThemeManager* manager = new ThemeManager();
    return *manager;
}

// Linear search by id over the few tables; returns null for an unknown id.
const ThemeTable* ThemeManager::_find_table(const QString& theme) {
    for (const ThemeTable& table : THEMES)
        if (table.id() == theme)
            return &table;
    return nullptr;
}

// The first table is the dark one, so an unknown or empty theme id falls back to dark colours.
const ThemeTable& ThemeManager::_table_or_dark(const QString& theme) {
    const ThemeTable* table = _find_table(theme);
    return table ? *table : THEMES.front();
}

// An unknown key gives "#000000", so a missing placeholder in the style sheet turns black instead
// of staying as text.
QString ThemeManager::get_color(const QString& key) const {
    const ThemeTable& table = _table_or_dark(_current_theme);
    return table.contains(key) ? table.value(key) : QStringLiteral("#000000");
}

// Builds the colour straight from the stored text, for example "#4CAF50" in the dark theme.
QColor ThemeManager::get_qcolor(const QString& key) const {
    return QColor(get_color(key));
}

bool ThemeManager::set_theme(const QString& theme) {
    // Rejects unknown ids and the theme already in use, so theme_changed fires only when the
    // colours really change.
    if (!_find_table(theme) || theme == _current_theme)
        return false;
    _current_theme = theme;
    Q_EMIT theme_changed(theme);
    return true;
}

QString ThemeManager::toggle_theme() {
    // Any current theme other than "dark" leads to dark, and dark leads to light.
    const QString next =
        _current_theme == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    set_theme(next);
    // Returns the chosen id whatever set_theme reported.
    return next;
}

// Ids in table order, so dark comes first.
QStringList ThemeManager::get_theme_names() const {
    QStringList names;
    for (const ThemeTable& table : THEMES)
        names << table.id();
    return names;
}

QVariantMap ThemeManager::get_theme_info(const QString& theme) const {
    // An empty argument means the current theme; an unknown id falls back to dark.
    const ThemeTable& table = _table_or_dark(theme.isEmpty() ? _current_theme : theme);
    return {{QStringLiteral("name"), table.value(QStringLiteral("name"))},
            {QStringLiteral("icon"), table.value(QStringLiteral("icon"))}};
}

// The result is the template with every placeholder replaced, followed by the arrow rules. For
// example, "{panel_bg}" becomes "#2b2b2b" under dark and "#FFFFFF" under light.
QString ThemeManager::get_stylesheet() const {
    // Placeholders are theme keys in braces; everything else is fixed.
    static const QString TEMPLATE = QStringLiteral(R"QSS(
QMainWindow {
    background-color: {panel_bg};
}
QDockWidget {
    background-color: {panel_bg};
    color: {text_primary};
}
QDockWidget::title {
    background-color: {panel_bg};
    color: {text_primary};
    padding: 5px;
}
QWidget {
    background-color: {panel_bg};
    color: {text_primary};
}
QPushButton {
    background-color: {button_primary};
    color: white;
    border: none;
    padding: 5px 10px;
    border-radius: 3px;
}
QPushButton:hover {
    background-color: {button_primary_hover};
}
QPushButton:disabled {
    background-color: {text_disabled};
}
QPushButton#btn_secondary {
    background-color: {button_secondary};
}
QPushButton#btn_secondary:hover {
    background-color: {button_secondary_hover};
}
QPushButton#btn_warning {
    background-color: {button_warning};
}
QPushButton#btn_warning:hover {
    background-color: #F57C00;
}
QPushButton#btn_ai {
    background-color: {button_ai};
    font-weight: bold;
}
QPushButton#btn_ai:hover {
    background-color: #7B1FA2;
}
QPushButton#btn_danger {
    background-color: {button_danger};
}
QPushButton#btn_danger:hover {
    background-color: {button_danger_hover};
}
QPushButton#btn_secondary:disabled, QPushButton#btn_warning:disabled, QPushButton#btn_ai:disabled,
QPushButton#btn_danger:disabled {
    background-color: {text_disabled};
}
QPushButton#btn_primary_small {
    background-color: {button_primary};
    padding: 3px 8px;
    font-size: 11px;
}
QPushButton#btn_primary_small:hover {
    background-color: {button_primary_hover};
}
QPushButton#btn_secondary_small {
    background-color: {button_secondary};
    padding: 3px 8px;
    font-size: 11px;
}
QPushButton#btn_secondary_small:hover {
    background-color: {button_secondary_hover};
}
QPushButton#btn_danger_small {
    background-color: {button_danger};
    padding: 3px 8px;
    font-size: 11px;
}
QPushButton#btn_danger_small:hover {
    background-color: {button_danger_hover};
}
QCheckBox#debug_mode_toggle {
    background-color: {button_secondary};
    color: {text_primary};
    border: none;
    padding: 3px 8px;
    font-size: 11px;
    border-radius: 3px;
}
QCheckBox#debug_mode_toggle:hover {
    background-color: {button_secondary_hover};
}
QCheckBox#debug_mode_toggle:checked {
    background-color: {button_primary};
    color: white;
    font-weight: bold;
}
QCheckBox#debug_mode_toggle:checked:hover {
    background-color: {button_primary_hover};
}
QLineEdit {
    background-color: {input_bg};
    color: {input_text};
    border: 1px solid {border};
    padding: 4px;
    border-radius: 3px;
}
QLineEdit::placeholder {
    color: {input_placeholder};
}
QTextEdit {
    background-color: {code_editor_bg};
    color: {code_editor_text};
    border: 1px solid {border};
    font-family: "Consolas";
}
QTextEdit#code_editor {
    background-color: {code_editor_bg};
    color: {code_editor_text};
    border: 1px solid {border};
    font-family: "Consolas";
}
QTextEdit#console {
    background-color: {console_bg};
    color: {console_text};
    border: 1px solid {border};
    font-family: "Consolas";
}
QAbstractSpinBox {
    background-color: {input_bg};
    color: {input_text};
    border: 1px solid {border};
    padding: 4px;
    padding-right: 28px;
}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
    background-color: {border};
    border: 1px solid {border};
    border-left: 1px solid {border};
    width: 24px;
    margin: 2px;
    margin-right: 2px;
    border-radius: 3px;
}
QAbstractSpinBox::down-button {
    margin-top: 1px;
}
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover {
    background-color: {border_light};
}
QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed {
    background-color: {text_secondary};
}
QAbstractSpinBox::up-arrow, QAbstractSpinBox::down-arrow {
    width: 10px;
    height: 6px;
}
QCheckBox {
    color: {text_primary};
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
}
QLabel {
    color: {text_primary};
}
QTreeWidget {
    background-color: {panel_bg};
    color: {text_primary};
    border: 1px solid {border};
}
QTreeWidget::item {
    padding: 4px;
}
QTreeWidget::item:selected {
    background-color: {button_primary};
}
QMenu {
    background-color: {menu_bg};
    color: {text_primary};
    padding: 5px;
    border: 1px solid {border};
}
QMenu::item {
    padding: 5px 20px;
}
QMenu::item:selected {
    background-color: {menu_hover};
}
QToolBar {
    background-color: {panel_bg};
    border: none;
    padding: 5px;
}
QToolButton {
    background-color: transparent;
    color: {text_primary};
    padding: 5px;
}
QToolButton:hover {
    background-color: {menu_hover};
}
QToolButton:disabled {
    color: {text_disabled};
}
QToolButton#qt_toolbar_ext_button {
    background-color: {hover_bg};
    border: 1px solid {border_light};
    border-radius: 3px;
    padding: 2px;
    margin: 2px;
}
QToolButton#qt_toolbar_ext_button:hover {
    background-color: {menu_hover};
}
QScrollBar:vertical {
    background-color: {panel_bg};
    width: 12px;
}
QScrollBar::handle:vertical {
    background-color: {border_light};
    border-radius: 6px;
    min-height: 20px;
}
QScrollBar::handle:vertical:hover {
    background-color: {text_secondary};
}
QScrollBar:horizontal {
    background-color: {panel_bg};
    height: 12px;
}
QScrollBar::handle:horizontal {
    background-color: {border_light};
    border-radius: 6px;
    min-width: 20px;
}
QScrollBar::handle:horizontal:hover {
    background-color: {text_secondary};
}
QInputDialog, QMessageBox, QDialog {
    background-color: {panel_bg};
}
)QSS");
    // Only lowercase letters and underscores may appear inside the braces, so a rule's own brace,
    // which is followed by a line break, is never taken for a placeholder.
    static const QRegularExpression PLACEHOLDER(QStringLiteral(R"(\{([a-z_]+)\})"));

    QString sheet;
    // Replacements differ in length from their placeholders, so the extra room only limits
    // reallocations while the text is joined.
    sheet.reserve(TEMPLATE.size() + 512);
    qsizetype last = 0;
    // Copies the text between matches unchanged and replaces each match with its colour, moving
    // last past the match each time.
    for (auto it = PLACEHOLDER.globalMatch(TEMPLATE); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        sheet += QStringView(TEMPLATE).mid(last, match.capturedStart() - last);
        sheet += get_color(match.captured(1));
        last = match.capturedEnd();
    }
    // The text after the final placeholder, which holds the closing dialog rule.
    sheet += QStringView(TEMPLATE).mid(last);
    // Appended after the template so these image rules follow the arrow size rule there; the 10 by
    // 6 images match that size.
    sheet += _spin_arrow_rules();
    return sheet;
}

// Gives the two arrows the primary text colour, and both their disabled and "off" states (the
// latter at a value limit) the disabled text colour.
QString ThemeManager::_spin_arrow_rules() const {
    // A style sheet that styles the step buttons draws their arrows only from image files.
    const QColor shown = get_qcolor(QStringLiteral("text_primary"));
    const QColor dimmed = get_qcolor(QStringLiteral("text_disabled"));
    // When an image cannot be written, its url() is left empty.
    return QStringLiteral("QAbstractSpinBox::up-arrow {\n    image: url(%1);\n}\n"
                          "QAbstractSpinBox::down-arrow {\n    image: url(%2);\n}\n"
                          "QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {\n"
                          "    image: url(%3);\n}\n"
                          "QAbstractSpinBox::down-arrow:disabled, "
                          "QAbstractSpinBox::down-arrow:off {\n    image: url(%4);\n}\n")
        .arg(_arrow_image(true, shown), _arrow_image(false, shown), _arrow_image(true, dimmed),
             _arrow_image(false, dimmed));
}

// The PNG for one direction and colour, returned as a file path, or empty when the folder or the
// file cannot be made.
QString ThemeManager::_arrow_image(bool up, const QColor& colour) {
    // Drawn once per colour into a folder that lives as long as the program.
    static QTemporaryDir folder;
    if (!folder.isValid())
        return QString();
    const QString path = folder.filePath(
        QStringLiteral("%1-%2.png")
            .arg(up ? QStringLiteral("up") : QStringLiteral("down"), colour.name().mid(1)));
    // A file already at this path is reused, so rebuilding the style sheet on each theme change
    // does not redraw images.
    if (QFileInfo::exists(path))
        return path;
    // A transparent 10 by 6 canvas, so only the triangle shows.
    QImage image(10, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The up triangle has its tip at the top centre (5, 0) and its base along the bottom edge; the
    // down triangle is that shape mirrored.
    const QPolygonF triangle = up ? QPolygonF({QPointF(0, 6), QPointF(5, 0), QPointF(10, 6)})
                                  : QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(5, 6)});
    painter.drawPolygon(triangle);
    painter.end();
    // QSaveFile writes to a temporary file and moves it into place only on commit. A failed write
    // therefore never leaves a partial file at the path that the existence check above would later
    // reuse.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return QString();
    return path;
}

// Turns a colour text from a theme into a QColor, returning the fallback for any text it cannot
// read.
QColor _parse_color(const QString& value, const QColor& fallback) {
    if (value.startsWith(QLatin1String("rgba"))) {
        // Accepts exactly four integers of one to three digits, with optional spaces; the fourth
        // is an alpha from 0 to 255, not a fraction.
        static const QRegularExpression RGBA(QStringLiteral(
            R"(^rgba\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*\)$)"));
        const QRegularExpressionMatch match = RGBA.match(value);
        if (!match.hasMatch())
            return fallback;
        int parts[4];
        for (int i = 0; i < 4; ++i) {
            parts[i] = match.captured(i + 1).toInt();
            // Three digits allow up to 999, so values above 255 fall back. "rgba(0, 191, 255, 40)"
            // passes and gives QColor(0, 191, 255, 40).
            if (parts[i] > 255)
                return fallback;
        }
        return QColor(parts[0], parts[1], parts[2], parts[3]);
    }
    if (value.startsWith(QLatin1Char('#'))) {
        // Invalid hex text, such as a wrong number of digits, falls back.
        const QColor color = QColor::fromString(value);
        return color.isValid() ? color : fallback;
    }
    // Texts in any other form, such as a colour name, give the fallback.
    return fallback;
}

} // namespace orvane
