#include "core/engine/node_namespaces.h"

#include "core/nodes/python_literal.h"

namespace orvane {

QStringList node_namespace_helper_lines() {
    return {
        QStringLiteral("def _node_namespace(label, source):"),
        QStringLiteral("    \"\"\"运行一个节点的代码，交回它自己的命名空间：各节点的同名函数、常量与辅助函数互不覆盖。\"\"\""),
        QStringLiteral("    import linecache"),
        QStringLiteral("    if source.startswith('\\n'):"),
        QStringLiteral("        source = source[1:]"),
        QStringLiteral("    namespace = {'__name__': __name__}"),
        QStringLiteral("    if '__file__' in globals():"),
        QStringLiteral("        namespace['__file__'] = __file__"),
        QStringLiteral(
            "    linecache.cache[label] = (len(source), None, source.splitlines(True), label)"),
        QStringLiteral("    exec(compile(source, label, 'exec'), namespace)"),
        QStringLiteral("    return namespace"),
        QString(),
    };
}

QString python_source_literal(const QString& source) {
    QString text = source;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    // Control characters other than tab, line feed and form feed would not survive a read of
    // the script (carriage returns turn into line feeds, a NUL is refused): escape them.
    bool raw_safe = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\f'))
            raw_safe = false;
    if (raw_safe) {
        // Without three quotes of a kind in the text nothing can end the literal early, and the
        // final line feed keeps a backslash away from the closing quotes.
        for (const QString quotes : {QStringLiteral("'''"), QStringLiteral("\"\"\"")})
            if (!text.contains(quotes))
                return QLatin1Char('r') + quotes + QLatin1Char('\n') + text + quotes;
    }
    return to_python_literal(ParamValue(text.toStdString()));
}

QString node_namespace_block(const QString& binding, const QString& label, const QString& source,
                             const QString& func_name) {
    return binding + QStringLiteral(" = _node_namespace(") +
           to_python_literal(ParamValue(label.toStdString())) + QStringLiteral(", ") +
           python_source_literal(source) + QStringLiteral(")[") +
           to_python_literal(ParamValue(func_name.toStdString())) + QLatin1Char(']');
}

} // namespace orvane
