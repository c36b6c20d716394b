// The Python literal and display forms of values, checked against texts that Python's own repr
// produces (the embedded interpreter comparison over random values lives in tests/python).

#include "core/nodes/python_literal.h"
#include "core/nodes/python_printable.h"
#include "test_support.h"

#include <cmath>
#include <limits>

using namespace orvane;

// Each data row names a value and the exact text Python's repr gives for it, and the test
// functions compare the program's literal form, display form or printability table against those
// texts.
class TestPythonLiteral : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void float_repr_data();
    void float_repr();
    void literal_data();
    void literal();
    void display_data();
    void display();
    void invalid_utf8_is_escaped_not_lost();
    void printable_table_matches_categories();
};

// Rows sit on both sides of each switch of notation: positional up to 1e15 and down to 1e-4,
// exponent at 1e16 and at 1e-5, with at least two exponent digits.
void TestPythonLiteral::float_repr_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("one") << 1.0 << "1.0";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // Shortest text that reads back to the same double: 1/3 keeps 16 significant digits, not 17.
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
    QTest::newRow("1e-4 positional") << 0.0001 << "0.0001";
    QTest::newRow("1e-5 exponent") << 0.00001 << "1e-05";
    QTest::newRow("small with digits") << 0.00012345 << "0.00012345";
    QTest::newRow("1e15 positional") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
    QTest::newRow("long exponent mantissa") << 123456789012345678.0 << "1.2345678901234568e+17";
    QTest::newRow("1e22") << 1e22 << "1e+22";
    QTest::newRow("1.5e-7") << 1.5e-7 << "1.5e-07";
    QTest::newRow("three digit exponent") << 2.5e300 << "2.5e+300";
    QTest::newRow("negative tiny") << -2.5e-300 << "-2.5e-300";
    QTest::newRow("denormal") << 5e-324 << "5e-324";
    QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    // 2^53+1 has no exact double, so the literal 9007199254740993.0 is already 9007199254740992
    // before it is formatted.
    QTest::newRow("2^53+1 rounds") << 9007199254740993.0 << "9007199254740992.0";
    QTest::newRow("mixed") << 1234.5678 << "1234.5678";
    QTest::newRow("hundred") << 100.0 << "100.0";
    QTest::newRow("negative") << -42.25 << "-42.25";
    QTest::newRow("inf") << inf << "inf";
    QTest::newRow("-inf") << -inf << "-inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
}

// The same expected text is checked three ways: the raw float formatter, the display form and the
// literal form.
void TestPythonLiteral::float_repr() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(python_float_repr(value)), expected);
    QCOMPARE(to_python_display(ParamValue(value)), expected);
    // The literal form is compared only for finite values, because non-finite floats become
    // float('inf')-style calls in code.
    if (std::isfinite(value))
        QCOMPARE(to_python_literal(ParamValue(value)), expected);
}

void TestPythonLiteral::literal_data() {
    QTest::addColumn<ParamValue>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << ParamValue() << "None";
    QTest::newRow("true") << ParamValue(true) << "True";
    QTest::newRow("false") << ParamValue(false) << "False";
    QTest::newRow("int") << ParamValue(42) << "42";
    // Bare inf and nan are undefined names in a script: they must be spelled as calls.
    QTest::newRow("non-finite floats in code")
        << ParamValue::array({std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()})
        << "[float('inf'), float('-inf'), float('nan')]";
    QTest::newRow("negative int") << ParamValue(-7) << "-7";
    QTest::newRow("int64 min") << ParamValue(std::numeric_limits<std::int64_t>::min())
                               << "-9223372036854775808";
    QTest::newRow("uint64 max") << ParamValue(std::numeric_limits<std::uint64_t>::max())
                                << "18446744073709551615";
    QTest::newRow("plain text") << ParamValue("abc") << "'abc'";
    QTest::newRow("empty text") << ParamValue("") << "''";
    // Quote choice as in repr: a single quote with no double quote switches to double quotes, so
    // nothing needs escaping.
    QTest::newRow("single quote picks double") << ParamValue("it's") << "\"it's\"";
    QTest::newRow("double quote stays single") << ParamValue("a\"b") << "'a\"b'";
    // With both kinds present it falls back to single quotes and escapes only the single quote.
    QTest::newRow("both quotes") << ParamValue("both ' and \"") << "'both \\' and \"'";
    QTest::newRow("tab lf cr") << ParamValue("tab\tnl\ncr\r") << "'tab\\tnl\\ncr\\r'";
    QTest::newRow("backslash") << ParamValue("C:\\dir") << "'C:\\\\dir'";
    // Below 0x100 every non-printable, here C0, DEL, C1 U+0080, no-break space U+00A0 and soft
    // hyphen U+00AD, takes the two-digit \x form.
    QTest::newRow("controls") << ParamValue(std::string("\x00\x1f\x7f", 3) +
                                            "\xc2\x80\xc2\xa0\xc2\xad")
                              << "'\\x00\\x1f\\x7f\\x80\\xa0\\xad'";
    QTest::newRow("chinese") << ParamValue("中文") << "'中文'";
    QTest::newRow("separators, format, private use")
        << ParamValue("\u2028\u200b\ue000\u3000") << "'\\u2028\\u200b\\ue000\\u3000'";
    // Above the BMP a printable character stays raw, as the emoji does, and the others take \U
    // with eight lower-case hex digits.
    QTest::newRow("astral printable and not")
        << ParamValue("\U0001F600\U000E0001\U0010FFFF") << "'\U0001F600\\U000e0001\\U0010ffff'";
    QTest::newRow("unassigned") << ParamValue("\u0378") << "'\\u0378'";
    QTest::newRow("list") << ParamValue::parse(R"([1, "a", null, true, 2.0])")
                          << "[1, 'a', None, True, 2.0]";
    QTest::newRow("empty list") << ParamValue::array() << "[]";
    // Keys come out in their parsed order, not sorted, and nested floats use the same repr as
    // top-level ones.
    QTest::newRow("map keeps order") << ParamValue::parse(R"({"z": 1, "a": [1e16], "m": {}})")
                                     << "{'z': 1, 'a': [1e+16], 'm': {}}";
    // Keys follow the same quote rule as text values.
    QTest::newRow("map key quoting") << ParamValue::parse(R"({"it's": "x"})") << "{\"it's\": 'x'}";
    QTest::newRow("empty map") << ParamValue::object() << "{}";
}

void TestPythonLiteral::literal() {
    QFETCH(ParamValue, value);
    QFETCH(QString, expected);
    QCOMPARE(to_python_literal(value), expected);
}

void TestPythonLiteral::display_data() {
    QTest::addColumn<ParamValue>("value");
    QTest::addColumn<QString>("expected");
    // Top-level text is shown as its raw characters, with no quotes and no escapes.
    QTest::newRow("text unquoted") << ParamValue("it's 中文\n") << "it's 中文\n";
    QTest::newRow("null") << ParamValue() << "None";
    QTest::newRow("float") << ParamValue(1e-5) << "1e-05";
    // Unlike the literal form, the display form spells non-finite floats bare.
    QTest::newRow("non-finite floats as repr shows them")
        << ParamValue::array(
               {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        << "[inf, nan]";
    // Texts inside a container are still quoted in the display form.
    QTest::newRow("list of texts") << ParamValue::parse(R"(["A", "B"])") << "['A', 'B']";
    QTest::newRow("map") << ParamValue::parse(R"({"k": "v"})") << "{'k': 'v'}";
    // U+FEFF is a character of the text, at its start as anywhere else.
    QTest::newRow("text beginning with U+FEFF")
        << ParamValue("\uFEFFabc") << QStringLiteral("\uFEFFabc");
    QTest::newRow("text of two U+FEFF")
        << ParamValue("\uFEFF\uFEFF") << QStringLiteral("\uFEFF\uFEFF");
    QTest::newRow("U+FEFF inside a text") << ParamValue("a\uFEFFb") << QStringLiteral("a\uFEFFb");
}

void TestPythonLiteral::display() {
    QFETCH(ParamValue, value);
    QFETCH(QString, expected);
    QCOMPARE(to_python_display(value), expected);
}

void TestPythonLiteral::invalid_utf8_is_escaped_not_lost() {
    // A truncated sequence, a lone continuation byte, an overlong form and an encoded surrogate.
    const ParamValue value(std::string("a\xe4\xb8") + "b\x80" + "c\xc0\xaf" + "\xed\xa0\x80");
    QCOMPARE(to_python_literal(value),
             QStringLiteral("'a\\udce4\\udcb8b\\udc80c\\udcc0\\udcaf\\udced\\udca0\\udc80'"));
}

// Spot checks of the generated table at block edges and category boundaries. The full comparison
// against the interpreter is done elsewhere.
void TestPythonLiteral::printable_table_matches_categories() {
    QVERIFY(is_python_printable(U' '));
    QVERIFY(is_python_printable(U'~'));
    QVERIFY(!is_python_printable(0x7F));
    QVERIFY(!is_python_printable(0xA0));   // no-break space
    QVERIFY(is_python_printable(0x4E00));  // inside a ranged block
    QVERIFY(is_python_printable(0x9FFF));  // last CJK ideograph
    QVERIFY(is_python_printable(0xAC00));  // Hangul
    QVERIFY(!is_python_printable(0xD800)); // surrogate
    QVERIFY(!is_python_printable(0xF8FF)); // private use
    QVERIFY(!is_python_printable(0xFEFF)); // format
    QVERIFY(!is_python_printable(0xFFFF)); // noncharacter, unassigned
    QVERIFY(!is_python_printable(0x10FFFF));
    // 0x110000 lies past the last Unicode code point, so it must come out not printable rather
    // than index past the table.
    QVERIFY(!is_python_printable(0x110000));
}

QTEST_GUILESS_MAIN(TestPythonLiteral)
#include "test_python_literal.moc"
