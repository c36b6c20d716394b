#include "utils/regex_inference.h"

#include <QRegularExpression>
#include <algorithm>

namespace orvane {

namespace {

const QString DATE_PATTERN = QStringLiteral("\\d{4}-\\d{2}-\\d{2}");
const QString TIME_PATTERN = QStringLiteral("\\d{2}:\\d{2}:\\d{2}");
const QString DATE_TIME_TAIL_PATTERN = QStringLiteral("_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
const QString DATE_TAIL_PATTERN = QStringLiteral("_\\d{4}-\\d{2}-\\d{2}");
const QString CHINESE_PATTERN = QStringLiteral("[\\u4e00-\\u9fa5]+");

struct KeywordRow {
    QStringList keywords;
    QString pattern;
};

const std::vector<KeywordRow>& KEYWORD_ROWS() {
    static const std::vector<KeywordRow> rows = {
        {{QStringLiteral("前缀"), QStringLiteral("开头"), QStringLiteral("文件名")},
         QStringLiteral("^(.+?)_")},
        {{QStringLiteral("后缀"), QStringLiteral("结尾")}, QStringLiteral("_(.+?)$")},
        {{QStringLiteral("邮箱"), QStringLiteral("email"), QStringLiteral("mail")},
         QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")},
        {{QStringLiteral("手机"), QStringLiteral("电话"), QStringLiteral("号码")},
         QStringLiteral("1[3-9]\\d{9}")},
        {{QStringLiteral("url"), QStringLiteral("链接"), QStringLiteral("网址")},
         QStringLiteral("https?://[^\\s]+")},
        {{QStringLiteral("ip"), QStringLiteral("地址")},
         QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}")},
        {{QStringLiteral("日期"), QStringLiteral("时间")}, DATE_PATTERN},
        {{QStringLiteral("中文"), QStringLiteral("汉字")}, CHINESE_PATTERN},
        {{QStringLiteral("数字"), QStringLiteral("整数")}, QStringLiteral("\\d+")},
        {{QStringLiteral("字母"), QStringLiteral("英文")}, QStringLiteral("[a-zA-Z]+")},
        {{QStringLiteral("姓名"), QStringLiteral("名字")},
         QStringLiteral("[\\u4e00-\\u9fa5]{2,4}")},
        {{QStringLiteral("年龄"), QStringLiteral("岁数")}, QStringLiteral("\\d{1,3}")},
        {{QStringLiteral("身份证")}, QStringLiteral("\\d{17}[\\dXx]")},
    };
    return rows;
}

bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Python's \d on text: any decimal digit of Unicode.
bool is_digit(char32_t c) {
    return QChar::isDigit(c);
}

bool all_of(const QList<uint>& code_points, bool (*predicate)(char32_t)) {
    return std::all_of(code_points.begin(), code_points.end(), predicate);
}

// Whether the text begins with digits and separators laid out as in `shape` ('9' a digit).
bool begins_with_shape(const QList<uint>& code_points, const char* shape) {
    const qsizetype length = qsizetype(qstrlen(shape));
    if (code_points.size() < length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        const bool matches =
            shape[i] == '9' ? is_digit(code_points[i]) : code_points[i] == char32_t(shape[i]);
        if (!matches)
            return false;
    }
    return true;
}

bool is_chinese(char32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}

// One piece of a target: a run of one kind of character, a date or time written as one, a
// single other character, or a marked value.
struct Piece {
    enum class Kind { Digits, Letters, Chinese, Date, Time, HyphenTime, Other, Marker };
    Kind kind = Kind::Other;
    QString text;
};

// Splits fixed text into runs. Dates and times are kept whole, so that a varying date becomes
// one date pattern instead of a row of digit groups.
void split_fixed_text(const QString& text, QList<Piece>& pieces) {
    const QList<uint> code_points = text.toUcs4();
    qsizetype i = 0;
    const auto take = [&](Piece::Kind kind, qsizetype length) {
        const QList<uint> run = code_points.mid(i, length);
        pieces.append({kind, QString::fromUcs4(reinterpret_cast<const char32_t*>(run.constData()),
                                               run.size())});
        i += length;
    };
    const auto run_length = [&](bool (*predicate)(char32_t)) {
        qsizetype end = i;
        while (end < code_points.size() && predicate(code_points[end]))
            ++end;
        return end - i;
    };
    while (i < code_points.size()) {
        const QList<uint> rest = code_points.mid(i);
        const auto shape_here = [&](const char* shape) {
            const qsizetype length = qsizetype(qstrlen(shape));
            // The shape must end where the digits end: 2026-02-261 is no date.
            return begins_with_shape(rest, shape) &&
                   (rest.size() == length || !is_digit(rest[length]));
        };
        if (shape_here("9999-99-99"))
            take(Piece::Kind::Date, 10);
        else if (shape_here("99:99:99"))
            take(Piece::Kind::Time, 8);
        else if (shape_here("99-99-99"))
            take(Piece::Kind::HyphenTime, 8);
        else if (is_digit(code_points[i]))
            take(Piece::Kind::Digits, run_length(is_digit));
        else if (is_ascii_letter(code_points[i]))
            take(Piece::Kind::Letters, run_length(is_ascii_letter));
        else if (is_chinese(code_points[i]))
            take(Piece::Kind::Chinese, run_length(is_chinese));
        else
            take(Piece::Kind::Other, 1);
    }
}

// The pattern that matches any text of a piece's kind, in the dialect of QRegularExpression
// (used only to line the samples up with the target).
QString probe_pattern(Piece::Kind kind) {
    switch (kind) {
    case Piece::Kind::Digits:
        return QStringLiteral("\\d+");
    case Piece::Kind::Letters:
        return QStringLiteral("[a-zA-Z]+");
    case Piece::Kind::Chinese:
        return QStringLiteral("[\\x{4e00}-\\x{9fff}]+");
    case Piece::Kind::Date:
        return DATE_PATTERN;
    case Piece::Kind::Time:
        return TIME_PATTERN;
    case Piece::Kind::HyphenTime:
        return QStringLiteral("\\d{2}-\\d{2}-\\d{2}");
    default:
        return QString();
    }
}

// The kind every character of a marked value shares, or Other when they differ.
Piece::Kind value_kind(const QString& value) {
    const QList<uint> code_points = value.toUcs4();
    if (all_of(code_points, is_digit))
        return Piece::Kind::Digits;
    if (all_of(code_points, is_ascii_letter))
        return Piece::Kind::Letters;
    if (all_of(code_points, is_chinese))
        return Piece::Kind::Chinese;
    return Piece::Kind::Other;
}

// A character class holding every kind of character the values are made of, for a value of
// mixed characters that nothing follows: it ends where such characters end.
QString mixed_class(const QStringList& values, bool python) {
    bool digits = false, letters = false, chinese = false;
    QString others;
    for (const QString& value : values) {
        for (const char32_t c : value.toUcs4()) {
            if (is_digit(c))
                digits = true;
            else if (is_ascii_letter(c))
                letters = true;
            else if (is_chinese(c))
                chinese = true;
            else {
                const QString character = QString::fromUcs4(&c, 1);
                if (others.contains(character))
                    continue;
                // Inside a class Python and PCRE both take a backslash before any ASCII
                // punctuation as the character itself.
                if (c < 0x80 && !QChar::isLetterOrNumber(c))
                    others += QLatin1Char('\\');
                others += character;
            }
        }
    }
    QString members;
    if (letters)
        members += QStringLiteral("a-zA-Z");
    if (digits)
        members += QStringLiteral("\\d");
    if (chinese)
        members += python ? QStringLiteral("\\u4e00-\\u9fa5") : QStringLiteral("\\x{4e00}-\\x{9fff}");
    return QLatin1Char('[') + members + others + QStringLiteral("]+");
}

// What the sample lines hold at each piece of the target. Every piece is a group of the probe:
// fixed runs match any run of their kind, so lines whose numbers, names or dates differ from
// the target's still line up; a marked value of one kind is matched as a whole run of that
// kind, and a mixed one up to the text that follows it (or to the line's end). The probe is
// tied to the line's start or end where the target sits there in some sample, so that a
// value at the end is taken whole rather than as its first character.
QList<QStringList> texts_at_pieces(const QList<Piece>& pieces, const QStringList& sample_lines) {
    const QString filled = [&] {
        QString text;
        for (const Piece& piece : pieces)
            text += piece.text;
        return text;
    }();
    const bool at_start = std::any_of(sample_lines.begin(), sample_lines.end(),
                                      [&](const QString& line) { return line.startsWith(filled); });
    const bool at_end = std::any_of(sample_lines.begin(), sample_lines.end(),
                                    [&](const QString& line) { return line.endsWith(filled); });
    const auto probe = [&](bool anchored, bool kinded) {
        QString pattern = anchored && at_start ? QStringLiteral("^") : QString();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            if (piece.kind == Piece::Kind::Other) {
                pattern += QLatin1Char('(') + QRegularExpression::escape(piece.text) +
                           QLatin1Char(')');
                continue;
            }
            if (piece.kind != Piece::Kind::Marker) {
                pattern += QLatin1Char('(') + probe_pattern(piece.kind) + QLatin1Char(')');
                continue;
            }
            const Piece::Kind kind = value_kind(piece.text);
            const bool last = i + 1 == pieces.size();
            if (kinded && kind != Piece::Kind::Other)
                pattern += QLatin1Char('(') + probe_pattern(kind) + QLatin1Char(')');
            else if (!last || (anchored && at_end))
                pattern += QStringLiteral("(.+?)");
            else
                pattern += QLatin1Char('(') + mixed_class({piece.text}, false) + QLatin1Char(')');
        }
        if (anchored && at_end)
            pattern += QLatin1Char('$');
        return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    };
    // Tried in turn for each line: tied with the values as runs of their kind, tied with the
    // values as any text (another line may hold a mixed value where the target has a name),
    // then anywhere in the line.
    const QList<QRegularExpression> probes = {probe(true, true), probe(true, false),
                                              probe(false, true)};
    QList<QStringList> texts(pieces.size());
    for (const QString& line : sample_lines) {
        QRegularExpressionMatch match;
        for (const QRegularExpression& attempt : probes) {
            match = attempt.match(line);
            if (match.hasMatch())
                break;
        }
        if (!match.hasMatch())
            continue;
        for (qsizetype i = 0; i < pieces.size(); ++i)
            texts[i] << match.captured(int(i) + 1);
    }
    return texts;
}

// The pattern for a fixed run of the target: the text itself when every sample holds the
// same there, else the run's kind.
QString fixed_pattern(const Piece& piece, QStringList texts) {
    texts.prepend(piece.text);
    if (std::all_of(texts.begin(), texts.end(), [&](const QString& text) { return text == piece.text; }))
        return escape_regex_literal(piece.text);
    const qsizetype length = piece.text.toUcs4().size();
    const bool same_length = std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
        return text.toUcs4().size() == length;
    });
    const QString count = same_length ? QStringLiteral("{%1}").arg(length) : QStringLiteral("+");
    switch (piece.kind) {
    case Piece::Kind::Digits:
        return QStringLiteral("\\d") + count;
    case Piece::Kind::Letters:
        return QStringLiteral("[a-zA-Z]") + count;
    case Piece::Kind::Chinese:
        return CHINESE_PATTERN;
    case Piece::Kind::Date:
        return DATE_PATTERN;
    case Piece::Kind::Time:
        return TIME_PATTERN;
    case Piece::Kind::HyphenTime:
        return QStringLiteral("\\d{2}-\\d{2}-\\d{2}");
    default:
        return escape_regex_literal(piece.text);
    }
}

// The sample lines' common ending, compared from the end up to the shortest line's length.
QString common_suffix(const QStringList& lines) {
    qsizetype shortest = lines.first().size();
    for (const QString& line : lines)
        shortest = std::min(shortest, line.size());
    qsizetype length = 0;
    while (length < shortest) {
        const QChar c = lines.first().at(lines.first().size() - 1 - length);
        const bool shared = std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.at(line.size() - 1 - length) == c;
        });
        if (!shared)
            break;
        ++length;
    }
    return lines.first().right(length);
}

// A pattern that ends in the literal copy of the date (and time) all samples end with is made
// to accept any such date.
QString generalise_date_tail(const QString& pattern, const QStringList& sample_lines) {
    if (sample_lines.size() < 2)
        return pattern;
    const QString suffix = common_suffix(sample_lines);
    static const QRegularExpression date_time_tail(DATE_TIME_TAIL_PATTERN + QLatin1Char('$'),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression date_tail(DATE_TAIL_PATTERN + QLatin1Char('$'),
                                              QRegularExpression::UseUnicodePropertiesOption);
    for (const auto& [tail, general] : {std::pair{&date_time_tail, DATE_TIME_TAIL_PATTERN},
                                        std::pair{&date_tail, DATE_TAIL_PATTERN}}) {
        const QRegularExpressionMatch match = tail->match(suffix);
        if (!match.hasMatch())
            continue;
        const QString escaped = escape_regex_literal(match.captured());
        if (pattern.endsWith(escaped))
            return pattern.chopped(escaped.size()) + general;
        return pattern;
    }
    return pattern;
}

} // namespace

const std::vector<RegexTemplate>& REGEX_TEMPLATES() {
    static const std::vector<RegexTemplate> templates = {
        {QStringLiteral("文件名前缀（下划线分隔）"), QStringLiteral("^(.+?)_")},
        {QStringLiteral("日期时间格式"),
         QStringLiteral("\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}")},
        {QStringLiteral("邮箱地址"),
         QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")},
        {QStringLiteral("手机号码"), QStringLiteral("1[3-9]\\d{9}")},
        {QStringLiteral("电话号码"), QStringLiteral("\\d{3,4}-?\\d{7,8}")},
        {QStringLiteral("URL 链接"), QStringLiteral("https?://[^\\s]+")},
        {QStringLiteral("IP 地址"), QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}")},
        {QStringLiteral("身份证号码"), QStringLiteral("\\d{17}[\\dXx]")},
        {QStringLiteral("日期 (YYYY-MM-DD)"), DATE_PATTERN},
        {QStringLiteral("中文文字"), CHINESE_PATTERN},
        {QStringLiteral("数字"), QStringLiteral("\\d+")},
        {QStringLiteral("字母"), QStringLiteral("[a-zA-Z]+")},
        {QStringLiteral("单词"), QStringLiteral("\\w+")},
        {QStringLiteral("任意字符（非贪婪）"), QStringLiteral(".+?")},
        {QStringLiteral("任意字符（贪婪）"), QStringLiteral(".+")},
    };
    return templates;
}

QStringList regex_sample_lines(const QString& sample) {
    QStringList lines;
    for (const QString& line : sample.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

QString escape_regex_literal(const QString& text) {
    static const QString SPECIAL = QStringLiteral("()[]{}?*+-|^$\\.&~# \t\n\r\v\f");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (SPECIAL.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString regex_from_description(const QString& description) {
    QString lowered = description;
    for (QChar& c : lowered) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    for (const KeywordRow& row : KEYWORD_ROWS()) {
        for (const QString& keyword : row.keywords) {
            if (lowered.contains(keyword))
                return row.pattern;
        }
    }
    return QString();
}

QString regex_value_pattern(const QStringList& values) {
    QList<QList<uint>> code_points;
    for (const QString& value : values)
        code_points << value.toUcs4();
    const auto every = [&](auto predicate) {
        return std::all_of(code_points.begin(), code_points.end(), predicate);
    };
    const auto some = [&](auto predicate) {
        return std::any_of(code_points.begin(), code_points.end(), predicate);
    };
    // The length a quantifier names is the first value's, when every value shares it.
    const qsizetype first_length = code_points.isEmpty() ? 0 : code_points.first().size();
    const bool same_length =
        every([&](const QList<uint>& value) { return value.size() == first_length; });
    const QString exact = QStringLiteral("{%1}").arg(first_length);

    if (every([](const QList<uint>& value) { return all_of(value, is_digit); }))
        return QStringLiteral("\\d") + (same_length ? exact : QStringLiteral("+"));
    if (every([](const QList<uint>& value) {
            return all_of(value, [](char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; });
        }))
        return CHINESE_PATTERN;
    if (every([](const QList<uint>& value) { return all_of(value, is_ascii_letter); }))
        return QStringLiteral("[a-zA-Z]") + (same_length ? exact : QStringLiteral("+"));
    if (some([](const QList<uint>& value) { return begins_with_shape(value, "9999-99-99"); }))
        return DATE_PATTERN;
    if (some([](const QList<uint>& value) { return begins_with_shape(value, "99:99:99"); }))
        return TIME_PATTERN;
    return QStringLiteral("[^_]+");
}

QString regex_from_marked_target(const QString& target, const QStringList& sample_lines) {
    static const QRegularExpression marker_pattern(QStringLiteral("\\[([^\\]]+)\\]"));
    QList<Piece> pieces;
    qsizetype position = 0;
    for (const QRegularExpressionMatch& marker : marker_pattern.globalMatch(target)) {
        split_fixed_text(target.mid(position, marker.capturedStart() - position), pieces);
        pieces.append({Piece::Kind::Marker, marker.captured(1)});
        position = marker.capturedEnd();
    }
    if (position == 0)
        return QString();
    split_fixed_text(target.mid(position), pieces);

    const QList<QStringList> texts = texts_at_pieces(pieces, sample_lines);
    QString pattern;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.kind != Piece::Kind::Marker) {
            pattern += fixed_pattern(piece, texts[i]);
            continue;
        }
        const QStringList values = texts[i].isEmpty() ? QStringList{piece.text} : texts[i];
        QString value_pattern = regex_value_pattern(values);
        // A mixed value that nothing follows would take the rest of the line.
        if (value_pattern == QStringLiteral("[^_]+") && i + 1 == pieces.size())
            value_pattern = mixed_class(values, true);
        pattern += QLatin1Char('(') + value_pattern + QLatin1Char(')');
    }
    return generalise_date_tail(pattern, sample_lines);
}

QString generate_regex(const QString& target, const QStringList& sample_lines) {
    if (target.contains(QLatin1Char('[')) && target.contains(QLatin1Char(']')))
        return regex_from_marked_target(target, sample_lines);
    return regex_from_description(target);
}

} // namespace orvane
