// The program's Python literal form against the embedded interpreter's own repr(), over every
// code point's printability and over random texts, floats and nested values.
//
// The printable table is generated from the machine's Unicode database, which may be newer
// than the one compiled into the interpreter; characters assigned only in that newer version
// (DerivedAge.txt) are the one allowed difference.

#include "core/nodes/python_literal.h"
#include "core/nodes/python_printable.h"
#include "python/python_function.h"
#include "python/python_runtime.h"
#include "python/python_source_tools.h"
#include "test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>

using namespace orvane;

namespace {

// Both ends are included.
struct Range {
    char32_t first;
    char32_t last;
};

// Code points first assigned in a Unicode version later than the interpreter's database.
QList<Range> newer_assignments(const QString& interpreter_unicode_version) {
    QList<Range> ranges;
    // Without the file the list is empty, so any difference from the interpreter fails the test.
    QFile file(QStringLiteral("/usr/share/unicode/DerivedAge.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return ranges;
    // "15.1" gives 1501. Any third part is ignored, so "15.1.0" gives 1501 as well.
    const auto version_number = [](const QString& text) {
        const QStringList parts = text.split(QLatin1Char('.'));
        return parts.value(0).toInt() * 100 + parts.value(1).toInt();
    };
    const int interpreter = version_number(interpreter_unicode_version);
    // Matches a data line such as "ABCD..ABCF ; 14.0" or one with a single code point. Comment and
    // blank lines do not match and are skipped.
    static const QRegularExpression line(
        QStringLiteral(R"(^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*([0-9.]+))"));
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(file.readLine()));
        if (!m.hasMatch() || version_number(m.captured(3)) <= interpreter)
            continue;
        const char32_t first = m.captured(1).toUInt(nullptr, 16);
        // A single code point becomes a range of one.
        const char32_t last = m.captured(2).isEmpty() ? first : m.captured(2).toUInt(nullptr, 16);
        ranges.append({first, last});
    }
    return ranges;
}

// Linear scan. The list holds only the few assignments newer than the interpreter's database.
bool in_ranges(const QList<Range>& ranges, char32_t cp) {
    for (const Range& r : ranges)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

std::string utf8_of(char32_t cp) {
    return QString::fromUcs4(&cp, 1).toStdString();
}

} // namespace

class TestPythonLiteralRepr : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printable_table_agrees_with_isprintable();
    void random_texts_data();
    void random_texts();
    void random_bytes_decode_alike();
    void random_floats();
    void random_nested_values();

private:
    void compare_with_repr(const ParamValue& value);

    QList<Range> newer;
    // A fixed seed makes every run draw the same samples, so a failure repeats.
    QRandomGenerator random{20240611};
};

// The interpreter's unicodedata version decides which assignments are newer and so which
// differences are allowed.
void TestPythonLiteralRepr::initTestCase() {
    QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    python::DefinitionEvaluation version = python::evaluate_definition(
        QStringLiteral("import unicodedata\ndef v():\n    return unicodedata.unidata_version\n"),
        QStringLiteral("v"));
    QVERIFY(version.ok());
    const python::CallOutcome outcome = version.function.call(ParamValue::object());
    QVERIFY(outcome.ok);
    newer = newer_assignments(QString::fromStdString(outcome.value.get<std::string>()));
}

void TestPythonLiteralRepr::compare_with_repr(const ParamValue& value) {
    const QString ours = to_python_literal(value);
    const QString theirs = python::python_repr(value);
    // A mismatch fails with the value, both texts and the value's dump. The dump replaces invalid
    // UTF-8 instead of throwing, so random byte samples can still be reported.
    if (ours != theirs)
        QFAIL(qPrintable(QStringLiteral("value %1\n ours:   %2\n Python: %3")
                             .arg(QString::fromStdString(value.dump(
                                      -1, ' ', true, ParamValue::error_handler_t::replace)),
                                  ours, theirs)));
}

void TestPythonLiteralRepr::printable_table_agrees_with_isprintable() {
    // The scan runs to 0x110000, which counts as not printable, so a printable run ending at
    // U+10FFFF is still closed and returned as an inclusive pair.
    python::DefinitionEvaluation evaluation = python::evaluate_definition(
        QStringLiteral("def printable_ranges():\n"
                       "    ranges, start = [], None\n"
                       "    for cp in range(0x110001):\n"
                       "        printable = cp < 0x110000 and chr(cp).isprintable()\n"
                       "        if printable and start is None:\n"
                       "            start = cp\n"
                       "        elif not printable and start is not None:\n"
                       "            ranges.append([start, cp - 1])\n"
                       "            start = None\n"
                       "    return ranges\n"),
        QStringLiteral("printable_ranges"));
    QVERIFY(evaluation.ok());
    const python::CallOutcome outcome = evaluation.function.call(ParamValue::object());
    QVERIFY(outcome.ok);
    std::vector<bool> python_printable(0x110000, false);
    for (const ParamValue& range : outcome.value)
        for (auto cp = range[0].get<std::uint32_t>(); cp <= range[1].get<std::uint32_t>(); ++cp)
            python_printable[cp] = true;
    int differences = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        if (is_python_printable(cp) == python_printable[cp])
            continue;
        // A difference outside the newer assignments fails at once. Differences inside them are
        // only counted and reported.
        if (!in_ranges(newer, cp))
            QFAIL(
                qPrintable(QStringLiteral("U+%1 differs").arg(uint(cp), 4, 16, QLatin1Char('0'))));
        ++differences;
    }
    qInfo("%d code points assigned after the interpreter's Unicode version", differences);
}

void TestPythonLiteralRepr::random_texts_data() {
    QTest::addColumn<QList<uint>>("pool_bounds"); // pairs of first/last code points
    QTest::newRow("ASCII with quotes and backslashes")
        << QList<uint>{0x20, 0x7E, '\'', '\'', '"', '"', '\\', '\\'};
    QTest::newRow("C0, DEL and C1 controls") << QList<uint>{0x00, 0x1F, 0x7F, 0x9F, 'a', 'a'};
    QTest::newRow("Latin-1") << QList<uint>{0xA0, 0xFF};
    QTest::newRow("CJK and full-width")
        << QList<uint>{0x4E00, 0x9FFF, 0x3000, 0x303F, 0xFF00, 0xFFEF};
    QTest::newRow("format and separators")
        << QList<uint>{0x200B, 0x200F, 0x2028, 0x2029, 0x2000, 0x200A, 0x202F, 0x202F,
                       0xFEFF, 0xFEFF, 0x180E, 0x180E, 0x00AD, 0x00AD, 0x061C, 0x061C};
    QTest::newRow("private use and noncharacters") << QList<uint>{
        0xE000, 0xF8FF, 0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF, 0xF0000, 0xF0010, 0x10FFF0, 0x10FFFF};
    QTest::newRow("whole BMP") << QList<uint>{0x0000, 0xD7FF, 0xE000, 0xFFFF};
    QTest::newRow("astral planes")
        << QList<uint>{0x10000, 0x3FFFF, 0xE0000, 0xE01EF, 0x1F300, 0x1FAFF};
    QTest::newRow("everything") << QList<uint>{0x0000, 0xD7FF, 0xE000, 0x10FFFF};
}

void TestPythonLiteralRepr::random_texts() {
    QFETCH(QList<uint>, pool_bounds);
    // 400 texts of 0 to 11 code points each. The pool pair is chosen first and the code point
    // inside it second, so a narrow pair such as a lone quote is drawn as often as a wide block.
    for (int sample = 0; sample < 400; ++sample) {
        std::string text;
        const int length = random.bounded(0, 12);
        for (int i = 0; i < length; ++i) {
            const int pair = random.bounded(qsizetype(pool_bounds.size() / 2));
            char32_t cp = pool_bounds[2 * pair] +
                          random.bounded(pool_bounds[2 * pair + 1] - pool_bounds[2 * pair] + 1);
            // Characters newer than the interpreter's database are replaced, because the two sides
            // are allowed to disagree on them.
            if (in_ranges(newer, cp))
                cp = U'x';
            text += utf8_of(cp);
        }
        compare_with_repr(ParamValue(text));
        // QFAIL inside compare_with_repr returns only from that helper, so the loop checks for
        // failure itself and stops at the first mismatch.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestPythonLiteralRepr::random_bytes_decode_alike() {
    // Bytes that are not valid UTF-8 reach Python as surrogate escapes; both sides must read
    // the same sequences as invalid.
    const unsigned char interesting[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                                         0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0, 'a'};
    for (int sample = 0; sample < 2000; ++sample) {
        std::string bytes;
        const int length = random.bounded(1, 8);
        for (int i = 0; i < length; ++i)
            bytes += char(random.bounded(4) == 0 ? random.bounded(256)
                                                 : interesting[random.bounded(16)]);
        compare_with_repr(ParamValue(bytes));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestPythonLiteralRepr::random_floats() {
    for (int sample = 0; sample < 3000; ++sample) {
        double value = 0;
        // Every third sample is a random bit pattern, which reaches NaNs, infinities and
        // denormals.
        if (sample % 3 == 0) {
            const quint64 bits = random.generate64();
            std::memcpy(&value, &bits, sizeof value);
        } else {
            // Near the switches between positional and exponent notation.
            const int exponent = random.bounded(-8, 20);
            // The mantissa lies in [1, 10) and is scaled by 10^(exponent − 1), so magnitudes run
            // from 1e-9 to just under 1e19, across the 1e-4 and 1e16 switches.
            value =
                (random.generateDouble() + random.bounded(1, 10)) * std::pow(10.0, exponent - 1);
            if (sample % 2)
                value = -value;
            // Every fifth sample is rounded, giving whole numbers that print with ".0" or in
            // exponent form.
            if (sample % 5 == 0)
                value = std::round(value);
        }
        compare_with_repr(ParamValue(value));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestPythonLiteralRepr::random_nested_values() {
    std::function<ParamValue(int)> make = [&](int depth) -> ParamValue {
        // Beyond depth 2 only the six scalar kinds are drawn, so recursion stops by depth 3. Text
        // has two cases, so it comes up twice as often as each other scalar.
        switch (random.bounded(depth > 2 ? 6 : 8)) {
        case 0:
            return ParamValue();
        case 1:
            return ParamValue(random.bounded(2) == 1);
        case 2:
            // All 64 random bits are used, so negative values and both extremes can occur.
            return ParamValue(std::int64_t(random.generate64()));
        case 3:
            return ParamValue(random.generateDouble() * 1e6);
        case 4:
        case 5: {
            std::string text;
            for (int i = random.bounded(6); i > 0; --i) {
                const char32_t pool[] = {U'a', U'\'', U'"', U'\\', U'\n', U'中', 0xA0, 0x1F600};
                text += utf8_of(pool[random.bounded(8)]);
            }
            return ParamValue(text);
        }
        case 6: {
            ParamValue list = ParamValue::array();
            for (int i = random.bounded(4); i > 0; --i)
                list.push_back(make(depth + 1));
            return list;
        }
        default: {
            ParamValue map = ParamValue::object();
            for (int i = random.bounded(4); i > 0; --i)
                map[std::string(1, char('z' - random.bounded(26))) + "'"] = make(depth + 1);
            return map;
        }
        }
    };
    // The loop ends at the first failure, for the same reason as in the other random tests.
    for (int sample = 0; sample < 500 && !QTest::currentTestFailed(); ++sample)
        compare_with_repr(make(0));
}

QTEST_GUILESS_MAIN(TestPythonLiteralRepr)
#include "test_python_literal_repr.moc"
