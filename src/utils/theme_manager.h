#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <initializer_list>
#include <vector>

// The one theme service: owns the current theme ("dark" or "light"), answers colour look-ups by
// key, builds the application style sheet and announces every change. GUI thread only.
namespace orvane {

// One theme's table: keys and values in table order, with a lookup index. Two keys are not
// colours: "name" (the display name) and "icon" (a one-glyph text).
class ThemeTable {
public:
    ThemeTable(QString id, std::initializer_list<QPair<QString, QString>> entries);

    const QString& id() const { return _id; }
    const QList<QPair<QString, QString>>& entries() const { return _entries; }
    bool contains(const QString& key) const { return _index.contains(key); }
    // The value of a key; a null string when the table lacks it.
    QString value(const QString& key) const { return _index.value(key); }

private:
    QString _id;
    QList<QPair<QString, QString>> _entries;
    QHash<QString, QString> _index;
};

class ThemeManager : public QObject {
    Q_OBJECT
public:
    // Every theme, in order: "dark", then "light".
    static const std::vector<ThemeTable> THEMES;

    static ThemeManager& instance();

    QString current_theme() const { return _current_theme; }
    QString get_color(const QString& key) const; // "#000000" for a key the table lacks
    QColor get_qcolor(const QString& key) const;
    bool set_theme(const QString& theme);
    QString toggle_theme();
    QStringList get_theme_names() const;
    QVariantMap get_theme_info(const QString& theme = QString()) const; // "name" and "icon"
    QString get_stylesheet() const;

Q_SIGNALS:
    void theme_changed(const QString& theme);

private:
    ThemeManager() = default;
    static const ThemeTable* _find_table(const QString& theme);
    // The table of `theme`, or the dark table when there is none of that name.
    static const ThemeTable& _table_or_dark(const QString& theme);
    // The spin boxes' step arrows in the text colour (dimmed when a step is not possible).
    QString _spin_arrow_rules() const;
    // A 10 x 6 triangle in `colour`, as a PNG file; empty when it cannot be written.
    static QString _arrow_image(bool up, const QColor& colour);

    QString _current_theme = QStringLiteral("dark");
};

inline ThemeManager& theme_manager() {
    return ThemeManager::instance();
}

// The shared colour rule of canvas items: "rgba(r, g, b, a)" with a 0-255 alpha, "#RRGGBB", or
// the caller's fall-back for anything else.
QColor _parse_color(const QString& value, const QColor& fallback);

} // namespace orvane
