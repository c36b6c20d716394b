/*
 * Gives a console message type its look and guesses a type for untyped text from the words it
 * contains.
 */
#include "utils/message_types.h"

#include "utils/theme_manager.h"

#include <QFont>
#include <initializer_list>

namespace orvane {

namespace {

// Known types map to theme keys such as "console_warning"; "normal" and any other type fall back
// to "console_text".
QString colour_key_of(const QString& type) {
    static const QStringList KNOWN = {QStringLiteral("error"), QStringLiteral("warning"),
                                      QStringLiteral("info"),  QStringLiteral("success"),
                                      QStringLiteral("debug"), QStringLiteral("system")};
    if (KNOWN.contains(type))
        return QStringLiteral("console_") + type;
    return QStringLiteral("console_text");
}

bool contains_any(const QString& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

} // namespace

QTextCharFormat get_message_format(const QString& type) {
    QTextCharFormat format;
    // The colour is read from the current theme on each call, so formats built after a theme
    // change follow it; only "error" is bold.
    format.setForeground(theme_manager().get_qcolor(colour_key_of(type)));
    format.setFontWeight(type == QLatin1String("error") ? QFont::Bold : QFont::Normal);
    return format;
}

QString detect_message_type(const QString& text) {
    const QString lower = text.toLower();
    // Tried in this order as plain substrings of the lower-cased text, so "Failed to complete" is
    // an error and "warned" a warning.
    if (contains_any(lower, {"error", "错误", "exception", "traceback", "failed", "失败"}))
        return QStringLiteral("error");
    if (contains_any(lower, {"warning", "警告", "warn"}))
        return QStringLiteral("warning");
    if (contains_any(lower, {"success", "成功", "complete", "完成", "done"}))
        return QStringLiteral("success");
    // Reached only when no word matched, so "--- error ---" stays an error while "=== Run ===" is
    // system.
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('=')) || trimmed.startsWith(QLatin1Char('-')))
        return QStringLiteral("system");
    return QStringLiteral("normal");
}

} // namespace orvane
