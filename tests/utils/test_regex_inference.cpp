// Pattern inference from marked samples and descriptions, without any widget.

#include "core/engine/python_locator.h"
#include "ui/dialogs/regex_match_runner.h"
#include "utils/regex_inference.h"

#include <QTest>

using namespace orvane;

namespace {

// The expected tail of patterns whose sample lines end in an underscore, a date and a time; each
// numeric field becomes a fixed-width \d group.
const QString DATE_TIME_TAIL = QStringLiteral("_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
// Covers U+4E00 to U+9FA5, so it is the expected pattern for values made of these characters.
const QString CHINESE = QStringLiteral("[\\u4e00-\\u9fa5]+");
// Four dot-separated groups of one to three digits.
const QString IP = QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}");

} // namespace

// Tests for generate_regex and regex_value_pattern. Some rows also run the generated pattern in
// the Python interpreter to check what it captures.
class TestRegexInference : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row also lists what the pattern finds on the sample lines in the node interpreter's
    // own regular expression engine (empty: not checked, the pattern is not meant to match).
    void generates_pattern_data() {
        // In the target, the value to capture is marked with square brackets; the sample gives the
        // lines to generalise over.
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("found");
        const QString renders = QStringLiteral("CG 渲染_2026-02-26_21-11-27\n"
                                               "彩虹小马_2026-02-26_21-18-55\n"
                                               "国产 3D_2026-02-27_08-31-44");
        const QString people =
            QStringLiteral("姓名：张三，年龄：25 岁\n 姓名：李四，年龄：30 岁 \n\n");
        const QString phones = QStringLiteral("张三 13812345678\n李四 13987654321\n"
                                              "欧阳小明 15000001111");
        // The marked values across the lines contain a space, Chinese and a digit, so the capture
        // becomes [^_]+. The dates and times differ from line to line and become \d groups.
        QTest::newRow("value with a space; dates and times that differ are generalised")
            << renders << QStringLiteral("[CG 渲染]_2026-02-26_21-11-27")
            << QStringLiteral("([^_]+)") + DATE_TIME_TAIL
            << QStringList{QStringLiteral("CG 渲染"), QStringLiteral("彩虹小马"),
                           QStringLiteral("国产 3D")};
        QTest::newRow("the second placeholder example")
            << renders << QStringLiteral("[彩虹小马]_2026-02-26_21-18-55")
            << QStringLiteral("([^_]+)") + DATE_TIME_TAIL
            << QStringList{QStringLiteral("CG 渲染"), QStringLiteral("彩虹小马"),
                           QStringLiteral("国产 3D")};
        // The tail is generalised even when every line has the same date and time. The values A
        // and B are one letter each, so the capture is [a-zA-Z]{1}.
        QTest::newRow("shared date-time tail generalised")
            << QStringLiteral("A_2026-02-26_21-11-27\nB_2026-02-26_21-11-27")
            << QStringLiteral("[A]_2026-02-26_21-11-27")
            << QStringLiteral("([a-zA-Z]{1})") + DATE_TIME_TAIL << QStringList{"A", "B"};
        QTest::newRow("shared date tail generalised")
            << QStringLiteral("ab_2026-01-01\ncd_2026-01-01") << QStringLiteral("[ab]_2026-01-01")
            << QStringLiteral("([a-zA-Z]{2})_\\d{4}-\\d{2}-\\d{2}") << QStringList{"ab", "cd"};
        QTest::newRow("fixed text after the marker: a number that differs is generalised")
            << people << QStringLiteral("姓名：[张三]，年龄：25 岁")
            << QStringLiteral("姓名：(") + CHINESE + QStringLiteral(")，年龄：\\d{2}\\ 岁")
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四")};
        // With nothing after the marker, the capture is a Chinese run that takes the whole name.
        QTest::newRow("marker at the end takes the whole name")
            << people << QStringLiteral("姓名：[张三]")
            << QStringLiteral("姓名：(") + CHINESE + QStringLiteral(")")
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四")};
        // The unmarked name becomes an ungrouped Chinese run, and the marked age is the group.
        QTest::newRow("marked age")
            << people << QStringLiteral("姓名：张三，年龄：[25] 岁")
            << QStringLiteral("姓名：") + CHINESE + QStringLiteral("，年龄：(\\d{2})\\ 岁")
            << QStringList{"25", "30"};
        // With one sample line, the unmarked name stays literal text.
        QTest::newRow("a number at the end is taken whole, one line")
            << QStringLiteral("张三 13812345678") << QStringLiteral("张三 [13812345678]")
            << QStringLiteral("张三\\ (\\d{11})") << QStringList{"13812345678"};
        // The names differ across lines and become a Chinese run, while every number has eleven
        // digits, so the capture is \d{11}.
        QTest::newRow("a number at the end is taken whole, names differ")
            << phones << QStringLiteral("张三 [13812345678]")
            << CHINESE + QStringLiteral("\\ (\\d{11})")
            << QStringList{"13812345678", "13987654321", "15000001111"};
        QTest::newRow("a name of another length at the start")
            << phones << QStringLiteral("[张三] 13812345678")
            << QStringLiteral("(") + CHINESE + QStringLiteral(")\\ \\d{11}")
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四"),
                           QStringLiteral("欧阳小明")};
        // AB-12 and CD-345 mix letters, digits and hyphens. At the end of the target, the capture
        // is a run of those characters, which stops at the space before 已发货.
        QTest::newRow("a mixed value at the end stops where such characters end")
            << QStringLiteral("订单：AB-12 已发货\n订单：CD-345 待发货")
            << QStringLiteral("订单：[AB-12]")
            << QStringLiteral("订单：([a-zA-Z\\d\\-]+)") << QStringList{"AB-12", "CD-345"};
        // With fixed text after the value, the capture is [^_]+ and the fixed text that follows
        // bounds it.
        QTest::newRow("a mixed value in the middle")
            << QStringLiteral("订单 AB-12 已发货\n订单 CD-345 已发货")
            << QStringLiteral("订单 [AB-12] 已发货")
            << QStringLiteral("订单\\ ([^_]+)\\ 已发货") << QStringList{"AB-12", "CD-345"};
        // The target's own 42 is not a sample line; the values 7 and 123 come from the samples and
        // have different lengths, so the capture is \d+.
        QTest::newRow("a target that is no sample line still finds the values")
            << QStringLiteral("编号 7 完成\n编号 123 完成") << QStringLiteral("编号 [42]")
            << QStringLiteral("编号\\ (\\d+)") << QStringList{"7", "123"};
        QTest::newRow("digit values of different lengths")
            << QStringLiteral("id12_x\nid345_x") << QStringLiteral("id[12]_x")
            << QStringLiteral("id(\\d+)_x") << QStringList{"12", "345"};
        // Each marker becomes its own group, and the runner joins one line's groups with " | ".
        QTest::newRow("two markers, each matched on every line")
            << QStringLiteral("A_12_x\nBC_345_x") << QStringLiteral("[A]_[12]_x")
            << QStringLiteral("([a-zA-Z]+)_(\\d+)_x") << QStringList{"A | 12", "BC | 345"};
        QTest::newRow("two adjacent markers of different kinds")
            << QStringLiteral("A12\nBC345") << QStringLiteral("[A][12]")
            << QStringLiteral("([a-zA-Z]+)(\\d+)") << QStringList{"A | 12", "BC | 345"};
        // Every regex metacharacter in the fixed text is escaped, including the tab and the
        // backslash, while the comma, the colon and 中 stay literal. found is empty, so the pattern
        // is not run.
        QTest::newRow("every special character escaped")
            << QStringLiteral("v") << QStringLiteral("[v](a.b)*+?^$|{1}-&~#\t\\:,中")
            << QStringLiteral(
                   "([a-zA-Z]{1})\\(a\\.b\\)\\*\\+\\?\\^\\$\\|\\{1\\}\\-\\&\\~\\#\\\t\\\\:,中")
            << QStringList{};
        // Brackets in the wrong order give an empty pattern, and the description table is not
        // consulted.
        QTest::newRow("brackets without a marker fail, no description lookup")
            << QStringLiteral("数字 1") << QStringLiteral("]数字[") << QString() << QStringList{};
        // An empty marker counts as no marker, and "[]" matches no description keyword, so the
        // pattern is empty.
        QTest::newRow("empty marker is no marker")
            << QStringLiteral("x") << QStringLiteral("[]") << QString() << QStringList{};
        // Without a marker, the target is looked up as a description. The 号码 row is checked before
        // 身份证, so its pattern wins.
        QTest::newRow("description: 号码 is tested before 身份证")
            << QStringLiteral("x") << QStringLiteral("身份证号码")
            << QStringLiteral("1[3-9]\\d{9}") << QStringList{};
        // Keywords are found as substrings, so "zip code" hits "ip" and returns the IP pattern.
        QTest::newRow("description: zip code contains ip")
            << QStringLiteral("x") << QStringLiteral("zip code") << IP << QStringList{};
        // ASCII letters in a description are compared without regard to case.
        QTest::newRow("description: ASCII compared without case")
            << QStringLiteral("x") << QStringLiteral("EMAIL 地址")
            << QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}") << QStringList{};
        QTest::newRow("description: later row")
            << QStringLiteral("x") << QStringLiteral("岁数") << QStringLiteral("\\d{1,3}")
            << QStringList{};
        QTest::newRow("description without keyword")
            << QStringLiteral("x") << QStringLiteral("随便什么") << QString() << QStringList{};
    }
    void generates_pattern() {
        QFETCH(QString, sample);
        QFETCH(QString, target);
        QFETCH(QString, pattern);
        QFETCH(QStringList, found);
        // The same lines feed both the inference and the Python run.
        const QStringList lines = regex_sample_lines(sample);
        QCOMPARE(generate_regex(target, lines), pattern);
        // Rows with no expected captures check only the pattern text.
        if (found.isEmpty())
            return;
        // The pattern must also be accepted by Python's re within REGEX_TEST_TIMEOUT_MS, not just
        // equal the expected text.
        const RegexMatchOutcome outcome =
            run_regex_matches(_find_python(), pattern, lines, REGEX_TEST_TIMEOUT_MS);
        QCOMPARE(int(outcome.status), int(RegexMatchOutcome::Status::Matched));
        QCOMPARE(outcome.matches, found);
    }

    void value_pattern_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("pattern");
        // Digit values of one length give \d{n}; values of different lengths give \d+.
        QTest::newRow("digits, same length") << QStringList{"2026", "1999"} << "\\d{4}";
        QTest::newRow("digits, other lengths") << QStringList{"12", "345"} << "\\d+";
        // Digits outside ASCII count as digits too.
        QTest::newRow("any Unicode digit") << QStringList{QStringLiteral("٣٤")} << "\\d{2}";
        // 𝟏𝟐 takes four UTF-16 units, but it is counted as two code points, the same length as 34,
        // so the result is \d{2}.
        QTest::newRow("length counts code points")
            << QStringList{QStringLiteral("𝟏𝟐"), QStringLiteral("34")} << "\\d{2}";
        QTest::newRow("Chinese") << QStringList{QStringLiteral("张三"), QStringLiteral("李")}
                                 << CHINESE;
        // Letter values of different lengths give [a-zA-Z]+; equal lengths give {n}, as with A and
        // B above.
        QTest::newRow("letters, other lengths") << QStringList{"abc", "de"} << "[a-zA-Z]+";
        // é is not an ASCII letter, so it falls through to [^_]+.
        QTest::newRow("letters are ASCII only") << QStringList{QStringLiteral("é")} << "[^_]+";
        // A date at the start of any one value chooses the date pattern, even though "x" is not a
        // date.
        QTest::newRow("a date at the start of some value")
            << QStringList{"x", "2026-02-26 late"} << "\\d{4}-\\d{2}-\\d{2}";
        QTest::newRow("a time at the start") << QStringList{"08:30:00Z"} << "\\d{2}:\\d{2}:\\d{2}";
        QTest::newRow("anything else") << QStringList{QStringLiteral("CG 渲染")} << "[^_]+";
    }
    void value_pattern() {
        QFETCH(QStringList, values);
        QFETCH(QString, pattern);
        QCOMPARE(regex_value_pattern(values), pattern);
    }
};

QTEST_GUILESS_MAIN(TestRegexInference)
#include "test_regex_inference.moc"
