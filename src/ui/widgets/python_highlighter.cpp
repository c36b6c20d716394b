/*
 * Colours one line of Python at a time in two passes: regular-expression rules mark keywords,
 * constants, decorators and numbers, then a left-to-right scan paints strings and comments over
 * them, so the string or comment format wins where both apply. A triple-quoted string still open
 * at a line's end is recorded in the block state, and the next line reads that state to continue
 * the string from its first character.
 */
#include "ui/widgets/python_highlighter.h"

namespace orvane {

namespace {

// Block states: inside a triple-quoted string opened on an earlier line.
constexpr int IN_TRIPLE_SINGLE = 1;
constexpr int IN_TRIPLE_DOUBLE = 2;

QTextCharFormat make_format(const QColor& color, bool bold = false, bool italic = false) {
    QTextCharFormat format;
    format.setForeground(color);
    if (bold)
        format.setFontWeight(QFont::Bold);
    format.setFontItalic(italic);
    return format;
}

} // namespace

PythonHighlighter::PythonHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    _formats.insert(int(Kind::Keyword), make_format(QColor(0xcc, 0x78, 0x32), true));
    _formats.insert(int(Kind::Constant), make_format(QColor(0x88, 0x88, 0xc6)));
    _formats.insert(int(Kind::Decorator), make_format(QColor(0xbb, 0xb5, 0x29)));
    _formats.insert(int(Kind::Number), make_format(QColor(0x68, 0x97, 0xbb)));
    _formats.insert(int(Kind::String), make_format(QColor(0x6a, 0x87, 0x59)));
    _formats.insert(int(Kind::Comment), make_format(QColor(0x80, 0x80, 0x80), false, true));

    const QStringList keywords = {
        "and",    "as",   "assert", "async",  "await",  "break",   "class",    "continue",
        "def",    "del",  "elif",   "else",   "except", "finally", "for",      "from",
        "global", "if",   "import", "in",     "is",     "lambda",  "nonlocal", "not",
        "or",     "pass", "raise",  "return", "try",    "while",   "with",     "yield"};
    // Joined into one alternation between word boundaries, so the "in" inside "print" is not
    // coloured.
    _rules.append({QRegularExpression(QStringLiteral("\\b(?:%1)\\b").arg(keywords.join('|'))),
                   Kind::Keyword});
    _rules.append(
        {QRegularExpression(QStringLiteral("\\b(?:True|False|None|self)\\b")), Kind::Constant});
    // Tied to the line's start after indentation, so the @ in a @ b is not taken for a decorator.
    _rules.append({QRegularExpression(QStringLiteral("^\\s*@[\\w.]+")), Kind::Decorator});
    _rules.append({QRegularExpression(QStringLiteral(
                       "\\b(?:0[xX][0-9a-fA-F_]+|0[oO][0-7_]+|0[bB][01_]+|"
                       "(?:\\d[\\d_]*\\.?[\\d_]*|\\.\\d[\\d_]*)(?:[eE][+-]?\\d+)?[jJ]?)\\b")),
                   Kind::Number});
}

void PythonHighlighter::highlightBlock(const QString& text) {
    for (const Rule& rule : _rules) {
        auto matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()),
                      _formats.value(int(rule.kind)));
        }
    }

    // Strings and comments, scanned left to right so that a quote inside a comment or a hash
    // inside a string is taken for what it is.
    const QTextCharFormat string_format = _formats.value(int(Kind::String));
    const QTextCharFormat comment_format = _formats.value(int(Kind::Comment));
    // Reset on every line and changed only by close_triple; a changed state makes Qt highlight the
    // following line again.
    setCurrentBlockState(0);
    int i = 0;
    const int n = int(text.size());
    // Paints from `from` through the closing quotes and returns the index after them; without a
    // closing it paints to the end, records which quote is open and returns n, which ends the
    // scan.
    auto close_triple = [&](int from, QChar quote) {
        const QString closing(3, quote);
        const int end = int(text.indexOf(closing, from));
        if (end < 0) {
            setFormat(from, n - from, string_format);
            setCurrentBlockState(quote == QLatin1Char('\'') ? IN_TRIPLE_SINGLE : IN_TRIPLE_DOUBLE);
            return n;
        }
        setFormat(from, end + 3 - from, string_format);
        return end + 3;
    };
    if (previousBlockState() == IN_TRIPLE_SINGLE)
        i = close_triple(0, QLatin1Char('\''));
    else if (previousBlockState() == IN_TRIPLE_DOUBLE)
        i = close_triple(0, QLatin1Char('"'));
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('#')) {
            setFormat(i, n - i, comment_format);
            return;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            if (text.mid(i, 3) == QString(3, c)) {
                const int start = i;
                // Searching from i + 3 keeps the opener from closing itself: in x = """doc the
                // opener is at 4 and nothing closes after 7, so 7 to 10 is painted and the line
                // ends in IN_TRIPLE_DOUBLE.
                i = close_triple(i + 3, c);
                setFormat(start, 3, string_format);
                continue;
            }
            int j = i + 1;
            // A backslash skips one character: in 'a\'b' the scan passes the quote at 3 and stops
            // at 5. An unclosed string stops at the line's end and is not carried over to the next
            // line.
            while (j < n && text.at(j) != c) {
                if (text.at(j) == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            const int end = std::min(n, j + 1);
            setFormat(i, end - i, string_format);
            i = end;
            continue;
        }
        ++i;
    }
}

} // namespace orvane
