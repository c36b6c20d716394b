// Reading node functions from Python source (never running it) through read_node_function and
// make_node_function, and the text scanners used by the script builders.

#include "core/nodes/node_source_reader.h"
#include "core/nodes/node_source_scanners.h"
#include "python/python_runtime.h"
#include "test_support.h"

#include <limits>

using namespace orvane;

namespace {

// Parameters as JSON, to compare whole signatures in one go:
// [[name, annotation, default or "<none>"], ...]
ParamValue signature_of(const NodeFunction& function) {
    ParamValue list = ParamValue::array();
    for (const NodeParameter& p : function.parameters)
        list.push_back(ParamValue::array({p.name.toStdString(), p.annotation.toStdString(),
                                          p.has_default ? p.default_value : ParamValue("<none>")}));
    return list;
}

} // namespace

// QtTest runs these private slots in the order they are declared, and each name_data slot supplies
// the rows for the slot of the same name.
class TestNodeSourceReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reads_signature_data();
    void reads_signature();
    void reads_return_data();
    void reads_return();
    void trims_docstring_data();
    void trims_docstring();
    void reading_failures_data();
    void reading_failures();
    void non_literal_defaults_stay_expressions();
    void make_node_function_failures_data();
    void make_node_function_failures();
    void reading_never_runs_the_code_data();
    void reading_never_runs_the_code();
    void extract_func_name_lines_data();
    void extract_func_name_lines();
    void extract_imports_lines_data();
    void extract_imports_lines();
    void node_code_example_lines();
};

// Starts the embedded interpreter once before the first test; when it does not start, start_error
// gives the reason in the failure message.
void TestNodeSourceReader::initTestCase() {
    QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
}

void TestNodeSourceReader::reads_signature_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("func_name");
    QTest::addColumn<ParamValue>("signature");
    // *args and **kwargs are left to Python: no port, no stored value.
    QTest::newRow("every parameter kind in order, star parameters left out")
        << "def f(a, b=None, *rest, c: 'int' = 3, **more) -> None:\n    pass\n"
        << "f" << ParamValue::parse(R"([["a", "", "<none>"], ["b", "", null], ["c", "int", 3]])");
    QTest::newRow("only star parameters") << "def v(*args, **kwargs):\n    pass\n"
                                          << "v" << ParamValue::parse(R"([])");
    // The / and * markers themselves give no parameters.
    QTest::newRow("positional-only and keyword-only")
        << "def g(x: int, /, y: float = 1.5, *, z: str = 'a'):\n    pass\n"
        << "g"
        << ParamValue::parse(R"([["x", "int", "<none>"], ["y", "float", 1.5], ["z", "str", "a"]])");
    // A bare annotation is trimmed at both ends but keeps its inner spacing; a string annotation
    // keeps its text exactly, spaces included; and the adjacent literals 'a' 'b' join to "ab".
    QTest::newRow("annotation text as written")
        << "def h(a:   dict[str,  list[int]]  , b: \"  List[int] \", c: 'a' 'b'):\n    pass\n"
        << "h" << ParamValue::parse(R"([["a", "dict[str,  list[int]]", "<none>"],
                                 ["b", "  List[int] ", "<none>"], ["c", "ab", "<none>"]])");
    QTest::newRow("literal defaults")
        << "def k(a=True, b=False, c=-7, d=-2.5e-3, e='x' \"y\", f='\\t\\u4e2d', g=[1, (2, 'x')],\n"
           "      h={'k': [None], 'j': {}}, i=(), j=0x10, k=1_000):\n    pass\n"
        << "k" << ParamValue::parse(R"([["a", "", true], ["b", "", false], ["c", "", -7],
                                 ["d", "", -0.0025], ["e", "", "xy"], ["f", "", "\t中"],
                                 ["g", "", [1, [2, "x"]]], ["h", "", {"k": [null], "j": {}}],
                                 ["i", "", []], ["j", "", 16], ["k", "", 1000]])");
    // Only the outer function's parameters are read; inner's b=1 does not show up.
    QTest::newRow("nested functions: the outer one")
        << "def outer(a):\n    def inner(b=1):\n        return b\n    return inner(a)\n"
        << "outer" << ParamValue::parse(R"([["a", "", "<none>"]])");
    // The import, the class with its method, the assignment and the async def are not counted, so
    // only is the single function and function_count is 1.
    QTest::newRow("other top-level statements")
        << "import math\nclass Helper:\n    def method(self):\n        pass\nX = 1\n"
           "async def later():\n    pass\ndef only(v=1):\n    return v\n"
        << "only" << ParamValue::parse(R"([["v", "", 1]])");
}

void TestNodeSourceReader::reads_signature() {
    QFETCH(QString, source);
    QFETCH(QString, func_name);
    QFETCH(ParamValue, signature);
    const NodeSourceReading reading = read_node_function(source);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    QCOMPARE(reading.function->func_name, func_name);
    // The stored source is the whole text as given, not only the def block.
    QCOMPARE(reading.function->source, source);
    QCOMPARE(signature_of(*reading.function), signature);
    QCOMPARE(reading.function_count, 1);
}

void TestNodeSourceReader::reads_return_data() {
    QTest::addColumn<QString>("annotation");
    QTest::addColumn<bool>("has_return");
    QTest::addColumn<QString>("return_annotation");
    QTest::addColumn<QString>("return_type");
    // return_type is what the reading reports for the annotation: "<class 'int'>" form for the
    // built-in names int and frozenset, and the written text for None, string literals, generics
    // and other or dotted names.
    QTest::newRow("none written") << "" << false << ""
                                  << "";
    QTest::newRow("None") << " -> None" << true << "None"
                          << "None";
    QTest::newRow("int") << " -> int" << true << "int"
                         << "<class 'int'>";
    QTest::newRow("frozenset") << " -> frozenset" << true << "frozenset"
                               << "<class 'frozenset'>";
    // A string annotation is unquoted and reported as text, not as the class int.
    QTest::newRow("string literal") << " -> 'int'" << true << "int"
                                    << "int";
    // Spaces around the annotation are dropped; those inside it are kept.
    QTest::newRow("generic") << " ->  list[ int ] " << true << "list[ int ]"
                             << "list[ int ]";
    QTest::newRow("other name") << " -> MyType" << true << "MyType"
                                << "MyType";
    QTest::newRow("dotted") << " -> typing.Any" << true << "typing.Any"
                            << "typing.Any";
}

void TestNodeSourceReader::reads_return() {
    QFETCH(QString, annotation);
    QFETCH(bool, has_return);
    QFETCH(QString, return_annotation);
    QFETCH(QString, return_type);
    const NodeSourceReading reading =
        read_node_function(QStringLiteral("def f(a)%1:\n    return a\n").arg(annotation));
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    QCOMPARE(reading.function->has_return, has_return);
    QCOMPARE(reading.function->return_annotation, return_annotation);
    QCOMPARE(reading.return_type, return_type);
}

void TestNodeSourceReader::trims_docstring_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("docstring");
    // The shared 4-space margin is removed, the extra 2 spaces of "indented" stay, and the blank
    // line before the closing quotes is dropped.
    QTest::newRow("indented block")
        << "    \"\"\"\n    Line one\n      indented\n\n    last\n    \"\"\"\n"
        << "Line one\n  indented\n\nlast";
    // The first line only loses its leading spaces; the margin comes from the later lines (8
    // spaces here), so Detail and more start at column 0.
    QTest::newRow("first line kept, margin from later lines")
        << "    '''  Summary.\n\n        Detail\n        more\n    '''\n"
        << "Summary.\n\nDetail\nmore";
    // A tab counts as 8 columns, so the margin is 8: "\tx" gives "x" and "\t  y" keeps its 2 extra
    // spaces.
    QTest::newRow("tabs expand to 8 columns") << "    \"\"\"Doc\n\tx\n\t  y\n    \"\"\"\n"
                                              << "Doc\nx\n  y";
    QTest::newRow("one line") << "    \"打印输出节点\"\n    return 1\n"
                              << "打印输出节点";
    // Only a string that is the first statement is the docstring; a later one gives "".
    QTest::newRow("not a string first") << "    x = 1\n    \"\"\"late\"\"\"\n"
                                        << "";
    // The first statement is an f-string, and the expected docstring is "".
    QTest::newRow("f-string is not a docstring") << "    f'{1}'\n"
                                                 << "";
    QTest::newRow("no body text") << "    pass\n"
                                  << "";
}

void TestNodeSourceReader::trims_docstring() {
    QFETCH(QString, body);
    QFETCH(QString, docstring);
    // Every body is indented for the def line "def f():" put in front of it.
    const NodeSourceReading reading = read_node_function(QStringLiteral("def f():\n") + body);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    QCOMPARE(reading.function->docstring, docstring);
}

// count is -1 for syntax errors; otherwise it is the number of top-level plain def statements
// found, which must be exactly 1 for success. An empty error column means the exact message is not
// checked.
void TestNodeSourceReader::reading_failures_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("syntax_error");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    QTest::newRow("syntax error with line") << "def f():\n    return (\n\nx = [\n"
                                            << true << -1 << "";
    // The expected message has the form of Python's SyntaxError text, with "<unknown>" where a
    // file name would be.
    QTest::newRow("indentation error") << "def f():\nreturn 1\n"
                                       << true << -1
                                       << "expected an indented block after function definition "
                                          "on line 1 (<unknown>, line 2)";
    QTest::newRow("two definitions") << "def a():\n    pass\ndef b():\n    pass\n"
                                     << false << 2 << "";
    // async def, a method inside a class and a def nested in an if are not top-level plain
    // functions, so each of these rows counts 0.
    QTest::newRow("only async") << "async def a():\n    pass\n" << false << 0 << "";
    QTest::newRow("only a class") << "class A:\n    def m(self):\n        pass\n"
                                  << false << 0 << "";
    QTest::newRow("definition inside if") << "if True:\n    def a():\n        pass\n"
                                          << false << 0 << "";
    QTest::newRow("empty") << "" << false << 0 << "";
    // A NUL inside the source is reported as a syntax error, with Python's message about null
    // bytes.
    QTest::newRow("NUL character") << QStringLiteral("def f():\n    return '\0'\n") << true << -1
                                   << "source code string cannot contain null bytes";
    // A lone low surrogate (U+DC80) is also reported as a syntax error; the message text is not
    // fixed.
    QTest::newRow("lone surrogate")
        << QStringLiteral("def f():\n    return '") + QChar(0xDC80) + QStringLiteral("'\n") << true
        << -1 << "";
}

void TestNodeSourceReader::reading_failures() {
    QFETCH(QString, source);
    QFETCH(bool, syntax_error);
    QFETCH(int, count);
    QFETCH(QString, error);
    const NodeSourceReading reading = read_node_function(source);
    QVERIFY(!reading.ok());
    QCOMPARE(reading.syntax_error, syntax_error);
    QCOMPARE(reading.function_count, count);
    QVERIFY(!reading.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(reading.error, error);
    // Only for this row does the message have to name a line.
    if (syntax_error && QString(QTest::currentDataTag()) == QLatin1String("syntax error with line"))
        QVERIFY2(reading.error.contains(QLatin1String("line ")), qPrintable(reading.error));
}

void TestNodeSourceReader::non_literal_defaults_stay_expressions() {
    const QString source = QStringLiteral("import math\n"
                                          "LIMIT = 2 ** 3\n"
                                          "def f(a=math.pi, b=LIMIT + 1, c=(1, 2), d={1, 2},\n"
                                          "      e=b'raw', f=1e999, g=float('nan'), h='s',\n"
                                          "      i={'k': [None, True, -2]}, j=-1.5) -> int:\n"
                                          "    return a\n");
    // make_node_function reports a build with ok(), error and the function, which the checks below
    // use.
    const NodeFunctionBuild build = make_node_function(source);
    QVERIFY2(build.ok(), qPrintable(build.error));
    const QList<NodeParameter>& p = build.function->parameters;
    // Literals (what ast.literal_eval builds, tuples as lists) are values.
    for (int literal : {2, 5, 7, 8, 9}) {
        QVERIFY2(!p[literal].default_is_expression(), qPrintable(p[literal].name));
        QVERIFY(p[literal].default_expression.isEmpty());
    }
    QCOMPARE(p[2].default_value, ParamValue::parse("[1, 2]"));
    // The literal 1e999 is too large for a double, becomes infinity, and still counts as a literal
    // value.
    QCOMPARE(p[5].default_value.get<double>(), std::numeric_limits<double>::infinity());
    QCOMPARE(p[7].default_value, ParamValue("s"));
    QCOMPARE(p[8].default_value, ParamValue::parse(R"({"k": [null, true, -2]})"));
    QCOMPARE(p[9].default_value, ParamValue(-1.5));
    // Everything else keeps its text, for Python to evaluate when the node runs (a set, bytes
    // and calls have no value the editor could keep without running the code).
    const QStringList expressions{"math.pi", "LIMIT + 1",   "", "{1, 2}", "b'raw'",
                                  "",        "float('nan')"};
    for (int i = 0; i < expressions.size(); ++i) {
        if (expressions[i].isEmpty())
            continue;
        QVERIFY2(p[i].default_is_expression(), qPrintable(p[i].name));
        QCOMPARE(p[i].default_expression, expressions[i]);
        // An expression default also stores its text as a JSON string in default_value.
        QCOMPARE(p[i].default_value, ParamValue(expressions[i].toStdString()));
    }
}

void TestNodeSourceReader::make_node_function_failures_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    QTest::newRow("syntax") << "def f(:\n"
                            << int(NodeSourceFailure::Syntax) << -1
                            << "invalid syntax (<unknown>, line 1)";
    // Source without any def fails with FunctionCount, count 0 and a non-empty message.
    QTest::newRow("count") << "x = 1\n" << int(NodeSourceFailure::FunctionCount) << 0 << "";
}

void TestNodeSourceReader::make_node_function_failures() {
    QFETCH(QString, source);
    QFETCH(int, failure);
    QFETCH(int, count);
    QFETCH(QString, error);
    const NodeFunctionBuild build = make_node_function(source);
    // The failure kind is compared as an int, the type of the data column.
    QCOMPARE(int(build.failure), failure);
    QCOMPARE(build.function_count, count);
    // A failed build carries no function at all, only the failure kind, the count and a message.
    QVERIFY(!build.function);
    QVERIFY(!build.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(build.error, error);
}

// Sources whose top level, defaults, decorators or annotations would fail, end the process,
// never end or write a file, were they run: reading gives the node, and nothing ran.
void TestNodeSourceReader::reading_never_runs_the_code_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("func_name");
    QTest::newRow("failing import") << "import not_a_module_abc\ndef f():\n    pass\n"
                                    << "f";
    QTest::newRow("undefined in annotation") << "def f(a: Undefined = 1):\n    pass\n"
                                             << "f";
    QTest::newRow("raising statement after the definition") << "def f():\n    pass\nf()\n1 / 0\n"
                                                            << "f";
    QTest::newRow("rebound to non-callable") << "def f():\n    pass\nf = 'text'\n"
                                             << "f";
    // Were this run, _exit(7) would end the whole test process; reaching the checks shows it was
    // not run.
    QTest::newRow("ends the process") << "import shutil\nshutil.os._exit(7)\ndef f():\n    pass\n"
                                      << "f";
    // Were this run, the loop would never end and the test would hang.
    QTest::newRow("never ends") << "while True:\n    pass\ndef f():\n    pass\n"
                                << "f";
    // MARK is replaced by a quoted file path in reading_never_runs_the_code before the source is
    // read.
    QTest::newRow("writes in a default")
        << "import pathlib\ndef f(x=pathlib.Path(MARK).write_text('x')):\n    pass\n"
        << "f";
    QTest::newRow("writes in a decorator")
        << "import pathlib\n@(lambda g: pathlib.Path(MARK).write_text('x') and g)\n"
           "def f():\n    pass\n"
        << "f";
    QTest::newRow("writes in an annotation")
        << "import pathlib\ndef f(x: pathlib.Path(MARK).write_text('x')) -> "
           "pathlib.Path(MARK).write_text('y'):\n    pass\n"
        << "f";
    // The import is reached through getattr on __builtins__ with a name put together from two
    // parts, so no import statement appears.
    QTest::newRow("writes through the built-ins")
        << "getattr(__builtins__, '__imp' + 'ort__')('io').open(MARK, 'w').write('x')\n"
           "def f():\n    pass\n"
        << "f";
}

void TestNodeSourceReader::reading_never_runs_the_code() {
    QFETCH(QString, source);
    QFETCH(QString, func_name);
    // The temporary directory is removed when the test ends; the mark file inside it exists only
    // if some part of the source ran.
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("mark"));
    // Each MARK becomes a quoted Python string literal of the file path, e.g. '<dir>/mark'.
    source.replace(QStringLiteral("MARK"), QStringLiteral("'%1'").arg(mark));
    const NodeFunctionBuild build = make_node_function(source);
    QVERIFY2(build.ok(), qPrintable(build.error));
    QCOMPARE(build.function->func_name, func_name);
    // The file is missing, so no statement, default, decorator or annotation wrote it.
    QVERIFY(!QFileInfo::exists(mark));
}

void TestNodeSourceReader::extract_func_name_lines_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "def node_print(data):\n    pass\n"
                           << "node_print";
    QTest::newRow("space before parenthesis") << "import os\n\ndef  spaced  (x):\n"
                                              << "spaced";
    QTest::newRow("first of several") << "def a():\n    pass\ndef b():\n"
                                      << "a";
    QTest::newRow("indented skipped") << "class A:\n    def m(self):\n        pass\ndef top():\n"
                                      << "top";
    QTest::newRow("non-ASCII name") << "def 计算(x):\n"
                                    << "计算";
    QTest::newRow("indented only") << "    def m(self):\n"
                                   << "";
    QTest::newRow("async not found") << "async def a():\n"
                                     << "";
    QTest::newRow("no parenthesis") << "def broken:\n"
                                    << "";
    QTest::newRow("defx is not def") << "define(x)\n"
                                     << "";
}

void TestNodeSourceReader::extract_func_name_lines() {
    QFETCH(QString, code);
    QFETCH(QString, name);
    const std::optional<QString> found = extract_func_name(code);
    // An empty expected name stands for std::nullopt, which the has_value check below confirms.
    QCOMPARE(found.value_or(QString()), name);
    QCOMPARE(found.has_value(), !name.isEmpty());
    // NO_FUNCTION_FOUND must keep this exact text.
    QCOMPARE(NO_FUNCTION_FOUND, QStringLiteral("代码中未找到函数定义"));
}

void TestNodeSourceReader::extract_imports_lines_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("modules");
    // Only the first dotted component is kept, in order of first appearance and without repeats:
    // "import os" after "import os.path" adds nothing, "import a, b" gives both, and "from x.y"
    // gives x.
    QTest::newRow("forms") << "import os.path\nimport a, b\nfrom x.y import z\nimport os\n"
                           << QStringList{"os", "a", "x"};
    // Indented imports and relative from-imports give no module names.
    QTest::newRow("indented and relative give nothing")
        << "def f():\n    import json\n    from re import sub\nfrom . import m\nfrom .rel import "
           "n\n"
        << QStringList{};
    // The keyword must be followed by whitespace, so "importlib" and "fromage" are not imports.
    QTest::newRow("importlib line is not import") << "importlib\nfromage = 1\n" << QStringList{};
    QTest::newRow("tab after keyword") << "import\tmath\nfrom\tcollections import deque\n"
                                       << QStringList{"math", "collections"};
    // The name may start with an underscore and contain digits, and ends at the first dot or
    // space.
    QTest::newRow("identifier ends at dot or space") << "import _private9.sub as s\n"
                                                     << QStringList{"_private9"};
}

void TestNodeSourceReader::extract_imports_lines() {
    QFETCH(QString, code);
    QFETCH(QStringList, modules);
    QCOMPARE(extract_imports(code), modules);
}

void TestNodeSourceReader::node_code_example_lines() {
    QVERIFY(NODE_CODE_EXAMPLE.endsWith(QStringLiteral("语法\n")));
    // chopped(1) drops the final newline so split gives exactly 27 lines, with no empty one at the
    // end.
    const QStringList lines = NODE_CODE_EXAMPLE.chopped(1).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 27);
    QCOMPARE(lines[0], QStringLiteral("常用形式:"));
    QCOMPARE(lines[2], QStringLiteral("def my_node(a: int, b: int) -> int:"));
    QCOMPARE(lines[3], QStringLiteral("    \"\"\""));
    QCOMPARE(lines[7], QStringLiteral("    "));
    QCOMPARE(lines[13], QStringLiteral("    "));
    QCOMPARE(lines[15], QStringLiteral("        \"\"\""));
    QCOMPARE(lines[18], QStringLiteral("        return 1 + 1"));
    QCOMPARE(lines[19], QString());
    QCOMPARE(lines[20], QStringLiteral("    return add()"));
    QCOMPARE(lines[26], QStringLiteral("# 4. 代码必须是合法的 Python 语法"));
}

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNodeSourceReader)
#include "test_node_source_reader.moc"
