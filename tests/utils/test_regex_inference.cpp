// Pattern inference from marked samples and descriptions, without any widget.

#include "utils/regex_inference.h"

#include <QTest>

using namespace orvane;

namespace {

const QString DATE_TIME_TAIL = QStringLiteral("_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
const QString CHINESE = QStringLiteral("[\\u4e00-\\u9fa5]+");
const QString IP = QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}");

} // namespace

class TestRegexInference : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void generates_pattern_data() {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("pattern");
        const QString renders = QStringLiteral("CG 渲染_2026-02-26_21-11-27\n"
                                               "彩虹小马_2026-02-26_21-18-55\n"
                                               "国产 3D_2026-02-27_08-31-44");
        const QString people =
            QStringLiteral("姓名：张三，年龄：25 岁\n 姓名：李四，年龄：30 岁 \n\n");
        QTest::newRow("marked value with a space, no shared tail")
            << renders << QStringLiteral("[CG 渲染]_2026-02-26_21-11-27")
            << QStringLiteral("([^_]+)_2026\\-02\\-26_21\\-11\\-27");
        QTest::newRow("shared date-time tail generalised")
            << QStringLiteral("A_2026-02-26_21-11-27\nB_2026-02-26_21-11-27")
            << QStringLiteral("[A]_2026-02-26_21-11-27")
            << QStringLiteral("([a-zA-Z]{1})") + DATE_TIME_TAIL;
        QTest::newRow("shared date tail generalised")
            << QStringLiteral("ab_2026-01-01\ncd_2026-01-01") << QStringLiteral("[ab]_2026-01-01")
            << QStringLiteral("([a-zA-Z]{2})_\\d{4}-\\d{2}-\\d{2}");
        QTest::newRow("fixed text after the marker keeps the other line out")
            << people << QStringLiteral("姓名：[张三]，年龄：25 岁")
            << QStringLiteral("姓名：(") + CHINESE + QStringLiteral(")，年龄：25\\ 岁");
        QTest::newRow("marker at the end captures one character per line")
            << people << QStringLiteral("姓名：[张三]")
            << QStringLiteral("姓名：(") + CHINESE + QStringLiteral(")");
        QTest::newRow("digit values of different lengths")
            << QStringLiteral("id12_x\nid345_x") << QStringLiteral("id[12]_x")
            << QStringLiteral("id(\\d+)_x");
        QTest::newRow("two markers use their own values")
            << QStringLiteral("A_12_x\nBC_345_x") << QStringLiteral("[A]_[12]_x")
            << QStringLiteral("([a-zA-Z]{1})_(\\d{2})_x");
        QTest::newRow("every special character escaped")
            << QStringLiteral("v") << QStringLiteral("[v](a.b)*+?^$|{1}-&~#\t\\:,中")
            << QStringLiteral(
                   "([a-zA-Z]{1})\\(a\\.b\\)\\*\\+\\?\\^\\$\\|\\{1\\}\\-\\&\\~\\#\\\t\\\\:,中");
        QTest::newRow("brackets without a marker fail, no description lookup")
            << QStringLiteral("数字 1") << QStringLiteral("]数字[") << QString();
        QTest::newRow("empty marker is no marker")
            << QStringLiteral("x") << QStringLiteral("[]") << QString();
        QTest::newRow("description: 号码 is tested before 身份证")
            << QStringLiteral("x") << QStringLiteral("身份证号码")
            << QStringLiteral("1[3-9]\\d{9}");
        QTest::newRow("description: zip code contains ip")
            << QStringLiteral("x") << QStringLiteral("zip code") << IP;
        QTest::newRow("description: ASCII compared without case")
            << QStringLiteral("x") << QStringLiteral("EMAIL 地址")
            << QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}");
        QTest::newRow("description: later row")
            << QStringLiteral("x") << QStringLiteral("岁数") << QStringLiteral("\\d{1,3}");
        QTest::newRow("description without keyword")
            << QStringLiteral("x") << QStringLiteral("随便什么") << QString();
    }
    void generates_pattern() {
        QFETCH(QString, sample);
        QFETCH(QString, target);
        QFETCH(QString, pattern);
        QCOMPARE(generate_regex(target, regex_sample_lines(sample)), pattern);
    }

    void value_pattern_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("digits, same length") << QStringList{"2026", "1999"} << "\\d{4}";
        QTest::newRow("digits, other lengths") << QStringList{"12", "345"} << "\\d+";
        QTest::newRow("any Unicode digit") << QStringList{QStringLiteral("٣٤")} << "\\d{2}";
        QTest::newRow("length counts code points")
            << QStringList{QStringLiteral("𝟏𝟐"), QStringLiteral("34")} << "\\d{2}";
        QTest::newRow("Chinese") << QStringList{QStringLiteral("张三"), QStringLiteral("李")}
                                 << CHINESE;
        QTest::newRow("letters, other lengths") << QStringList{"abc", "de"} << "[a-zA-Z]+";
        QTest::newRow("letters are ASCII only") << QStringList{QStringLiteral("é")} << "[^_]+";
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
