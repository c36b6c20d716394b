#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The one theme service: owns the current theme ("dark" or "light"), answers colour look-ups by
// key, builds the application style sheet and announces every change. GUI thread only.
namespace orvane {

class ThemeManager : public QObject {
    Q_OBJECT
public:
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
    QString _current_theme = QStringLiteral("dark");
};

inline ThemeManager& theme_manager() { return ThemeManager::instance(); }

// The shared colour rule of canvas items: "rgba(r, g, b, a)" with a 0-255 alpha, "#RRGGBB", or
// the caller's fall-back for anything else.
QColor _parse_color(const QString& value, const QColor& fallback);

} // namespace orvane
