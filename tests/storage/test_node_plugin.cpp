// Node plugin files: the written layout, reading back, refusing what is not a plugin, the
// dependency detection and pip name check, and importing nodes through the safety check.

#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/node_plugin.h"
#include "storage/plugin_dependencies.h"
#include "test_support.h"

#include <QFile>
#include <QRegularExpression>

using namespace orvane;

namespace {

// The path is joined at compile time, so ORVANE_TEST_DATA_DIR must expand to a string literal;
// fixtures are looked up under its plugins folder.
QString data_file(const char* name) {
    return QStringLiteral(ORVANE_TEST_DATA_DIR "/plugins/") + QString::fromUtf8(name);
}

// A file that cannot be opened gives an empty array instead of an error. The caller must check for
// emptiness so that a missing fixture cannot equal a missing output.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Date, 'T' and time, with an optional fraction of exactly six digits. The lookahead refuses a
// fraction of all zeros, so whole seconds must be written with no fraction: "...:05" and
// "...:05.123456" match, "...:05.000000" does not.
const char* const TIMESTAMP_PATTERN =
    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.(?!000000)\\d{6})?$";

} // namespace

// The temporary folder lives as long as the test object, so every test writes its plugin files
// into the same place.
class TestNodePlugin : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private Q_SLOTS:
    // The working folder moves into a temporary one, so anything an imported node might create
    // lands there. The interpreter starts once for all tests, and a failure stops the run with the
    // runtime's own error text.
    void initTestCase() {
        testing::enter_temporary_working_dir();
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
    }
    // Qt Test calls init before each test function and before each data row. Each row therefore
    // starts from a library without earlier custom nodes, and imported names cannot collide across
    // rows.
    void init() { reset_node_library(); }

    // A fixed timestamp makes the written file deterministic, so it can be compared byte for byte
    // with the fixture. The live plugin_timestamp() is checked only against the pattern.
    void written_layout() {
        const QString source = QStringLiteral(
            "def double(x: int = 21) -> int:\n    \"\"\"返回 \"两倍\"。\"\"\"\n    return x * 2");
        // import_plugin_node reports success with an empty string; any text is the error message.
        QCOMPARE(import_plugin_node(QStringLiteral("双倍"), QStringLiteral("工具"), source),
                 QString());
        const Json plugin = build_node_plugin({{QStringLiteral("工具"), {QStringLiteral("双倍")}}},
                                              1, QStringLiteral("2026-01-02T03:04:05"));
        const QString path = _dir.filePath(QStringLiteral("layout.json"));
        QString error;
        QVERIFY2(write_node_plugin(path, plugin, &error), qPrintable(error));
        const QByteArray expected = file_bytes(data_file("one_node_layout.json"));
        // The comparison is done as text so that a mismatch prints readable lines rather than raw
        // bytes.
        QCOMPARE(QString::fromUtf8(file_bytes(path)), QString::fromUtf8(expected));
        // If the fixture could not be read, both sides would be empty and the comparison above
        // would pass by accident.
        QVERIFY(!expected.isEmpty());
        QVERIFY(QRegularExpression(QString::fromLatin1(TIMESTAMP_PATTERN))
                    .match(plugin_timestamp())
                    .hasMatch());
    }

    // The rows cover non-ASCII identifiers and text, nested quote and backslash escaping, and
    // imports inside the function body. Only the third-party names numpy and scipy are expected as
    // dependencies; json is standard library and drops out.
    void round_trip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("dependencies");
        QTest::newRow("non-ASCII names and text") << "中文 节点 ✓"
                                                  << "分类 一"
                                                  << "def 问候(名字: str = '世界') -> str:\n    "
                                                     "\"\"\"问候。\n\n    多行说明\n    \"\"\"\n"
                                                     "    return f'你好, {名字}！'\n"
                                                  << QStringList{};
        QTest::newRow("quotes and backslashes")
            << "say \"hi\" 'there'"
            << "引号's"
            << "def quote(text):\n    return \"a\\\"b\" + '\\n' + text + r'\\d\\\\'\n"
            << QStringList{};
        QTest::newRow("imports inside the function")
            << "数组"
            << "科学"
            << "import json\n\ndef arr(n: int):\n    import numpy as np\n"
               "    from scipy.linalg import norm\n    return json.dumps(np.arange(n).tolist())\n"
            << QStringList{"numpy", "scipy"};
    }
    // Each row makes a full cycle: import, build, write, read back, then rebuild the node from the
    // stored entry alone. This shows that the stored name and source are enough to recreate the
    // node exactly.
    void round_trip() {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, source);
        QFETCH(QStringList, dependencies);
        // The unsafe-module rule only cares about the forbidden list; numpy merely warns.
        QCOMPARE(import_plugin_node(name, category, source), QString());
        const Json plugin = build_node_plugin({{category, {name}}}, 1, plugin_timestamp());
        // The file name has no extension, and reading and writing work without one.
        const QString path = _dir.filePath(QStringLiteral("round_trip"));
        QString error;
        QVERIFY2(write_node_plugin(path, plugin, &error), qPrintable(error));

        const NodePluginReading reading = read_node_plugin(path);
        QVERIFY2(reading.ok(), qPrintable(reading.error));
        QCOMPARE(reading.plugin, plugin);
        QCOMPARE(plugin_dependencies(reading.plugin), dependencies);
        // The stored layout is categories → category name → "nodes" list; the single node built
        // above is its first element.
        const Json& entry = reading.plugin["categories"][category.toStdString()]["nodes"][0];

        // The library is cleared again so that re-importing cannot fail on a name that is already
        // taken.
        reset_node_library();
        QCOMPARE(import_plugin_node(plugin_node_name(entry), category, plugin_node_source(entry)),
                 QString());
        const NodeFunctionPtr imported = get_node_function(name);
        QVERIFY(imported);
        QVERIFY(imported->is_custom);
        // The source must come back identical, including escaped quotes, backslashes and the
        // trailing newline.
        QCOMPARE(imported->source, source);
        QCOMPARE(get_node_category(name), category);
        QVERIFY(node_catalogue().CUSTOM_CATEGORIES.contains(category));
    }

    // Failure kinds are stored as int so the data column needs no registered enum type. An empty
    // error means no message is expected, and "*" means any non-empty message, because the text
    // for a missing file comes from the file system.
    void read_failures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << data_file("not_json.json") << int(PluginReadFailure::NotJson)
                                  << "";
        QTest::newRow("another file type")
            << data_file("wrong_type.json") << int(PluginReadFailure::WrongType) << "";
        QTest::newRow("nodes not a list")
            << data_file("bad_structure.json") << int(PluginReadFailure::Unreadable)
            << "分类 '工具' 的 'nodes' 不是列表";
        QTest::newRow("missing file")
            << data_file("nowhere.json") << int(PluginReadFailure::Unreadable) << "*";
    }
    void read_failures() {
        QFETCH(QString, path);
        QFETCH(int, failure);
        QFETCH(QString, error);
        const NodePluginReading reading = read_node_plugin(path);
        QCOMPARE(int(reading.failure), failure);
        if (error == QLatin1String("*"))
            QVERIFY(!reading.error.isEmpty());
        else
            QCOMPARE(reading.error, error);
    }

    // Expected lists are sorted by plain code-point order ("PIL" before "a"). They keep only
    // top-level package names and drop standard-library modules.
    void dependencies_of_source_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("standard library and a dotted third-party from-import")
            << "import json\nimport os.path\nfrom numpy.linalg import inv\n\ndef f():\n    pass\n"
            << QStringList{"numpy"};
        // "a.b" and "PIL.Image" reduce to their first component, and aliases do not change the
        // name that is reported.
        QTest::newRow("dotted import and aliases")
            << "import a.b as ab, yaml as y\nimport PIL.Image\n"
            << QStringList{"PIL", "a", "yaml"};
        // Leading dots are stripped. A bare "from . import" names no package and adds nothing,
        // while ".pkg.mod" gives "pkg".
        QTest::newRow("relative imports")
            << "from . import sibling\nfrom .. import up\nfrom .pkg.mod import x\n"
            << QStringList{"pkg"};
        // Imports nested in functions, if blocks and try blocks count the same as top-level ones.
        QTest::newRow("indented imports count")
            << "def f():\n    if True:\n        import requests\n    try:\n"
               "        from bs4 import BeautifulSoup\n    except ImportError:\n        pass\n"
            << QStringList{"bs4", "requests"};
        QTest::newRow("__future__ is not in the standard set")
            << "from __future__ import annotations\n"
            << QStringList{"__future__"};
        QTest::newRow("no imports") << "def f(x):\n    return x\n" << QStringList{};
        // The numpy import comes before the error, yet nothing is reported: the source is handled
        // as a whole, and unparsable source yields an empty list.
        QTest::newRow("syntax error") << "import numpy\ndef f(:\n" << QStringList{};
    }
    void dependencies_of_source() {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        QCOMPARE(node_dependencies(source), expected);
    }

    // Table entries map a module to its install name with the exact case, as in cv2 →
    // opencv-python and yaml → PyYAML. The last two rows show that names that do not match a table
    // key come back lower-cased.
    void install_names_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("install");
        QTest::newRow("table") << "cv2"
                               << "opencv-python";
        QTest::newRow("table keeps case") << "yaml"
                                          << "PyYAML";
        QTest::newRow("lookup is case-sensitive") << "Flask"
                                                  << "flask";
        QTest::newRow("unknown lower-cased") << "My_Pkg"
                                             << "my_pkg";
    }
    void install_names() {
        QFETCH(QString, module);
        QFETCH(QString, install);
        QCOMPARE(normalize_package_name(module), install);
    }

    // Accepted entries are bare project names with dots, dashes or underscores, optionally
    // followed by version clauses joined by commas. pip-tools, pipx, wheel-filename and
    // setuptools_scm pass, which shows that the refusal of pip, setuptools and wheel matches the
    // whole name in any case, not a prefix.
    void pip_name_check_data() {
        QTest::addColumn<QString>("requirement");
        QTest::addColumn<bool>("accepted");
        for (const char* valid : {"numpy", "opencv-python", "zope.interface", "a_b", "Pillow==10.0",
                                  "numpy>=1,<2", "pkg~=1.4.2", "x!=1.0.post1", "y===1.0+local",
                                  "pip-tools", "pipx", "wheel-filename", "setuptools_scm"})
            QTest::newRow(valid) << valid << true;
        // Refused entries include options, paths, URLs, markers, spaces, embedded newlines,
        // extras, non-ASCII letters, the empty string, a leading dot, archive suffixes in any
        // case, a dangling comma and a slash inside a version.
        for (const char* hostile : {"--index-url=http://evil.example/simple",
                                    "-e",
                                    "-r",
                                    "--pre",
                                    "./local",
                                    "../up",
                                    "/tmp/pkg",
                                    "C:\\pkg",
                                    "http://evil.example/x.whl",
                                    "git+https://evil.example/x",
                                    "numpy; os_name == 'posix'",
                                    "numpy extra",
                                    "numpy\n-e",
                                    "pkg @ file:///tmp/x",
                                    "pkg[extra]",
                                    "évil",
                                    "",
                                    ".hidden",
                                    "evil.tar.gz",
                                    "Evil.WHL",
                                    "numpy==1.0 --pre",
                                    "numpy>=1,",
                                    "name==1/../x",
                                    // pip's own tools, however spelled or pinned
                                    "pip",
                                    "pip==0.1",
                                    "PIP",
                                    "setuptools<1",
                                    "SetupTools",
                                    "SETUPTOOLS",
                                    "wheel",
                                    "Wheel>=0.1"})
            QTest::newRow(qPrintable(QStringLiteral("refuse %1")
                                         .arg(QString::fromUtf8(hostile).replace(
                                             QLatin1Char('\n'), QLatin1String("\\n")))))
                << QString::fromUtf8(hostile) << false;
    }
    // A requirement counts as accepted exactly when dependency_name_error returns an empty
    // message.
    void pip_name_check() {
        QFETCH(QString, requirement);
        QFETCH(bool, accepted);
        QCOMPARE(dependency_name_error(requirement).isEmpty(), accepted);
    }

    // Names are shown as Python's repr shows them between its quotes.
    void escaped_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "numpy" << "numpy";
        QTest::newRow("line break") << "numpy\n运行完成！" << "numpy\\n运行完成！";
        QTest::newRow("tab and return") << "a\tb\r" << "a\\tb\\r";
        QTest::newRow("terminal escape") << "\x1b[31mred" << "\\x1b[31mred";
        QTest::newRow("delete") << "a\x7f" << "a\\x7f";
        QTest::newRow("no-break space") << "a\u00a0b" << "a\\xa0b";
        QTest::newRow("zero width space") << "a\u200bb" << "a\\u200bb";
        QTest::newRow("right-to-left override") << "a\u202eb" << "a\\u202eb";
        // The backslash and the single quote are both escaped, so the shown text cannot close a
        // quoted name early.
        QTest::newRow("backslash and quote") << "a\\b'c" << "a\\\\b\\'c";
        QTest::newRow("Cyrillic letter stays") << "n\u0430mpy" << "n\u0430mpy";
        QTest::newRow("emoji stays") << "a\U0001F600" << "a\U0001F600";
        QTest::newRow("private use") << "a\U000F0000" << "a\\U000f0000";
    }
    void escaped_names() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(escaped_name(name), shown);
    }

    // Rows test refusal before execution, the one-function rule, the interpreter's syntax message,
    // top-level code that is never run, and a name that collides with a built-in node.
    void import_checks_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("error"); // a prefix; empty: imported
        QTest::newRow("safe") << "def f(x):\n    return x\n"
                              << "";
        // The call to os.makedirs would leave a folder behind if it ran. The check at the end of
        // import_checks proves the refusal happened before any execution.
        QTest::newRow("forbidden module, side effect at definition")
            << "import os\nos.makedirs('made_by_plugin')\n\ndef f():\n    return 1\n"
            << "未通过安全检查: ";
        QTest::newRow("forbidden built-in") << "def f(code):\n    return eval(code)\n"
                                            << "未通过安全检查: ";
        QTest::newRow("two functions") << "def a():\n    pass\n\ndef b():\n    pass\n"
                                       << "源代码必须定义且仅定义一个函数";
        QTest::newRow("syntax error") << "def f(:\n    pass\n"
                                      << "invalid syntax";
        // Imported code is read, not run: a top level that would fail, or a name bound again,
        // shows only when a graph runs the node.
        QTest::newRow("top level that would fail is not run")
            << "raise ValueError('boom')\n\ndef f():\n    pass\n"
            << "";
        QTest::newRow("top level that would write is not run")
            << "import pathlib\npathlib.Path('made_by_plugin').mkdir()\n\ndef f():\n    pass\n"
            << "";
        QTest::newRow("name taken by a built-in node") << "def f():\n    pass\n"
                                                       << "节点名 '打印节点'";
    }
    // Only the row whose tag starts with "name taken" uses the built-in node's name, so that the
    // otherwise harmless source collides with it.
    void import_checks() {
        QFETCH(QString, source);
        QFETCH(QString, error);
        const QString name = QString::fromUtf8(QTest::currentDataTag()).startsWith("name taken")
                                 ? QStringLiteral("打印节点")
                                 : QStringLiteral("插件节点");
        const QString result = import_plugin_node(name, QStringLiteral("插件"), source);
        QVERIFY2(error.isEmpty() ? result.isEmpty() : result.startsWith(error), qPrintable(result));
        // The lookup always uses the ordinary plugin name. In the "name taken" row nothing was
        // registered under it, and since init cleared the library before each row, no earlier
        // row's node can satisfy the check.
        QCOMPARE(get_node_function(QStringLiteral("插件节点")) != nullptr, error.isEmpty());
        // No row may leave this folder in the temporary working directory: refused code and unrun
        // top-level code both stay unexecuted.
        QVERIFY(!QFileInfo::exists(QStringLiteral("made_by_plugin")));
    }
};

// The guiless main runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestNodePlugin)
#include "test_node_plugin.moc"
