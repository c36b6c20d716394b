// custom_nodes.json: loading stored nodes through the reader and the safety check (their code is
// never run), saving every custom node, and keeping and naming the records a load skipped.

#include "config/file_io.h"
#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "test_support.h"
#include "utils/printing.h"
#include "values/json_reader.h"

#include <QFile>
#include <QRegularExpression>

using namespace orvane;

namespace {

// Tests loading, saving and record-keeping of the custom node store against the real node library,
// with the interpreter started and inside a temporary working directory. CollectingSink is
// installed as the print sink, and verify_printed matches its lines against expected messages.
// init resets the library, deletes the store and loads with no file, so records kept by an earlier
// test are dropped. write_store and read_store go through get_storage_path(), the same path the
// code under test uses. The source constants supply valid, unsafe, two-function, syntax-error and
// top-level-failing nodes for the records.
class CollectingSink : public PrintSink {
public:
    QStringList lines;
    // Each write is split into lines with empty ones dropped, so a message ending in a newline
    // gives one entry; the second argument is ignored.
    void write(const QString& text, const QString&) override {
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line;
    }
};

// Builds a record with the three keys a load reads; tests erase keys from it or add extra ones.
Json record(const char* name, const char* category, const char* source) {
    Json r = Json::object();
    r["name"] = name;
    r["category"] = category;
    r["source_code"] = source;
    return r;
}

// The tests check this source's default 21, its docstring, its int annotation and its text after
// loading and saving.
const char* GOOD = "def double(x: int = 21) -> int:\n    \"\"\"Twice x.\"\"\"\n    return x * 2\n";
const char* OTHER = "def triple(x):\n    return x * 3\n";
// Its import of os fails the sandbox check, and the recorded reason is expected to mention os.
const char* UNSAFE = "import os\n\ndef run(cmd):\n    return os.system(cmd)\n";
// Two functions in one source, where a node needs exactly one.
const char* TWO = "def a():\n    pass\n\ndef b():\n    pass\n";
const char* SYNTAX = "def broken(:\n    pass\n";
const char* RAISING = "raise ValueError('boom')\n\ndef f():\n    pass\n";
const char* NOT_CALLABLE = "def f():\n    pass\n\nf = 3\n";

// Serialises with a two-space indent to give file content for write_store.
QByteArray text_of(const Json& value) {
    return QByteArray::fromStdString(write_json(value, 2));
}

} // namespace

class TestCustomNodeStorage : public QObject {
    Q_OBJECT
    CollectingSink sink;

    // A failed write fails the current test and shows the error text.
    void write_store(const QByteArray& bytes) {
        QString error;
        QVERIFY2(write_file_atomically(get_storage_path(), bytes, &error), qPrintable(error));
    }
    // Reads at most 1 << 20 bytes; a missing file or invalid JSON gives a null Json, which
    // compares unequal to any expected array.
    Json read_store() {
        QString error;
        const auto bytes = read_file_limited(get_storage_path(), 1 << 20, &error);
        if (!bytes)
            return Json();
        return read_json(std::string_view(bytes->constData(), bytes->size())).value_or(Json());
    }
    // Each expected line is printed; one ending in "*" only has to start the printed line.
    void verify_printed(const QStringList& expected) {
        for (const QString& line : expected) {
            bool found = false;
            for (const QString& printed : sink.lines)
                found = found ||
                        (line.endsWith(QLatin1Char('*')) ? printed.startsWith(line.chopped(1)) &&
                                                               printed.size() > line.size() - 1
                                                         : printed == line);
            QVERIFY2(found, qPrintable(line + QStringLiteral("\nprinted:\n") +
                                       sink.lines.join(QLatin1Char('\n'))));
        }
    }
    // Marks the function custom, as stored nodes are; returns null when the source does not build.
    static NodeFunctionPtr custom_function(const char* source) {
        NodeFunctionBuild build = make_node_function(QString::fromUtf8(source));
        if (!build.ok())
            return nullptr;
        build.function->is_custom = true;
        return build.function;
    }

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        // Reading node sources needs a started interpreter; without one they fail with the
        // not-started text.
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
        set_print_sink(&sink);
    }
    void cleanupTestCase() { set_print_sink(nullptr); }

    void init() {
        reset_node_library();
        QFile::remove(get_storage_path());
        load_custom_nodes(); // no file: forgets the records kept by an earlier test
        // Cleared last, so messages from the reset load are never matched by a test.
        sink.lines.clear();
    }

    // printed lists lines that must each appear somewhere in the output; loaded lists the custom
    // node names found in the custom categories afterwards.
    void loading_data() {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("loaded"); // custom nodes in the catalogue afterwards

        auto array = [](std::initializer_list<Json> records) {
            Json a = Json::array();
            for (const Json& r : records)
                a.push_back(r);
            return text_of(a);
        };
        // A missing file is not an error: the load returns true.
        QTest::newRow("no file") << QByteArray() << true
                                 << QStringList{"未找到自定义节点存储文件，跳过加载"}
                                 << QStringList{};
        QTest::newRow("empty array")
            << QByteArray("[]") << true << QStringList{"成功加载 0 个自定义节点"} << QStringList{};
        QTest::newRow("new category")
            << array({record("加倍", "我的工具", GOOD)}) << true
            << QStringList{"已加载自定义节点: 加倍 (我的工具)", "成功加载 1 个自定义节点"}
            << QStringList{"加倍"};
        // This name belongs to a built-in node, so the record is skipped but stays in the file.
        QTest::newRow("built-in name")
            << array({record("整数", "我的工具", OTHER)}) << true
            << QStringList{"节点 '整数' 已存在，跳过加载", "  该记录仍保留在存储文件中",
                           "成功加载 0 个自定义节点，1 个未能加载（记录保留在存储文件中）"}
            << QStringList{};
        // With a repeated name the first record wins and the later one is skipped.
        QTest::newRow("same name twice")
            << array({record("加倍", "我的工具", GOOD), record("加倍", "我的工具", OTHER)}) << true
            << QStringList{"已加载自定义节点: 加倍 (我的工具)", "节点 '加倍' 已存在，跳过加载",
                           "成功加载 1 个自定义节点，1 个未能加载（记录保留在存储文件中）"}
            << QStringList{"加倍"};
        QTest::newRow("two functions")
            << array({record("两个", "我的工具", TWO)}) << true
            << QStringList{"节点 '两个' 源代码无效: 必须定义且仅定义一个函数"} << QStringList{};
        // The syntax error text varies, so only the prefix is matched.
        QTest::newRow("syntax error") << array({record("坏", "我的工具", SYNTAX)}) << true
                                      << QStringList{"加载节点 '坏' 失败: *"} << QStringList{};
        // The unsafe record is skipped while the good record after it still loads.
        QTest::newRow("unsafe import")
            << array({record("危险", "我的工具", UNSAFE), record("加倍", "我的工具", GOOD)}) << true
            << QStringList{"节点 '危险' 未通过安全检查:", "  - *",
                           "成功加载 1 个自定义节点，1 个未能加载（记录保留在存储文件中）"}
            << QStringList{"加倍"};
        // Reading never runs the code: a top level that raises, or a name bound again to a
        // value, is only seen when a graph runs the node.
        QTest::newRow("code that would fail is not run")
            << array({record("加倍", "我的工具", GOOD), record("抛出", "我的工具", RAISING),
                      record("值", "我的工具", NOT_CALLABLE)})
            << true
            << QStringList{"已加载自定义节点: 抛出 (我的工具)", "已加载自定义节点: 值 (我的工具)",
                           "成功加载 3 个自定义节点"}
            << QStringList{"加倍", "抛出", "值"};
        Json no_source = record("缺", "我的工具", GOOD);
        no_source.erase("source_code");
        Json no_name = record("x", "我的工具", GOOD);
        no_name.erase("name");
        // Each missing key is named in its message, and a record that is not an object, here the
        // number 3, is reported as well; a record without a usable name is reported under a
        // placeholder name.
        QTest::newRow("missing keys")
            << array({no_source, no_name, Json(3)}) << true
            << QStringList{"加载节点 '缺' 失败: 'source_code'", "加载节点 '未知' 失败: 'name'",
                           "加载节点 '未知' 失败: 记录不是对象",
                           "成功加载 0 个自定义节点，3 个未能加载（记录保留在存储文件中）"}
            << QStringList{};
        // Invalid JSON or a top-level object instead of an array makes the whole load return
        // false.
        QTest::newRow("not json") << QByteArray("[{") << false
                                  << QStringList{"加载自定义节点失败: *"} << QStringList{};
        QTest::newRow("not a list") << QByteArray("{\"name\": \"x\"}") << false
                                    << QStringList{"加载自定义节点失败: *"} << QStringList{};
    }

    void loading() {
        QFETCH(QByteArray, file);
        QFETCH(bool, result);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, loaded);
        // A null QByteArray writes no store, leaving the file deleted by init absent.
        if (!file.isNull())
            write_store(file);
        QCOMPARE(load_custom_nodes(), result);
        verify_printed(printed);

        QStringList custom;
        // Gathers names from every custom category, in the order the categories and their keys
        // come back.
        for (const QString& category : node_catalogue().CUSTOM_CATEGORIES)
            custom << get_nodes_in_category(category).keys();
        QCOMPARE(custom, loaded);
        QVERIFY(!is_custom_node(QStringLiteral("整数")));
        if (!loaded.isEmpty()) {
            // A new category is added after the existing ones, so it is the last category.
            QCOMPARE(get_all_categories().last(), QStringLiteral("我的工具"));
            const NodeFunctionPtr function = get_node_function(loaded.first());
            QVERIFY(function->is_custom);
            // In every row that loads nodes the first name is the GOOD node, so its source and
            // default 21 are checked; in the repeated-name row this shows the first record won.
            QCOMPARE(function->source, QString::fromUtf8(GOOD)); // the first of equal names
            QCOMPARE(function->parameters.value(0).default_value, Json(21));
        }
    }

    void saving_writes_the_custom_categories() {
        add_node_to_library(QStringLiteral("加倍"), custom_function(GOOD),
                            QStringLiteral("我的工具"));
        add_node_to_library(QStringLiteral("三倍"), custom_function(OTHER), QStringLiteral("别的"));
        // A custom node filed under a built-in category is stored too, after the custom
        // categories.
        add_node_to_library(QStringLiteral("常量三倍"), custom_function(OTHER),
                            QStringLiteral("常量"));
        // Three nodes are saved: the custom categories' nodes first, then the one filed under a
        // built-in category, last.
        const CustomNodeSave outcome = save_custom_nodes();
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.count, 3);
        QCOMPARE(outcome.path, get_storage_path());
        verify_printed({QStringLiteral("已保存 3 个自定义节点到: ") + get_storage_path()});

        const Json records = read_store();
        QCOMPARE(records.size(), size_t(3));
        QCOMPARE(records[2]["name"], Json("常量三倍"));
        QCOMPARE(records[2]["category"], Json("常量"));
        const Json& first = records[0];
        QStringList keys;
        for (auto it = first.begin(); it != first.end(); ++it)
            keys << QString::fromStdString(it.key());
        // Keys appear in this fixed order, and parameters holds only the names.
        QCOMPARE(keys, (QStringList{"name", "category", "source_code", "parameters", "return_type",
                                    "docstring", "created_at", "updated_at"}));
        QCOMPARE(first["name"], Json("加倍"));
        QCOMPARE(first["category"], Json("我的工具"));
        QCOMPARE(first["source_code"], Json(GOOD));
        QCOMPARE(first["parameters"], Json::array({"x"}));
        // return_type is the repr of the annotation, and empty when the function has none.
        QCOMPARE(first["return_type"], Json("<class 'int'>"));
        QCOMPARE(first["docstring"], Json("Twice x."));
        QCOMPARE(records[1]["name"], Json("三倍"));
        QCOMPARE(records[1]["return_type"], Json(""));
        // Timestamps are date and time without a zone; fractional seconds, when present, have six
        // digits and are not all zero.
        const QRegularExpression time(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.(?!000000)\\d{6})?$"));
        for (const char* key : {"created_at", "updated_at"}) {
            const QString text = QString::fromStdString(first[key].get<std::string>());
            QVERIFY2(time.match(text).hasMatch(), qPrintable(text));
        }

        // What was saved loads back.
        reset_node_library();
        // Loading the saved file back restores the custom categories in their saved order.
        QVERIFY(load_custom_nodes());
        QCOMPARE(get_node_function(QStringLiteral("三倍"))->category, QStringLiteral("别的"));
        QCOMPARE(node_catalogue().CUSTOM_CATEGORIES, (QStringList{"我的工具", "别的"}));
        const NodeFunctionPtr in_builtin = get_node_function(QStringLiteral("常量三倍"));
        QVERIFY(in_builtin && in_builtin->is_custom);
        QCOMPARE(get_node_category(QStringLiteral("常量三倍")), QStringLiteral("常量"));
        QVERIFY(is_custom_node(QStringLiteral("常量三倍")));
        QVERIFY(!is_custom_node(QStringLiteral("整数")));
        // Deleting it from the built-in category takes it out of the file.
        QVERIFY(remove_node_from_library(QStringLiteral("常量三倍")));
        QVERIFY(save_custom_nodes());
        // Two records remain once the node in the built-in category is gone.
        QCOMPARE(read_store().size(), size_t(2));
    }

    // With no custom nodes the save still writes a file, holding an empty array.
    void saving_without_custom_nodes_writes_an_empty_array() {
        QVERIFY(save_custom_nodes());
        QCOMPARE(read_store(), Json::array());
    }

    // Something that is not a file in the file's place: the save fails and says so.
    void failed_save_is_reported() {
        const QString path = get_storage_path();
        // A directory inside the storage path makes that path a directory, so writing the file
        // there fails.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/occupied")));
        add_node_to_library(QStringLiteral("加倍"), custom_function(GOOD),
                            QStringLiteral("我的工具"));
        const CustomNodeSave saved = save_custom_nodes();
        // Removed before the checks, so a failing QVERIFY does not leave the directory behind for
        // later tests.
        QDir(path).removeRecursively();
        QVERIFY(!saved.ok);
        QVERIFY(!saved.error.isEmpty());
        verify_printed({QStringLiteral("保存自定义节点失败: ") + saved.error});
    }

    // A file that cannot be understood is copied aside before the next save replaces it.
    void unreadable_file_is_backed_up_before_saving() {
        write_store("[{\"name\": ");
        // The truncated JSON fails to load, and the save after it must back up that file before
        // replacing it.
        QVERIFY(!load_custom_nodes());
        add_node_to_library(QStringLiteral("加倍"), custom_function(GOOD),
                            QStringLiteral("我的工具"));
        QVERIFY(save_custom_nodes());
        const QString backup = get_storage_path() + QStringLiteral(".bak");
        verify_printed({QStringLiteral("无法读取的自定义节点存储文件已备份到: ") + backup});
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The backup holds the original bytes, while the store now holds the one saved node.
        QCOMPARE(file.readAll(), QByteArray("[{\"name\": "));
        QCOMPARE(read_store().size(), size_t(1));
        file.remove();
    }

    // Skipped records follow the catalogue's nodes unchanged, unless a node created since
    // replaces one of them.
    void skipped_records_are_kept_data() {
        QTest::addColumn<bool>("auto_load");
        QTest::addColumn<QString>("created"); // a node made before the save; empty: none
        QTest::addColumn<QStringList>("saved_names");
        QTest::newRow("loaded") << true << QString()
                                << QStringList{"加倍", "危险", "整数", "两个", "加倍"};
        // A node created under the unsafe record's name takes that record's place, with its own
        // source.
        QTest::newRow("unsafe one replaced") << true << QStringLiteral("危险")
                                             << QStringList{"加倍", "危险", "整数", "两个", "加倍"};
        // keep_stored_custom_nodes stands in for a load: nothing is registered, and the save still
        // writes all five records.
        QTest::newRow("loading off")
            << false << QString() << QStringList{"加倍", "危险", "整数", "两个", "加倍"};
    }

    void skipped_records_are_kept() {
        QFETCH(bool, auto_load);
        QFETCH(QString, created);
        QFETCH(QStringList, saved_names);
        Json stored =
            Json::array({record("加倍", "我的工具", GOOD), record("危险", "我的工具", UNSAFE),
                         record("整数", "我的工具", OTHER), record("两个", "我的工具", TWO),
                         record("加倍", "我的工具", OTHER)});
        // An unknown key on a skipped record must survive the save untouched.
        stored[1]["extra"] = "kept as written";
        write_store(text_of(stored));
        if (auto_load)
            QVERIFY(load_custom_nodes());
        else
            keep_stored_custom_nodes();
        if (!created.isEmpty())
            add_node_to_library(created, custom_function(OTHER), QStringLiteral("我的工具"));
        QVERIFY(save_custom_nodes());

        const Json saved = read_store();
        QStringList names;
        for (const Json& r : saved)
            names << QString::fromStdString(r["name"].get<std::string>());
        QCOMPARE(names, saved_names);
        QCOMPARE(saved.size(), size_t(5));
        // The unsafe record comes back unchanged, or as the node that replaced it.
        if (created.isEmpty())
            QCOMPARE(saved[1], stored[1]);
        else
            QCOMPARE(saved[1]["source_code"], Json(OTHER));
        // The last record, skipped as a repeated name, is written back exactly as stored.
        QCOMPARE(saved[saved.size() - 1], stored[4]);
    }

    // Every record a load did not register is named with its reason for the window's console.
    void skipped_records_are_named() {
        write_store(text_of(
            Json::array({record("加倍", "我的工具", GOOD), record("危险", "我的工具", UNSAFE),
                         record("坏", "我的工具", SYNTAX)})));
        QVERIFY(load_custom_nodes());
        // Two of the three records fail, the unsafe one and the syntax error; the GOOD one loads.
        QCOMPARE(stored_node_problems().size(), size_t(2));
        QCOMPARE(stored_node_problems()[0].name, QStringLiteral("危险"));
        // The reason names the rejected import.
        QVERIFY(stored_node_problems()[0].reason.contains(QStringLiteral("os")));
        const QStringList lines = stored_node_problem_lines();
        QCOMPARE(lines.size(), 2);
        // Each line carries the node's name and its reason, one line per skipped record, in store
        // order.
        QVERIFY2(lines[0].startsWith(QStringLiteral("自定义节点 '危险' 未能加载: 未通过安全检查")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QStringLiteral("自定义节点 '坏' 未能加载: ")),
                 qPrintable(lines[1]));
        // The summary gives the loaded and skipped counts, 1 and 2 here.
        QCOMPARE(custom_node_load_summary(),
                 QStringLiteral("成功加载 1 个自定义节点，2 个未能加载（记录保留在存储文件中）"));
    }
};

QTEST_GUILESS_MAIN(TestCustomNodeStorage)
#include "test_custom_node_storage.moc"
