/*
 * Two regular-expression scans over node source text: one finds the first top-level function name,
 * the other lists imported top-level modules.
 */
#include "core/engine/source_scanners.h"

#include "core/engine/engine_error.h"

#include <QRegularExpression>
#include <QSet>

namespace orvane::engine_scan {

QString extract_func_name(const QString& code) {
    // With the multiline option, ^ matches at every line start, so indented defs are not matched.
    // For example "def  foo (x):" gives foo.
    static const QRegularExpression def_line(QStringLiteral("^def\\s+([^\\s(]+)\\s*\\("),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = def_line.match(code);
    if (!match.hasMatch())
        throw EngineError(QStringLiteral("代码中未找到函数定义"));
    return match.captured(1);
}

QStringList extract_imports(const QString& code) {
    static const QRegularExpression import_line(
        QStringLiteral("^(?:import|from)\\s+([A-Za-z_][A-Za-z0-9_]*)"),
        QRegularExpression::MultilineOption);
    QStringList names;
    QSet<QString> seen;
    // The first occurrence of each module keeps its place and repeats are dropped. Only the first
    // name on a line is captured, so "import os, sys" gives os.
    for (auto it = import_line.globalMatch(code); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

} // namespace orvane::engine_scan
