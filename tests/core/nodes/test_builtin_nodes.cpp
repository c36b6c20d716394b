/*
 * Checks the built-in node catalogue against its Python sources by running them in one python3
 * child. initTestCase sends every built-in function's display source to HARNESS as a single JSON
 * payload, together with its run source when BUILTIN_NODE_SOURCE has one and the argument text of
 * every behaviour case. It keeps the signatures and per-case outcomes that HARNESS prints. The
 * later slots only read those stored results: one compares parsed signatures and docstrings with
 * each catalogue entry, one compares each case's repr, printed text or exception name with the
 * table, and one checks which nodes have run sources. Cases are tied to results only by their
 * index in BEHAVIOUR_CASES.
 */
#include "core/nodes/builtin_nodes.h"
#include "test_support.h"

#include <QProcess>
#include <QTemporaryFile>

using namespace orvane;
using Json = orvane::Json;

namespace {

// Runs in one python3 child. Reads the sources and the cases as JSON on standard input, evaluates
// every source in a fresh namespace (so a source that leans on another's imports fails), and
// writes the signatures read with ast, the cleaned docstrings and each call's repr, printed text
// or exception class as JSON on standard output.
const char* HARNESS = R"PY(
import ast, contextlib, inspect, io, json, sys, warnings

payload = json.loads(sys.stdin.buffer.read().decode("utf-8"))

def annotation_text(node):
    if node is None:
        return None
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return node.value
    return ast.unparse(node).strip()

def describe(source):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # an invalid escape in a docstring is an error here
        tree = ast.parse(source)
    if len(tree.body) != 1 or not isinstance(tree.body[0], ast.FunctionDef):
        return {"error": "not exactly one top-level def"}
    func = tree.body[0]
    args = func.args
    if args.vararg or args.kwarg or args.kwonlyargs:
        return {"error": "unexpected star or keyword-only parameters"}
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    parameters = []
    for arg, default in zip(positional, defaults):
        described = {"name": arg.arg, "annotation": annotation_text(arg.annotation) or ""}
        if default is not None:
            value = ast.literal_eval(default)
            described["default"] = value
            described["default_is_float"] = isinstance(value, float)
        parameters.append(described)
    return {"func_name": func.name, "parameters": parameters,
            "return_annotation": annotation_text(func.returns)}

def load(source, func_name):
    namespace = {}
    exec(compile(source, "<node>", "exec"), namespace)
    return namespace[func_name]

def call(source, func_name, args_text):
    outcome = {}
    printed = io.StringIO()
    try:
        function = load(source, func_name)
        args = eval(args_text, {})
        with contextlib.redirect_stdout(printed):
            outcome["repr"] = repr(function(*args))
    except Exception as error:
        outcome["error"] = type(error).__name__
    outcome["printed"] = printed.getvalue()
    return outcome

functions = {}
signatures = {}
for entry in payload["functions"]:
    functions[entry["name"]] = entry
    described = {}
    for kind in ("display", "run"):
        source = entry[kind]
        if source is None:
            continue
        try:
            described[kind] = describe(source)
            doc = load(source, entry["func_name"]).__doc__
            described[kind + "_doc"] = inspect.cleandoc(doc) if doc else ""
        except Exception as error:
            described[kind] = {"error": repr(error)}
    signatures[entry["name"]] = described

results = []
for case in payload["cases"]:
    entry = functions[case["node"]]
    result = {}
    for kind in ("display", "run"):
        if entry[kind] is not None:
            result[kind] = call(entry[kind], entry["func_name"], case["args"])
    results.append(result)

sys.stdout.write(json.dumps({"signatures": signatures, "cases": results}))
)PY";

// One call of a built-in node. `args` is the Python expression of the argument tuple; `expected`
// is the repr of the result, empty when the call must raise `error`.
struct BehaviourCase {
    // Name of the data row in the test output.
    const char* tag;
    // Catalogue name of the node; HARNESS looks it up among the payload's functions, so a name
    // missing from the catalogue makes python3 exit with an error and initTestCase fail.
    const char* node;
    // Python text evaluated with empty globals and unpacked as positional arguments, so it must be
    // a tuple: "(None,)" passes one None, while "()" passes nothing and lets the parameter
    // defaults apply.
    const char* args;
    // Matched against repr, so text results keep their quotes: a call returning the text 1.5
    // expects "'1.5'", not "1.5".
    const char* expected;
    // Everything the call wrote to standard output; it is compared in error cases too.
    const char* printed = "";
    // Exception class name; when it is non-empty it replaces the repr check, and expected is not
    // read.
    const char* error = "";
    bool display = false; // check the display source instead of the run source
};

// A macro rather than a constant so that adjacent string literals can splice it into an args text:
// "(" EXTRACT_DATA ", 'input.img_url')" becomes a two-element tuple of a dict literal and a path.
#define EXTRACT_DATA R"({"input": {"img_url": ["http://a/1.png", "http://a/2.png"]}})"

// Both the payload and behaviour() index this array, so a row's results are found by its position.
// Trailing fields take their defaults; for example, the five-field "int infinite text" row leaves
// expected and printed empty and expects OverflowError.
const BehaviourCase BEHAVIOUR_CASES[] = {
    {"int padded", "整数", R"((" 42 ",))", "42"},
    {"int decimal text", "整数", R"(("3.9",))", "3"},
    {"int negative decimal text", "整数", R"(("-3.9",))", "-3"},
    {"int exponent text", "整数", R"(("1e3",))", "1000"},
    {"int garbage text", "整数", R"(("abc",))", "0"},
    {"int true", "整数", "(True,)", "1"},
    {"int none", "整数", "(None,)", "0"},
    {"int infinite text", "整数", R"(("inf",))", "", "", "OverflowError"},
    {"int nan text", "整数", R"(("nan",))", "0"},
    {"int negative float", "整数", "(-2.7,)", "-2"},
    {"int big integer", "整数", "(12345678901234567890,)", "12345678901234567890"},
    {"int list", "整数", "([1],)", "0"},
    {"int default", "整数", "()", "0"},

    {"bool OFF", "布尔", R"(("OFF",))", "False"},
    {"bool padded yes", "布尔", R"((" yes ",))", "True"},
    {"bool none text", "布尔", R"(("None",))", "False"},
    {"bool other text", "布尔", R"(("abc",))", "True"},
    {"bool empty text", "布尔", R"(("",))", "False"},
    {"bool empty list", "布尔", "([],)", "False"},
    {"bool zero float", "布尔", "(0.0,)", "False"},
    {"bool empty dict", "布尔", "({},)", "False"},
    {"bool default", "布尔", "()", "True"},

    {"float padded", "浮点数", R"((" 3.5 ",))", "3.5"},
    {"float integer", "浮点数", "(2,)", "2.0"},
    {"float true", "浮点数", "(True,)", "1.0"},
    {"float garbage text", "浮点数", R"(("x",))", "0.0"},
    {"float none", "浮点数", "(None,)", "0.0"},

    {"string none", "字符串", "(None,)", "''"},
    {"string list", "字符串", "([1, 'a'],)", R"("[1, 'a']")"},
    {"string float", "字符串", "(1.5,)", "'1.5'"},

    {"list json text", "列表", R"(("[1, 2]",))", "[1, 2]"},
    {"list comma text", "列表", R"(("a, b ,c",))", "['a', 'b', 'c']"},
    {"list number text", "列表", R"(("5",))", "['5']"},
    {"list plain text", "列表", R"(("x",))", "['x']"},
    {"list json object text", "列表", R"(('{"a": 1}',))", R"(['{"a": 1}'])"},
    {"list none", "列表", "(None,)", "[]"},
    {"list tuple", "列表", "((1, 2),)", "[1, 2]"},
    {"list dict", "列表", "({'a': 1, 'b': 2},)", "[('a', 1), ('b', 2)]"},
    {"list number", "列表", "(7,)", "[7]"},

    {"dict json text", "字典", R"(('{"a": 1, "b": [2]}',))", "{'a': 1, 'b': [2]}"},
    {"dict pairs text", "字典", R"(("a=1, b = 2",))", "{'a': '1', 'b': '2'}"},
    {"dict splits at first equals", "字典", R"(("url=x=y",))", "{'url': 'x=y'}"},
    {"dict garbage text", "字典", R"(("abc",))", "{}"},
    {"dict json list text", "字典", R"(("[1, 2]",))", "{}"},
    {"dict pair list", "字典", "([('a', 1), ('b', 2)],)", "{'a': 1, 'b': 2}"},
    {"dict index list", "字典", "(['x', 'y'],)", "{0: 'x', 1: 'y'}"},
    {"dict mixed list", "字典", "([['a', 1], 'b'],)", "{0: ['a', 1], 1: 'b'}"},
    {"dict empty list", "字典", "([],)", "{}"},
    {"dict none", "字典", "(None,)", "{}"},
    {"dict number", "字典", "(5,)", "{}"},

    {"extract list", "数据提取", "(" EXTRACT_DATA ", 'input.img_url')",
     "['http://a/1.png', 'http://a/2.png']"},
    {"extract index", "数据提取", "(" EXTRACT_DATA ", 'input.img_url[1]')", "'http://a/2.png'"},
    {"extract index out of range", "数据提取", "(" EXTRACT_DATA ", 'input.img_url[5]')", "None"},
    {"extract digit name on list", "数据提取", "(" EXTRACT_DATA ", 'input.img_url.0')", "None"},
    {"extract empty path", "数据提取", "(" EXTRACT_DATA ", '')", "None"},
    {"extract missing key", "数据提取", "(" EXTRACT_DATA ", 'input.nope.deeper')", "None"},
    {"extract digit name on map", "数据提取", R"(('{"a": {"0": "zero"}}', 'a.0'))", "'zero'"},
    {"extract broken json", "数据提取", R"(("{oops", "a"))", "None"},
    {"extract empty data", "数据提取", "({}, 'a')", "None"},
    {"extract list data", "数据提取", "([{'n': 1}], '[0].n')", "1"},
    {"extract through scalar", "数据提取", "({'a': 5}, 'a.b')", "None"},
    {"extract dots only", "数据提取", "({'': {'': 3}}, '.')", "3"},

    {"regex two groups", "正则提取", R"py(("a=1; b=2", "([a-z])=([0-9])"))py", R"('a\nb')"},
    {"regex one group", "正则提取", R"py(("x1 y22", "[a-z]([0-9]+)"))py", R"('1\n22')"},
    {"regex no group", "正则提取", R"(("cat hat", "[ch]at"))", R"('cat\nhat')"},
    {"regex no match", "正则提取", R"(("abc", "[0-9]"))", "''"},
    {"regex invalid pattern", "正则提取", R"(("abc", "("))", "''"},
    {"regex empty pattern", "正则提取", R"(("abc", ""))", "''"},
    {"regex non-text input", "正则提取", R"((123, "1"))", "''"},

    {"file picker", "文件选择器", R"py(("全部文件 (*)", "/tmp/a.txt"))py", "'/tmp/a.txt'"},
    {"folder picker", "文件夹选择器", R"(("/tmp",))", "'/tmp'"},

    {"print returns its input", "打印节点", "({'a': 1},)", "{'a': 1}", "执行结果：{'a': 1}\n"},
    {"print display", "打印节点", R"(("hi",))", "None", "hi\n", "", true},
    {"type test", "数据类型检测", "(5,)", R"("输入数据类型为：<class 'int'>")",
     "输入数据类型为：<class 'int'>\n"},
    {"type test display", "数据类型检测", "(5,)", "None", "<class 'int'>\n", "", true},

    {"range loop display", "区间循环", "(0, 10, 3)", "[0, 3, 6, 9]", "", "", true},
    {"list loop display", "List 循环", "(None,)", "[]", "", "", true},
    {"multithread display", "多线程处理", "([1, 2],)", "[1, 2]", "", "", true},
};

// The short docstrings of the run sources that differ from their display sources.
const std::pair<const char*, const char*> RUN_DOCSTRINGS[] = {
    {"打印节点", "打印输出节点"},
    {"数据类型检测", "数据类型检测节点"},
    {"数据提取", "数据提取节点"},
    {"正则提取", "正则提取节点"},
    {"文件选择器", "文件选择器节点 - 返回已选择的文件路径"},
    {"文件夹选择器", "文件夹选择器节点 - 返回已选择的文件夹路径"},
};

// toStdString yields UTF-8, so names written in Chinese reach the JSON payload intact.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// Builds the catalogue's view of a signature in the exact shape that HARNESS's describe returns,
// so the two can be compared as whole JSON values. "default" and "default_is_float" appear only
// when a default exists, and the return annotation is null when none is declared, matching
// annotation_text(None).
Json expected_signature(const NodeFunction& function) {
    Json parameters = Json::array();
    for (const NodeParameter& parameter : function.parameters) {
        Json described = {{"name", utf8(parameter.name)},
                          {"annotation", utf8(parameter.annotation)}};
        if (parameter.has_default) {
            described["default"] = parameter.default_value;
            // Records separately whether the default is a float, so a source default of 1 and a
            // catalogue default of 1.0 are still told apart.
            described["default_is_float"] = parameter.default_value.is_number_float();
        }
        parameters.push_back(described);
    }
    return {{"func_name", utf8(function.func_name)},
            {"parameters", parameters},
            {"return_annotation",
             function.has_return ? Json(utf8(function.return_annotation)) : Json(nullptr)}};
}

} // namespace

class TestBuiltinNodes : public QObject {
    Q_OBJECT
    Json _signatures;
    // One entry per BEHAVIOUR_CASES row, in the same order, holding a "display" outcome and, when
    // the node has a run source, a "run" outcome.
    Json _cases;

private Q_SLOTS:
    // Runs once before the tests and makes every Python call that the later slots check; if it
    // fails, Qt runs none of them.
    void initTestCase() {
        Json payload = {{"functions", Json::array()}, {"cases", Json::array()}};
        // Nodes with no entry in BUILTIN_NODE_SOURCE send a null run source, which HARNESS skips
        // both when describing and when calling.
        for (const NodeFunctionPtr& function : builtin_node_functions()) {
            const auto run = BUILTIN_NODE_SOURCE().find(function->name);
            payload["functions"].push_back(
                {{"name", utf8(function->name)},
                 {"func_name", utf8(function->func_name)},
                 {"display", utf8(function->source)},
                 {"run", run == BUILTIN_NODE_SOURCE().end() ? Json(nullptr) : Json(utf8(*run))}});
        }
        for (const BehaviourCase& c : BEHAVIOUR_CASES)
            payload["cases"].push_back({{"node", c.node}, {"args", c.args}});

        // The XXXXXX part is replaced by a unique name; the file lives until script leaves scope
        // at the end of this slot, after python3 has finished with it.
        QTemporaryFile script(QDir::tempPath() + QStringLiteral("/orvane_builtin_XXXXXX.py"));
        QVERIFY(script.open());
        script.write(HARNESS);
        // Flushed so python3 reads the whole script from disk and not a partly written one.
        script.flush();

        QProcess python;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes python3's standard streams use UTF-8 whatever the system locale, so its output and
        // error text decode the same way everywhere.
        environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        python.setProcessEnvironment(environment);
        python.start(QStringLiteral("python3"), {script.fileName()});
        QVERIFY2(python.waitForStarted(10000), "python3 did not start");
        // The whole payload goes in one write, and closing the channel gives HARNESS the end of
        // input that its read() waits for.
        python.write(QByteArray::fromStdString(payload.dump()));
        python.closeWriteChannel();
        // A child still running after a minute is killed and reaped before the failure, so it does
        // not outlive the test.
        if (!python.waitForFinished(60000)) {
            python.kill();
            python.waitForFinished();
            QFAIL("python3 timed out");
        }
        // Standard error, such as a Python traceback, becomes the failure message when python3
        // exits abnormally or with a non-zero code.
        const QByteArray errors = python.readAllStandardError();
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
                 errors.constData());
        const Json output = Json::parse(python.readAllStandardOutput().toStdString());
        _signatures = output["signatures"];
        _cases = output["cases"];
    }

    // Every function node must have a run source and nothing else may have one; the range loop,
    // list loop and multithread nodes are left out. Sorting both lists makes the catalogue's order
    // irrelevant.
    void run_sources_cover_the_function_nodes() {
        QStringList names = BUILTIN_NODE_SOURCE().keys();
        names.sort();
        QStringList expected;
        for (const NodeFunctionPtr& function : builtin_node_functions())
            if (function->name != RANGE_LOOP_NAME && function->name != LIST_LOOP_NAME &&
                function->name != MULTITHREAD_NAME)
                expected << function->name;
        expected.sort();
        QCOMPARE(names, expected);
    }

    // One row per built-in function, named after it.
    void sources_match_catalogue_data() {
        QTest::addColumn<QString>("name");
        for (const NodeFunctionPtr& function : builtin_node_functions())
            QTest::newRow(function->name.toUtf8().constData()) << function->name;
    }

    void sources_match_catalogue() {
        QFETCH(QString, name);
        // Finds the catalogue entry with this name; the rows come from the same list, so it is
        // always found.
        NodeFunctionPtr function;
        for (const NodeFunctionPtr& candidate : builtin_node_functions())
            if (candidate->name == name)
                function = candidate;
        const Json described = _signatures[utf8(name)];
        const Json expected = expected_signature(*function);

        // The display source's parsed signature must equal the catalogue's, down to annotations
        // and defaults.
        QCOMPARE(described["display"], expected);
        QVERIFY(!function->docstring.isEmpty());
        // Three texts must agree: the catalogue's stored docstring, builtin_docstring, and the
        // display source's own __doc__ after inspect.cleandoc.
        QCOMPARE(function->docstring, builtin_docstring(name));
        QCOMPARE(QString::fromStdString(described["display_doc"].get<std::string>()),
                 builtin_docstring(name));
        // The documentation goes beyond its two fixed first lines.
        QVERIFY(builtin_docstring(name).count(QLatin1Char('\n')) > 2);

        // Without a run source, HARNESS writes no "run" key, and that absence is checked before
        // returning.
        if (!BUILTIN_NODE_SOURCE().contains(name)) {
            QVERIFY(!described.contains("run"));
            return;
        }
        // The run source must declare the same signature as the display source.
        QCOMPARE(described["run"], expected);
        // Run sources share the full docstring unless RUN_DOCSTRINGS gives them a short one of
        // their own.
        QString run_doc = builtin_docstring(name);
        for (const auto& [node, docstring] : RUN_DOCSTRINGS)
            if (name == QString::fromUtf8(node))
                run_doc = QString::fromUtf8(docstring);
        QCOMPARE(QString::fromStdString(described["run_doc"].get<std::string>()), run_doc);
    }

    void behaviour_data() {
        QTest::addColumn<int>("index");
        // Rows carry only the index into BEHAVIOUR_CASES, which is also the index into _cases.
        for (int i = 0; i < int(std::size(BEHAVIOUR_CASES)); ++i)
            QTest::newRow(BEHAVIOUR_CASES[i].tag) << i;
    }

    void behaviour() {
        QFETCH(int, index);
        const BehaviourCase& c = BEHAVIOUR_CASES[index];
        // at() throws instead of reading past the end if HARNESS returned fewer results.
        const Json& result = _cases.at(index);
        const Json& outcome = c.display ? result["display"] : result["run"];
        // A non-empty error selects the error form; both forms also check the printed text, so a
        // call that prints unexpectedly fails.
        const Json expected = *c.error ? Json{{"error", c.error}, {"printed", c.printed}}
                                       : Json{{"repr", c.expected}, {"printed", c.printed}};
        QCOMPARE(outcome, expected);
        // Apart from the print and type nodes, a local call of the display source computes
        // exactly what the run source does.
        const QString node = QString::fromUtf8(c.node);
        // The comparison covers the whole outcome, with repr, printed text and error alike;
        // display rows are skipped because their own check already targets the display source.
        if (!c.display && node != QStringLiteral("打印节点") &&
            node != QStringLiteral("数据类型检测"))
            QCOMPARE(result["display"], result["run"]);
    }
};

// Gives main a core application only, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestBuiltinNodes)
#include "test_builtin_nodes.moc"
