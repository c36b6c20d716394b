// The interpreter inside the editor: isolated start, printed text, definition-time evaluation
// and the local call.

#include "core/nodes/node_local_call.h"
#include "python/python_function.h"
#include "python/python_runtime.h"
#include "test_support.h"

#include <QMutex>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

using namespace orvane;
using namespace orvane::python;

namespace {

// Starts the embedded interpreter once for the whole test case and drives it through
// evaluate_definition, the callable that evaluation returns, and local_call. Printed output
// reaches a callback, installed in initTestCase, that appends each line to this list under
// printed_mutex. Each test drains the list with take_printed, so a test that checks printing
// drains first to drop older lines. Calls also come from pool threads in
// calls_from_worker_threads, which is why the list sits behind a mutex. The data-driven tests pair
// a source with the expected status, failure kind and message, evaluated defaults or converted
// call result.
QMutex printed_mutex;
QStringList printed;

// Returns every line printed since the last drain and empties the list, so each comparison sees
// only what the step just before it printed.
QStringList take_printed() {
    QMutexLocker lock(&printed_mutex);
    QStringList lines = printed;
    printed.clear();
    return lines;
}

} // namespace

class TestPythonRuntime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ignores_the_users_environment();
    void evaluation_failures_data();
    void evaluation_failures();
    void evaluation_shares_nothing_between_sources();
    void evaluated_defaults_data();
    void evaluated_defaults();
    void call_results_data();
    void call_results();
    void call_failures_data();
    void call_failures();
    void printed_text_reaches_the_callback();
    void calls_from_worker_threads();
    void local_call_reuses_the_evaluation();
};

void TestPythonRuntime::initTestCase() {
    // A PYTHONHOME or PYTHONPATH from a version manager must not reach the embedded interpreter:
    // with them honoured it would look for its standard library in the wrong place.
    qputenv("PYTHONHOME", "/nonexistent/python-home");
    qputenv("PYTHONPATH", "/nonexistent/python-path");
    // PYTHONSTARTUP is set too; ignores_the_users_environment later checks that none of these
    // bogus paths reaches sys.path.
    qputenv("PYTHONSTARTUP", "/nonexistent/startup.py");
    // Each printed line arrives here as one string and is appended under the mutex.
    set_print_callback([](const QString& line) {
        QMutexLocker lock(&printed_mutex);
        printed << line;
    });
    // QVERIFY2 shows start_error() on failure, so a broken start shows up here once instead of as
    // a failure in every later test.
    QVERIFY2(start_interpreter(), qPrintable(start_error()));
    QVERIFY(is_started());
    QVERIFY(start_interpreter()); // a second start changes nothing
    // Only the major version is fixed: any 3.x interpreter passes.
    QVERIFY(interpreter_version().startsWith(QLatin1String("3.")));
}

// The probe returns a list: entries 0 and 1 are sys.flags.ignore_environment and no_user_site,
// both expected as 1; entry 2 is sys.path, which must hold none of the paths set in initTestCase;
// entry 3 is the os module's file, which must lie in a python3.x library directory.
void TestPythonRuntime::ignores_the_users_environment() {
    const QString source = QStringLiteral("import sys, os\n"
                                          "def probe():\n"
                                          "    return [sys.flags.ignore_environment,\n"
                                          "            sys.flags.no_user_site, sys.path,\n"
                                          "            os.__file__]\n");
    LocalCallOutcome outcome = local_call(source, QStringLiteral("probe"), ParamValue::object());
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QCOMPARE(outcome.value[0], ParamValue(1));
    QCOMPARE(outcome.value[1], ParamValue(1));
    // dump() turns the whole sys.path list into one text, so a single substring test covers every
    // entry.
    const QString path = QString::fromStdString(outcome.value[2].dump());
    QVERIFY2(!path.contains(QLatin1String("nonexistent")), qPrintable(path));
    QVERIFY(QString::fromStdString(outcome.value[3].get<std::string>())
                .contains(QLatin1String("python3.")));
}

// Each row gives the source, the expected EvaluationStatus as an int, the exception class name and
// its message; an empty kind or message is left unchecked for cases whose text varies.
void TestPythonRuntime::evaluation_failures_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const int failed = int(EvaluationStatus::Failed);
    QTest::newRow("raising top-level statement")
        << "def f():\n    return 1\nraise ValueError('broken setup')\n"
        << failed << "ValueError"
        << "broken setup";
    QTest::newRow("failing import") << "import no_such_module_xyz\ndef f():\n    return 1\n"
                                    << failed << "ModuleNotFoundError"
                                    << "No module named 'no_such_module_xyz'";
    QTest::newRow("undefined name in default") << "def f(a=missing_default):\n    return a\n"
                                               << failed << "NameError"
                                               << "name 'missing_default' is not defined";
    QTest::newRow("undefined name in annotation") << "def f(a: MissingType):\n    return a\n"
                                                  << failed << "NameError"
                                                  << "name 'MissingType' is not defined";
    // SystemExit at top level is caught like any other exception; its message is the exit code as
    // text, here 3.
    QTest::newRow("exit at top level does not end the editor")
        << "def f():\n    return 1\nexit(3)\n"
        << failed << "SystemExit"
        << "3";
    // A bare KeyboardInterrupt has no message, so the class name stands in as the message.
    QTest::newRow("exception without message names its class")
        << "def f():\n    pass\nraise KeyboardInterrupt\n"
        << failed << "KeyboardInterrupt"
        << "KeyboardInterrupt";
    // The definition itself succeeds but del removes the name, which gives Unbound instead of
    // Failed.
    QTest::newRow("name unbound afterwards") << "def f():\n    return 1\ndel f\n"
                                             << int(EvaluationStatus::Unbound) << "NameError"
                                             << "name 'f' is not defined";
    // The name exists but holds 5, so the status is NotCallable with Python's own TypeError text.
    QTest::newRow("rebound to non-callable") << "def f():\n    return 1\nf = 5\n"
                                             << int(EvaluationStatus::NotCallable) << "TypeError"
                                             << "'int' object is not callable";
    // The compiled source is named <node>, so SyntaxError messages mention that name.
    QTest::newRow("syntax error") << "def f(:\n"
                                  << failed << "SyntaxError"
                                  << "invalid syntax (<node>, line 1)";
    // Kind and message are not compared; the row still requires Failed, an invalid function and a
    // non-empty message.
    QTest::newRow("NUL character") << QStringLiteral("def f():\n    return '\0'\n") << failed << ""
                                   << "";
    // An unpaired UTF-16 surrogate has no UTF-8 encoding, and the failure kind is
    // UnicodeEncodeError; its message is not compared.
    QTest::newRow("lone surrogate") << QStringLiteral("def f():\n    return 1\n# ") + QChar(0xD800)
                                    << failed << "UnicodeEncodeError"
                                    << "";
}

// Whatever the status, a failed evaluation must leave the function invalid and carry a message.
void TestPythonRuntime::evaluation_failures() {
    QFETCH(QString, source);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    DefinitionEvaluation evaluation = evaluate_definition(source, QStringLiteral("f"));
    QCOMPARE(int(evaluation.status), status);
    QVERIFY(!evaluation.function.is_valid());
    QVERIFY(!evaluation.failure.message.isEmpty());
    if (!kind.isEmpty())
        QCOMPARE(evaluation.failure.kind, kind);
    if (!message.isEmpty())
        QCOMPARE(evaluation.failure.message, message);
}

// Two evaluations in a row: a global made by the first must not be visible to the second, which
// fails with NameError when it reads shared in a default.
void TestPythonRuntime::evaluation_shares_nothing_between_sources() {
    QVERIFY(evaluate_definition(QStringLiteral("shared = 1\ndef f():\n    return shared\n"),
                                QStringLiteral("f"))
                .ok());
    DefinitionEvaluation second = evaluate_definition(
        QStringLiteral("def g(x=shared):\n    return x\n"), QStringLiteral("g"));
    QCOMPARE(second.status, EvaluationStatus::Failed);
    QCOMPARE(second.failure.kind, QStringLiteral("NameError"));
    // Only the built-ins are predefined.
    DefinitionEvaluation third = evaluate_definition(
        QStringLiteral("names = sorted(globals())\ndef h():\n    return names\n"),
        QStringLiteral("h"));
    QVERIFY(third.ok());
    // names is taken at the top of the module before h is defined, so the only global present at
    // that moment is __builtins__.
    QCOMPARE(third.function.call(ParamValue::object()).value,
             ParamValue::parse(R"(["__builtins__"])"));
}

// expected maps each parameter that has a default to that default in JSON form; a, *rest and
// **more have none and are absent.
void TestPythonRuntime::evaluated_defaults_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<ParamValue>("expected");
    // math.pi shows the defaults are evaluated and not read as text; the tuple becomes a list and
    // the set {3} a one-element list.
    QTest::newRow("literals and computed values")
        << "import math\ndef f(a, b=2, *rest, c=math.pi, d=(1, 'x'), e={3}, **more):\n    pass\n"
        << ParamValue::parse(R"({"b": 2, "c": 3.141592653589793, "d": [1, "x"], "e": [3]})");
    // A value with no JSON form becomes its Python repr as a string, and a list holding one such
    // value is turned into a single repr string as a whole.
    QTest::newRow("no JSON form gives repr")
        << "def f(a=b'ab', b=object, c=1+2j, d=[1, object]):\n    pass\n"
        << ParamValue::parse(R"J({"a": "b'ab'", "b": "<class 'object'>", "c": "(1+2j)",
                                   "d": "[1, <class 'object'>]"})J");
    // In Python 1 and True are equal keys, so True's 'z' overwrites the value under 1; None
    // becomes the key "null", as the json module writes keys.
    QTest::newRow("map keys as json writes them")
        << "def f(a=dict([(1, 'x'), (None, 'y'), (True, 'z')])):\n    pass\n"
        << ParamValue::parse(R"({"a": {"1": "z", "null": "y"}})");
}

void TestPythonRuntime::evaluated_defaults() {
    QFETCH(QString, source);
    QFETCH(ParamValue, expected);
    DefinitionEvaluation evaluation = evaluate_definition(source, QStringLiteral("f"));
    QVERIFY2(evaluation.ok(), qPrintable(evaluation.failure.message));
    QCOMPARE(evaluation.defaults, expected);
}

// Rows give the function source, the keyword arguments as a JSON object, and the expected result
// after conversion back to ParamValue.
void TestPythonRuntime::call_results_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<ParamValue>("arguments");
    QTest::addColumn<ParamValue>("expected");
    const ParamValue none = ParamValue::object();
    // Arguments are passed by name, so their order in the object does not matter.
    QTest::newRow("keyword arguments")
        << "def f(a, b=10):\n    return [a, b]\n"
        << ParamValue::parse(R"({"b": 2, "a": 1})") << ParamValue::parse("[1, 2]");
    // Non-ASCII text, U+2028, nested empty objects, null and booleans must survive the trip there
    // and back unchanged.
    QTest::newRow("values cross intact")
        << "def f(v):\n    return v\n"
        << ParamValue::parse(R"({"v": {"z": [1.5, null, true, "中文\u2028"], "a": {}}})")
        << ParamValue::parse(R"({"z": [1.5, null, true, "中文\u2028"], "a": {}})");
    QTest::newRow("types seen by the function")
        << "def f(a, b, c, d, e, g):\n    return [type(x).__name__ for x in (a, b, c, d, e, g)]\n"
        << ParamValue::parse(R"({"a": 1, "b": 1.0, "c": "s", "d": [], "e": {}, "g": null})")
        << ParamValue::parse(R"(["int", "float", "str", "list", "dict", "NoneType"])");
    // A function without return gives None, which arrives as a default-constructed ParamValue, not
    // as the empty object used for arguments.
    QTest::newRow("no return") << "def f():\n    pass\n" << none << ParamValue();
    QTest::newRow("tuple and set become lists") << "def f():\n    return (1, (2, 3), {4})\n"
                                                << none << ParamValue::parse("[1, [2, 3], [4]]");
    // A value with no JSON form falls back to str(), here P.__str__, even inside nested
    // containers, unlike the repr used for defaults.
    QTest::newRow("part without JSON form as str")
        << "class P:\n    def __str__(self):\n        return 'P!'\n"
           "def f():\n    return {'p': P(), 'n': [1, P()]}\n"
        << none << ParamValue::parse(R"({"p": "P!", "n": [1, "P!"]})");
    // 2**70 is past 64 bits, so the result is compared with an exact integer built from its
    // decimal digits and not with a double.
    QTest::newRow("integer past 64 bits, exact") << "def f():\n    return 2 ** 70\n"
                                                 << none
                                                 << *integer_from_decimal("1180591620717411303424");
    // x is 2**63, one past the signed 64-bit maximum; -x - 1 is -2**63 - 1, one below the signed
    // minimum.
    QTest::newRow("negative integer past 64 bits")
        << "def f(x):\n    return -x - 1\n" << ParamValue::parse(R"({"x": 9223372036854775808})")
        << *integer_from_decimal("-9223372036854775809");
    QTest::newRow("big integer argument arrives exact")
        << "def f(x):\n    return x + 1\n"
        << ParamValue{{"x", *integer_from_decimal("1267650600228229401496703205376")}}
        << *integer_from_decimal("1267650600228229401496703205377");
    // 2**64 - 1 fits only unsigned 64 bits, so it comes back as a uint64 value.
    QTest::newRow("unsigned 64-bit") << "def f():\n    return 2 ** 64 - 1\n"
                                     << none << ParamValue(std::uint64_t(18446744073709551615ULL));
    // str() of a list that contains itself stops at a placeholder in Python, so the call returns
    // true instead of recursing.
    QTest::newRow("self-containing list ends")
        << "def f():\n    a = [1]\n    a.append(a)\n    return len(str(a)) > 0\n"
        << none << ParamValue(true);
    QTest::newRow("lone surrogate in result stays valid text")
        << "def f():\n    return 'a\\ud800b'\n"
        << none << ParamValue("a\\ud800b");
}

void TestPythonRuntime::call_results() {
    QFETCH(QString, body);
    QFETCH(ParamValue, arguments);
    QFETCH(ParamValue, expected);
    DefinitionEvaluation evaluation = evaluate_definition(body, QStringLiteral("f"));
    QVERIFY2(evaluation.ok(), qPrintable(evaluation.failure.message));
    CallOutcome outcome = evaluation.function.call(arguments);
    // On failure the message shows the exception kind and text, which says more than a plain
    // false.
    QVERIFY2(outcome.ok, qPrintable(outcome.failure.kind + ": " + outcome.failure.message));
    QCOMPARE(outcome.value, expected);
    QVERIFY(!QByteArray::fromStdString(outcome.value.dump()).isEmpty()); // valid UTF-8 inside
}

// Kind and message are Python's own exception class and text, compared exactly.
void TestPythonRuntime::call_failures_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<ParamValue>("arguments");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing argument") << "def f(a):\n    return a\n"
                                      << ParamValue::object() << "TypeError"
                                      << "f() missing 1 required positional argument: 'a'";
    QTest::newRow("surplus argument") << "def f():\n    return 1\n"
                                      << ParamValue::parse(R"({"x": 1})") << "TypeError"
                                      << "f() got an unexpected keyword argument 'x'";
    QTest::newRow("wrong type in body") << "def f(a):\n    return a + 1\n"
                                        << ParamValue::parse(R"({"a": "s"})") << "TypeError"
                                        << "can only concatenate str (not \"int\") to str";
    QTest::newRow("division by zero") << "def f():\n    return 1 / 0\n"
                                      << ParamValue::object() << "ZeroDivisionError"
                                      << "division by zero";
    // sys.exit inside the function becomes a failed call with kind SystemExit and message 2, and
    // the test process goes on.
    QTest::newRow("sys.exit inside the function") << "import sys\ndef f():\n    sys.exit(2)\n"
                                                  << ParamValue::object() << "SystemExit"
                                                  << "2";
}

void TestPythonRuntime::call_failures() {
    QFETCH(QString, body);
    QFETCH(ParamValue, arguments);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    LocalCallOutcome outcome = local_call(body, QStringLiteral("f"), arguments);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.message, message);
    // is_type_error must be true for the TypeError rows and false for every other row.
    QCOMPARE(outcome.is_type_error(), kind == QLatin1String("TypeError"));
    // The trace keeps Python's traceback text alongside kind and message.
    QVERIFY(outcome.trace.contains(QLatin1String("Traceback")));
}

void TestPythonRuntime::printed_text_reaches_the_callback() {
    // Drops lines left over from earlier tests.
    take_printed();
    DefinitionEvaluation evaluation =
        evaluate_definition(QStringLiteral("print('loading', 1)\n"
                                           "def f(x):\n"
                                           "    print('执行结果：', x)\n"
                                           "    print('a\\nb', end='')\n"
                                           "    print('partial', end='')\n"
                                           "    return x\n"),
                            QStringLiteral("f"));
    QVERIFY(evaluation.ok());
    // The module-level print runs during evaluation, before any call, and arrives as one line with
    // its arguments joined by a space.
    QCOMPARE(take_printed(), QStringList{QStringLiteral("loading 1")});
    QVERIFY(evaluation.function.call(ParamValue::parse(R"({"x": [1, "a"]})")).ok);
    // print of a list uses its repr; 'a\nb' with end='' splits at the newline, and the
    // unterminated 'b' joins the next print into 'bpartial', which is delivered once the call
    // returns.
    const QStringList expected{QStringLiteral("执行结果： [1, 'a']"), QStringLiteral("a"),
                               QStringLiteral("bpartial")};
    QCOMPARE(take_printed(), expected);
    // Printing from a failing call still arrives, before the failure is reported.
    LocalCallOutcome failed = local_call(
        QStringLiteral("def g():\n    print('before', end='')\n    raise ValueError('x')\n"),
        QStringLiteral("g"), ParamValue::object());
    QVERIFY(!failed.ok);
    QCOMPARE(take_printed(), QStringList{QStringLiteral("before")});
}

// Eight calls of one evaluated function run at once on the global thread pool; each sleeps briefly
// so they overlap, and each must return n * n for its own n.
void TestPythonRuntime::calls_from_worker_threads() {
    DefinitionEvaluation evaluation = evaluate_definition(
        QStringLiteral("import time\ndef f(n):\n    time.sleep(0.01)\n    return n * n\n"),
        QStringLiteral("f"));
    QVERIFY(evaluation.ok());
    QList<QFuture<CallOutcome>> futures;
    for (int n = 0; n < 8; ++n)
        futures << QtConcurrent::run([&evaluation, n] {
            // evaluation is captured by reference; this holds because every future's result is
            // collected before the test returns.
            return evaluation.function.call(ParamValue{{"n", n}});
        });
    for (int n = 0; n < 8; ++n) {
        const CallOutcome outcome = futures[n].result();
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.value, ParamValue(n * n));
    }
}

// local_call keeps the evaluated module of a source between calls: the module-level list calls
// grows, so the first call returns 1 and the second 2.
void TestPythonRuntime::local_call_reuses_the_evaluation() {
    const QString source = QStringLiteral("calls = []\n"
                                          "def f():\n"
                                          "    calls.append(1)\n"
                                          "    return len(calls)\n");
    const ParamValue none = ParamValue::object();
    QCOMPARE(local_call(source, QStringLiteral("f"), none).value, ParamValue(1));
    QCOMPARE(local_call(source, QStringLiteral("f"), none).value, ParamValue(2));
    // A name the source does not define fails with NameError.
    LocalCallOutcome missing = local_call(source, QStringLiteral("nope"), none);
    QVERIFY(!missing.ok);
    QCOMPARE(missing.kind, QStringLiteral("NameError"));
}

QTEST_GUILESS_MAIN(TestPythonRuntime)
#include "test_python_runtime.moc"
