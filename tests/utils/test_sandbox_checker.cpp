// The code safety checker over real Python syntax trees.

#include "python/python_runtime.h"
#include "test_support.h"
#include "utils/sandbox_checker.h"

using namespace orvane;

namespace {

// Message templates that must equal the checker's output exactly; %1 takes the module or function
// name.
const QString FORBIDDEN_IMPORT = QStringLiteral("禁止导入危险模块: %1");
const QString RISKY = QStringLiteral("导入的模块 '%1' 可能包含危险操作，请谨慎使用");
const QString NOT_ALLOWED = QStringLiteral("导入的模块 '%1' 未在允许列表中，可能需要管理员审核");
const QString FORBIDDEN_CALL = QStringLiteral("禁止调用危险函数: %1()");
const QString DIRECT_CALL = QStringLiteral("禁止直接调用 %1()");
const QString OPEN_WARNING = QStringLiteral("代码中使用了 open() 函数，可能涉及文件系统操作");
const QString NO_FUNCTION = QStringLiteral("代码中未找到函数定义");

} // namespace

// Tests for SandboxChecker, which parses code with the embedded Python interpreter and reports
// errors, warnings and recorded imports.
class TestSandboxChecker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void findings_data();
    void findings();
    void parse_failures_data();
    void parse_failures();
    void extra_allowed_modules();
    void one_instance_checks_several_sources();
    void name_sets();
};

// The checker parses through the interpreter, so it is started once for all tests, and a failure
// reports start_error.
void TestSandboxChecker::initTestCase() {
    QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
}

void TestSandboxChecker::findings_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("imports");
    // An import inside the function body is still found, and an allowed module like json adds no
    // warning.
    QTest::newRow("json inside the body")
        << "def f(s):\n    import json\n    return json.loads(s)\n"
        << QStringList{} << QStringList{} << QStringList{"json"};
    // requests gets the risky-module warning and then the not-allowed warning.
    QTest::newRow("requests: both warnings in order")
        << "import requests\ndef f():\n    pass\n"
        << QStringList{} << QStringList{RISKY.arg("requests"), NOT_ALLOWED.arg("requests")}
        << QStringList{"requests"};
    // A forbidden module from a plain import is reported as an error and left out of imports.
    QTest::newRow("os inside the body")
        << "def f():\n    import os\n"
        << QStringList{FORBIDDEN_IMPORT.arg("os")} << QStringList{} << QStringList{};
    // Dotted imports are judged by their top segment: xml and numpy are recorded, os.path is
    // refused as os, and numpy is not on the allowed list.
    QTest::newRow("dotted import checks the top module")
        << "import xml.etree.ElementTree\nimport os.path, numpy.linalg\ndef f():\n    pass\n"
        << QStringList{FORBIDDEN_IMPORT.arg("os")} << QStringList{NOT_ALLOWED.arg("numpy")}
        << QStringList{"xml", "numpy"};
    // A from-import of a forbidden module still records the dotted name os.path, alongside the
    // error.
    QTest::newRow("from os import path")
        << "from os import path\ndef f():\n    pass\n"
        << QStringList{FORBIDDEN_IMPORT.arg("os")} << QStringList{} << QStringList{"os.path"};
    // A from-import records the top module and then module.name for each imported name, including
    // *.
    QTest::newRow("from-imports record module and names")
        << "from collections.abc import Mapping, Sequence\nfrom math import *\ndef f():\n    pass\n"
        << QStringList{} << QStringList{}
        << QStringList{"collections", "collections.abc.Mapping", "collections.abc.Sequence", "math",
                       "math.*"};
    // Leading dots are stripped, so "from . import sibling" records nothing and "..pkg.mod" is
    // judged as pkg.
    QTest::newRow("relative imports")
        << "from . import sibling\nfrom ..pkg.mod import thing\ndef f():\n    pass\n"
        << QStringList{} << QStringList{NOT_ALLOWED.arg("pkg")}
        << QStringList{"pkg", "pkg.mod.thing"};
    // Repeated imports repeat both the warnings and the recorded name.
    QTest::newRow("duplicates kept")
        << "import requests\ndef f():\n    import requests\n"
        << QStringList{}
        << QStringList{RISKY.arg("requests"), NOT_ALLOWED.arg("requests"), RISKY.arg("requests"),
                       NOT_ALLOWED.arg("requests")}
        << QStringList{"requests", "requests"};
    // A call used as a whole statement gets the direct-call error first, then the forbidden-call
    // error; an assigned call gets only the latter.
    QTest::newRow("bare eval statement: both errors, direct first")
        << "def f():\n    eval('1')\n"
        << QStringList{DIRECT_CALL.arg("eval"), FORBIDDEN_CALL.arg("eval")} << QStringList{}
        << QStringList{};
    QTest::newRow("eval assigned: only the call error")
        << "def f():\n    x = eval('1')\n"
        << QStringList{FORBIDDEN_CALL.arg("eval")} << QStringList{} << QStringList{};
    // open is both a forbidden call and the cause of a separate file-system warning.
    QTest::newRow("open: error and warning")
        << "def f(p):\n    return open(p).read()\n"
        << QStringList{FORBIDDEN_CALL.arg("open")} << QStringList{OPEN_WARNING} << QStringList{};
    // Only calls by a bare name are checked, so shell.system and x.eval pass.
    QTest::newRow("attribute calls are not examined")
        << "def f():\n    shell.system('ls')\n    x.eval()\n"
        << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("user function named input is refused")
        << "def input():\n    return 1\n"
        << QStringList{} << QStringList{} << QStringList{};
    // Calls are judged by name, even when the name refers to a local definition.
    QTest::newRow("calling a user function named input")
        << "def f():\n    def input():\n        return 1\n    return input()\n"
        << QStringList{FORBIDDEN_CALL.arg("input")} << QStringList{} << QStringList{};
    QTest::newRow("nested function is fine")
        << "def f():\n    def g():\n        return 1\n    return g()\n"
        << QStringList{} << QStringList{} << QStringList{};
    // The function-count error comes first, and the walk still goes on to report os.
    QTest::newRow("two functions, walk still happens")
        << "def a():\n    pass\ndef b():\n    import os\n"
        << QStringList{QStringLiteral("代码中包含 2 个函数，只允许定义一个函数"),
                       FORBIDDEN_IMPORT.arg("os")}
        << QStringList{} << QStringList{};
    QTest::newRow("no function") << "x = 1\n"
                                 << QStringList{NO_FUNCTION} << QStringList{} << QStringList{};
    QTest::newRow("empty source") << "" << QStringList{NO_FUNCTION} << QStringList{}
                                  << QStringList{};
    // async def and methods inside a class are not counted as functions.
    QTest::newRow("async and methods do not count")
        << "async def a():\n    pass\nclass C:\n    def m(self):\n        pass\n"
        << QStringList{NO_FUNCTION} << QStringList{} << QStringList{};
    // Parameters (annotations, then keyword-only defaults, then positional defaults) and body
    // come before decorators and the return annotation; a call's callee before its positional
    // and then keyword arguments.
    QTest::newRow("visiting order")
        << "@exec('d')\n"
           "def f(a: input() = eval('x'), *, k: quit() = exit()) -> help():\n"
           "    compile(open('p'), mode=license())\n"
        << QStringList{FORBIDDEN_CALL.arg("input"),   FORBIDDEN_CALL.arg("quit"),
                       FORBIDDEN_CALL.arg("exit"),    FORBIDDEN_CALL.arg("eval"),
                       FORBIDDEN_CALL.arg("compile"), FORBIDDEN_CALL.arg("open"),
                       FORBIDDEN_CALL.arg("license"), FORBIDDEN_CALL.arg("exec"),
                       FORBIDDEN_CALL.arg("help")}
        << QStringList{OPEN_WARNING} << QStringList{};
}

// Each row uses a fresh checker. Both is_safe and the bool conversion depend on errors alone, not
// on warnings.
void TestSandboxChecker::findings() {
    QFETCH(QString, code);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, imports);
    SandboxChecker checker;
    const SecurityCheckResult result = checker.check_code(code);
    QCOMPARE(result.errors, errors);
    QCOMPARE(result.warnings, warnings);
    QCOMPARE(result.imports, imports);
    QCOMPARE(result.is_safe, errors.isEmpty());
    QCOMPARE(bool(result), errors.isEmpty());
}

void TestSandboxChecker::parse_failures_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("prefix");
    // Syntax and indentation errors use the 语法错误 prefix and mention the line.
    QTest::newRow("syntax error") << "def f(:\n    import os\n" << QStringLiteral("语法错误: ");
    QTest::newRow("indentation error") << "def f():\nreturn 1\n" << QStringLiteral("语法错误: ");
    // The \0 puts a real NUL into the source, which fails with the 解析错误 prefix.
    QTest::newRow("NUL character")
        << QStringLiteral("def f():\n    return '\0'\n") << QStringLiteral("解析错误: ");
    // A lone high surrogate cannot be encoded for the parser.
    QTest::newRow("lone surrogate")
        << QStringLiteral("def f():\n    return '") + QChar(0xD800) + QStringLiteral("'\n")
        << QStringLiteral("解析错误: ");
    // Two thousand nested brackets go beyond the parser's limit. The prefix is empty, so only the
    // shape of the error is checked.
    QTest::newRow("nesting beyond the parser")
        << QStringLiteral("def f():\n    return ") + QString(2000, QLatin1Char('[')) +
               QString(2000, QLatin1Char(']')) + QStringLiteral("\n")
        << QString();
}

void TestSandboxChecker::parse_failures() {
    QFETCH(QString, code);
    QFETCH(QString, prefix);
    SandboxChecker checker;
    const SecurityCheckResult result = checker.check_code(code);
    QVERIFY(!result.is_safe);
    QCOMPARE(result.errors.size(), 1);
    QVERIFY2(result.errors[0].startsWith(prefix), qPrintable(result.errors[0]));
    // Some detail must follow the prefix, not just the prefix itself.
    QVERIFY(result.errors[0].size() > prefix.size() + 3);
    if (prefix == QStringLiteral("语法错误: "))
        QVERIFY2(result.errors[0].contains(QLatin1String("line ")), qPrintable(result.errors[0]));
    QVERIFY(result.warnings.isEmpty());
    QVERIFY(result.imports.isEmpty());
}

// Extra allowed modules remove requests' not-allowed warning but keep its risky warning, and os
// stays forbidden even when listed.
void TestSandboxChecker::extra_allowed_modules() {
    const QString code = QStringLiteral("import requests\nimport os\ndef f():\n    pass\n");
    const SecurityCheckResult result = SandboxChecker({"requests", "os"}).check_code(code);
    QCOMPARE(result.errors, QStringList{FORBIDDEN_IMPORT.arg("os")});
    QCOMPARE(result.warnings, QStringList{RISKY.arg("requests")});
    QCOMPARE(result.imports, QStringList{"requests"});
    // The extras belong to that instance only.
    QCOMPARE(SandboxChecker().check_code(code).warnings.size(), 2);
}

// Results from one call to check_code do not carry over into the next.
void TestSandboxChecker::one_instance_checks_several_sources() {
    SandboxChecker checker;
    // This source fails on the forbidden os import and on having no function.
    QVERIFY(!checker.check_code(QStringLiteral("import os\nimport numpy\n")).is_safe);
    const SecurityCheckResult second =
        checker.check_code(QStringLiteral("import json\ndef f():\n    pass\n"));
    QVERIFY(second.is_safe);
    QVERIFY(second.warnings.isEmpty());
    QCOMPARE(second.imports, QStringList{"json"});
}

// Fixes the size of each name set and checks that the three module sets are pairwise disjoint.
void TestSandboxChecker::name_sets() {
    QCOMPARE(SandboxChecker::FORBIDDEN_MODULES.size(), 25);
    QCOMPARE(SandboxChecker::WARNING_MODULES.size(), 9);
    QCOMPARE(SandboxChecker::FORBIDDEN_BUILTINS.size(), 13);
    QCOMPARE(SandboxChecker::ALLOWED_MODULES.size(), 35);
    QVERIFY(!SandboxChecker::FORBIDDEN_MODULES.intersects(SandboxChecker::WARNING_MODULES));
    QVERIFY(!SandboxChecker::FORBIDDEN_MODULES.intersects(SandboxChecker::ALLOWED_MODULES));
    QVERIFY(!SandboxChecker::WARNING_MODULES.intersects(SandboxChecker::ALLOWED_MODULES));
}

QTEST_GUILESS_MAIN(TestSandboxChecker)
#include "test_sandbox_checker.moc"
