/*
 * Escapes a name for printing. If every code point is plain, meaning a space or a Python-printable
 * character other than a backslash, the name comes back unchanged. Otherwise each code point that
 * is not plain is replaced by an escape: backslash, tab, line feed and carriage return get named
 * escapes, and every other one gets a hex escape whose width depends on its range.
 */
#include "core/nodes/shown_name.h"

#include "core/nodes/python_printable.h"

#include <QList>

#include <algorithm>

namespace orvane {

QString shown_name(const QString& name) {
    const auto plain = [](char32_t cp) {
        return cp != U'\\' && (cp == U' ' || is_python_printable(cp));
    };
    // Works on whole code points rather than UTF-16 units, so a surrogate pair is escaped as one
    // \U escape and not as two halves.
    const QList<uint> code_points = name.toUcs4();
    if (std::all_of(code_points.cbegin(), code_points.cend(), plain))
        return name;
    QString out;
    out.reserve(name.size() + 16);
    for (const char32_t cp : code_points) {
        if (plain(cp)) {
            out += QString::fromUcs4(&cp, 1);
            continue;
        }
        switch (cp) {
        case U'\\':
            out += QStringLiteral("\\\\");
            break;
        case U'\t':
            out += QStringLiteral("\\t");
            break;
        case U'\n':
            out += QStringLiteral("\\n");
            break;
        case U'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (cp < 0x100)
                out += QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0'));
            else if (cp < 0x10000)
                out += QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace orvane
