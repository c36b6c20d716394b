// The program's JSON values, reader and writer, checked against Python's own json module: what
// json.loads accepts, refuses and produces, and what json.dumps writes, for the values at the
// edges of their types (integers past 64 bits, floats beyond range, non-finite floats, deep and
// wide containers, escapes).

#include "core/nodes/python_literal.h"
#include "test_support.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace orvane;

namespace {

// Python's answers for a list of texts: `program` reads the list as `texts` and writes a JSON
// list of strings as its only output.
QStringList ask_python(const QString& program, const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json, sys\n"
                                                       "texts = json.load(sys.stdin)\n") +
                                            program});
    if (!python.waitForStarted(10000))
        return {};
    python.write(QByteArray::fromStdString(write_json(list)));
    python.closeWriteChannel();
    if (!python.waitForFinished(60000)) {
        python.kill();
        python.waitForFinished();
        return {};
    }
    QStringList answers;
    for (const QJsonValue& answer : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        answers << answer.toString();
    return answers;
}

QString our_reading(const QString& text) {
    const std::optional<Json> value = read_json(text.toStdString());
    // Wrapped in a list, so a text shows quoted and non-finite floats as repr writes them.
    return value ? QStringLiteral("OK ") + to_python_display(Json::array({*value}))
                 : QStringLiteral("ERR");
}

QString nested(int depth, const QString& inner = QStringLiteral("1")) {
    return QString(depth, QLatin1Char('[')) + inner + QString(depth, QLatin1Char(']'));
}

} // namespace

class TestJsonValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_as_python_json_does();
    void writes_as_python_json_dumps();
    void refuses_nesting_beyond_the_limit_without_recursion();
    void wide_objects_keep_order_and_last_duplicate();
    void map_survives_erase_copy_and_move();
    void big_integers_keep_their_digits();
    void malformed_utf8_is_refused_on_reading_and_replaced_on_writing();
};

void TestJsonValues::reads_as_python_json_does() {
    // Every text is read by both; the value must agree in Python's repr, and a text Python
    // refuses must be refused here too.
    const QStringList texts = {
        // integers around the 64-bit edges and far past them
        "9223372036854775807", "-9223372036854775808", "9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616",
        "100000000000000000000000000000", "1267650600228229401496703205376",
        "-1267650600228229401496703205376", "-0", QString(309, QLatin1Char('9')),
        "[18446744073709551616, {\"k\": -9223372036854775809}]",
        // floats at and beyond the range of a double
        "1e400", "-1e999", "1e-400", "-1e-400", "1.7976931348623157e308", "1.8e308", "5e-324",
        "0.0", "-0.0", "1E+2", "123456789012345678901234567890.5", "0.000001e400",
        "100000000000000000000e-20", "0e99999999999999999999",
        // Python's non-finite words
        "NaN", "Infinity", "-Infinity", "[NaN, -Infinity]",
        // strings and escapes
        R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u4e2d\u6587")", R"("\ud83d\ude00")", "\"中文 😀\"",
        R"("\u00e9\u0000")",
        // structure
        " { \"b\" : [ ] , \"a\" : { } } ", R"({"a": 1, "a": 2})", "[1, [2, [3, []]]]", "true",
        "null",
        // texts Python refuses
        "", " ", "[1,]", "{\"a\":1,}", "01", "-", "1.", ".5", "1e", "+1", "[1 2]", "{'a': 1}",
        "{\"a\" 1}", "[", "{", "\"abc", R"("\x41")", R"("\u12G4")", "\"tab\there\"", "tru", "nan",
        "inf", "[1] 2", "{1: 2}"};
    const QStringList python = ask_python("out = []\n"
                                          "for t in texts:\n"
                                          "    try:\n"
                                          "        out.append('OK ' + repr([json.loads(t)]))\n"
                                          "    except ValueError:\n"
                                          "        out.append('ERR')\n"
                                          "print(json.dumps(out))\n",
                                          texts);
    QCOMPARE(python.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        QVERIFY2(our_reading(texts[i]) == python[i],
                 qPrintable(QStringLiteral("%1: ours %2, Python %3")
                                .arg(texts[i].left(60), our_reading(texts[i]).left(80),
                                     python[i].left(80))));
}

void TestJsonValues::writes_as_python_json_dumps() {
    const QStringList texts = {
        R"({"name": "中文", "n": 18446744073709551616, "m": -1267650600228229401496703205376,
            "f": [1.0, 0.1, 1e16, 1e-05, 123456789.0, -0.0, Infinity, -Infinity, NaN],
            "e": [], "o": {}, "s": "q\"\\\n\t\u0001\u007f\u2028", "b": [true, false, null],
            "deep": [[[{"x": [1, {"y": {}}]}]]]})",
        "[]",
        "{}",
        "1e400",
        "\"plain\"",
        "[1, [2, [3]]]"};
    const QStringList python =
        ask_python("out = []\n"
                   "for t in texts:\n"
                   "    v = json.loads(t)\n"
                   "    out.append(json.dumps(v, indent=4, ensure_ascii=False))\n"
                   "    out.append(json.dumps(v, ensure_ascii=False))\n"
                   "    out.append(json.dumps(v, ensure_ascii=False, separators=(',', ':')))\n"
                   "print(json.dumps(out))\n",
                   texts);
    QCOMPARE(python.size(), texts.size() * 3);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const std::optional<Json> value = read_json(texts[i].toStdString());
        QVERIFY(value);
        QCOMPARE(QString::fromStdString(write_json(*value, 4)), python[3 * i]);
        QCOMPARE(QString::fromStdString(write_json(*value, -1, true)), python[3 * i + 1]);
        QCOMPARE(QString::fromStdString(write_json(*value)), python[3 * i + 2]);
        // What was written reads back to the same value (compared as text: NaN != NaN).
        QCOMPARE(write_json(*read_json(write_json(*value, 4))), write_json(*value));
    }
}

void TestJsonValues::refuses_nesting_beyond_the_limit_without_recursion() {
    struct Case {
        QString text;
        bool accepted;
    };
    const QString deep = nested(100000);
    const Case cases[] = {
        {nested(MAX_VALUE_DEPTH), true},
        {nested(MAX_VALUE_DEPTH + 1), false},
        {deep, false},
        // a deep value followed by another key: the reader must not get to copy it
        {QStringLiteral("{\"a\": ") + deep + QStringLiteral(", \"b\": 1}"), false},
        {QStringLiteral("{\"a\": ") + nested(300) + QStringLiteral(", \"b\": 1}"), true},
        {QString(100000, QLatin1Char('[')), false},
        {QString("{\"k\":").repeated(100000), false},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<Json> value = read_json(c.text.toStdString(), &error);
        QCOMPARE(value.has_value(), c.accepted);
        if (!c.accepted)
            QVERIFY(!error.empty());
        if (value) {
            // Written and copied without running out of stack.
            const Json copy = *value;
            QCOMPARE(*read_json(write_json(copy)), *value);
            QVERIFY(!to_python_literal(copy).isEmpty());
        }
    }
    std::string error;
    read_json(deep.toStdString(), &error);
    QVERIFY2(QString::fromStdString(error).contains(QString::number(MAX_VALUE_DEPTH)),
             error.c_str());
}

void TestJsonValues::wide_objects_keep_order_and_last_duplicate() {
    std::string text = "{";
    const int count = 100000;
    for (int i = count - 1; i >= 0; --i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    text += "\"k5\": \"again\"}";
    const std::optional<Json> value = read_json(text);
    QVERIFY(value);
    QCOMPARE(value->size(), size_t(count));
    QCOMPARE(value->begin().key(), std::string("k99999"));
    QCOMPARE((--value->end()).key(), std::string("k0"));
    // A repeated key keeps its first place and its last value, as in a Python dict.
    QCOMPARE(std::distance(value->begin(), value->find("k5")), std::ptrdiff_t(count - 1 - 5));
    QCOMPARE(value->at("k5"), Json("again"));
}

void TestJsonValues::map_survives_erase_copy_and_move() {
    Json map = Json::object();
    for (const char* key : {"d", "a", "c", "b"})
        map[key] = std::string(key) + "!";
    Json copy = map;
    map.erase("a");
    QCOMPARE(write_json(map), std::string(R"({"d":"d!","c":"c!","b":"b!"})"));
    // Lookups go through the rebuilt index after an erase.
    QCOMPARE(map.at("b"), Json("b!"));
    QVERIFY(map.find("a") == map.end());
    map["e"] = 5;
    QCOMPARE(map.at("e"), Json(5));
    // The copy has an index of its own: it still finds what the original lost.
    QCOMPARE(copy.at("a"), Json("a!"));
    Json moved = std::move(copy);
    QCOMPARE(moved.at("c"), Json("c!"));
    QCOMPARE(write_json(moved), std::string(R"({"d":"d!","a":"a!","c":"c!","b":"b!"})"));
    map.clear();
    QVERIFY(map.find("d") == map.end());
    map["d"] = 1;
    QCOMPARE(map.size(), size_t(1));
}

void TestJsonValues::big_integers_keep_their_digits() {
    struct Case {
        const char* text;
        bool big;
    };
    const Case cases[] = {
        {"9223372036854775807", false},
        {"-9223372036854775808", false},
        {"18446744073709551615", false},
        {"18446744073709551616", true},
        {"-9223372036854775809", true},
        {"100000000000000000000000000000", true},
        {"1267650600228229401496703205376", true},
    };
    for (const Case& c : cases) {
        const std::optional<Json> value = integer_from_decimal(c.text);
        QVERIFY(value);
        QCOMPARE(is_big_integer(*value), c.big);
        QVERIFY(is_any_integer(*value));
        QCOMPARE(*integer_decimal(*value), std::string(c.text));
        QCOMPARE(to_python_literal(*value), QString::fromLatin1(c.text));
        QCOMPARE(to_python_display(*value), QString::fromLatin1(c.text));
        QCOMPARE(write_json(*value), std::string(c.text));
        QCOMPARE(*read_json(c.text), *value);
    }
    QVERIFY(!integer_from_decimal("12a"));
    QVERIFY(!integer_from_decimal("-"));
    QCOMPARE(*integer_from_decimal("-000"), Json(0));
}

void TestJsonValues::malformed_utf8_is_refused_on_reading_and_replaced_on_writing() {
    // A stray byte, an overlong slash, an encoded surrogate, a truncated sequence.
    for (const char* bytes : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe4\xb8"}) {
        const std::string text = std::string("\"a") + bytes + "\"";
        QVERIFY(!read_json(text));
        QCOMPARE(write_json(Json(std::string("a") + bytes)).substr(0, 5),
                 std::string("\"a\xef\xbf\xbd"));
    }
    QCOMPARE(*read_json("\"\xe4\xb8\xad\xf0\x9f\x98\x80\""), Json("中😀"));
}

QTEST_GUILESS_MAIN(TestJsonValues)
#include "test_json_values.moc"
