// How names are printed: escaped as Python's repr escapes them inside a string.

#include "core/nodes/shown_name.h"
#include "test_support.h"

#include <QProcess>

using namespace orvane;

// Checks shown_name against the repr body that the system's python3 produces for the same text,
// row by row.
class TestShownName : public QObject {
    Q_OBJECT

    // repr(name) without its quotes, as the system's Python writes it.
    static QString python_repr_body(const QString& name) {
        // The name goes in on stdin as UTF-8 and is decoded with surrogatepass. Slicing [1:-1]
        // drops repr's enclosing quotes, whichever kind repr chose.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys; s = sys.stdin.buffer.read().decode('utf-8', "
                                     "'surrogatepass'); sys.stdout.buffer.write(repr(s)[1:-1]"
                                     ".encode('utf-8'))")});
        // If Python fails to start or takes more than 30 s, a marker text is returned so that the
        // comparison fails instead of hanging.
        if (!python.waitForStarted(30000))
            return QStringLiteral("<no python>");
        python.write(name.toUtf8());
        python.closeWriteChannel();
        if (!python.waitForFinished(30000))
            return QStringLiteral("<python timed out>");
        return QString::fromUtf8(python.readAllStandardOutput());
    }

private Q_SLOTS:
    void names_are_escaped_as_python_repr_does_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("循环 1");
        QTest::newRow("forged console line") << QStringLiteral("L\n运行完成！");
        QTest::newRow("carriage return and tab") << QStringLiteral("a\r\tb");
        QTest::newRow("escape sequence") << QStringLiteral("\x1b[2K红\x7f");
        QTest::newRow("backslash") << QStringLiteral("C:\\n\\name");
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c\u0085");
        QTest::newRow("format characters") << QStringLiteral("a\u200bb\ufeffc\u202e");
        QTest::newRow("no-break space and ideographic space") << QStringLiteral("a\u00a0b\u3000c");
        QTest::newRow("outside the BMP") << QStringLiteral("😀\U000E0001𝔸");
        // Python picks double quotes for "it's", so the stripped body keeps the single quote
        // unescaped, and shown_name must not escape it either.
        QTest::newRow("quotes stay") << QStringLiteral("it's");
    }
    void names_are_escaped_as_python_repr_does() {
        QFETCH(QString, name);
        QCOMPARE(shown_name(name), python_repr_body(name));
        // Whatever the input, the shown name holds no raw line feed, so a name cannot start a new
        // console line.
        QVERIFY(!shown_name(name).contains(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(TestShownName)
#include "test_shown_name.moc"
