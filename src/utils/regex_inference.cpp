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

// The value captured at the first place of the marker in every sample line that the probe
// matches; the probe is the target with each copy of the marker a lazy wildcard group.
QStringList values_at_marker(const QString& target, const QString& marker,
                             const QStringList& sample_lines) {
    QStringList pieces = target.split(marker);
    for (QString& piece : pieces)
        piece = QRegularExpression::escape(piece);
    const QRegularExpression probe(pieces.join(QStringLiteral("(.+?)")));
    QStringList values;
    for (const QString& line : sample_lines) {
        const QRegularExpressionMatch match = probe.match(line);
        if (match.hasMatch())
            values << match.captured(1);
    }
    return values;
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
    QString pattern;
    qsizetype position = 0;
    bool found = false;
    for (const QRegularExpressionMatch& marker : marker_pattern.globalMatch(target)) {
        found = true;
        pattern += escape_regex_literal(target.mid(position, marker.capturedStart() - position));
        QStringList values = values_at_marker(target, marker.captured(), sample_lines);
        if (values.isEmpty())
            values << marker.captured(1);
        pattern += QLatin1Char('(') + regex_value_pattern(values) + QLatin1Char(')');
        position = marker.capturedEnd();
    }
    if (!found)
        return QString();
    pattern += escape_regex_literal(target.mid(position));
    return generalise_date_tail(pattern, sample_lines);
}

QString generate_regex(const QString& target, const QStringList& sample_lines) {
    if (target.contains(QLatin1Char('[')) && target.contains(QLatin1Char(']')))
        return regex_from_marked_target(target, sample_lines);
    return regex_from_description(target);
}

} // namespace orvane
