// Every Python operation answers with an error text, and never crashes, in a process whose
// interpreter was not started.

#include "core/nodes/node_local_call.h"
#include "core/nodes/node_source_reader.h"
#include "python/python_function.h"
#include "python/python_runtime.h"
#include "python/python_source_tools.h"
#include "test_support.h"
#include "utils/sandbox_checker.h"

using namespace orvane;

// Checks that, in a process whose interpreter was never started, each Python entry point reports a
// failure instead of crashing: reading and building a node function, listing imports, the sandbox
// check, definition-time evaluation, the evaluated function's call, the local call and repr.
// Several of these failures carry python::not_started_text() as their message or its prefix, so
// the test compares against that function and not a literal.
class TestPythonNotStarted : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_report_instead_of_crashing();
};

void TestPythonNotStarted::operations_report_instead_of_crashing() {
    const QString source = QStringLiteral("def f(a=1):\n    return a\n");
    // These come first because every later expectation holds only while nothing in this process
    // has started the interpreter.
    QVERIFY(!python::is_started());
    QVERIFY(python::interpreter_version().isEmpty());

    const NodeSourceReading reading = read_node_function(source);
    QVERIFY(!reading.ok());
    QVERIFY(reading.error.startsWith(python::not_started_text()));

    const NodeFunctionBuild build = make_node_function(source);
    QVERIFY(!build.ok());
    QVERIFY(!build.function);
    QVERIFY(
        python::imported_modules(QStringLiteral("import json\ndef f():\n    pass\n")).isEmpty());

    const SecurityCheckResult check = SandboxChecker().check_code(source);
    QVERIFY(!check.is_safe);
    // The checker's single error is a fixed prefix followed by the not-started text, so the check
    // fails with exactly one error.
    QCOMPARE(check.errors, QStringList{QStringLiteral("解析错误: ") + python::not_started_text()});

    const python::DefinitionEvaluation evaluation =
        python::evaluate_definition(source, QStringLiteral("f"));
    QCOMPARE(evaluation.status, python::EvaluationStatus::Unavailable);
    QVERIFY(!evaluation.function.is_valid());
    // An invalid function still answers a call, with ok false.
    QVERIFY(!evaluation.function.call(ParamValue::object()).ok);

    const LocalCallOutcome call = local_call(source, QStringLiteral("f"), ParamValue::object());
    QVERIFY(!call.ok);
    QCOMPARE(call.message, python::not_started_text());

    // With no interpreter to ask, repr is only required to give a placeholder that starts with an
    // angle bracket.
    QVERIFY(python::python_repr(ParamValue(1)).startsWith(QLatin1Char('<')));
}

QTEST_GUILESS_MAIN(TestPythonNotStarted)
#include "test_python_not_started.moc"
