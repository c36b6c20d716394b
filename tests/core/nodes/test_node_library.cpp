/*
 * Checks the node library's catalogue of built-in and custom nodes: the order of categories and of
 * the names inside them, the fields of each built-in entry, and how adding, replacing and removing
 * nodes change lookups, categories and the custom-category lists. init calls reset_node_library
 * before every test function, so each test starts from the 15 built-in entries whatever the
 * previous test added or removed. The helpers build a minimal custom NodeFunction and turn a
 * category or a parameter list into a string or JSON that one QCOMPARE can check.
 * builtin_entries_data gives one row per built-in node, and builtin_entries checks that row's
 * entry.
 */
#include "core/nodes/builtin_nodes.h"
#include "core/nodes/node_library.h"
#include "test_support.h"

using namespace orvane;
using Json = orvane::Json;

namespace {

// has_return is left false even though the generated source returns 1; these tests only check
// func_name, source, category and whether the node counts as custom.
NodeFunctionPtr custom_function(const QString& func_name) {
    auto function = std::make_shared<NodeFunction>();
    function->func_name = func_name;
    function->source = QStringLiteral("def %1():\n    return 1\n").arg(func_name);
    function->has_return = false;
    function->is_custom = true;
    return function;
}

// The names come back in the order keys() returns them, so comparing against a comma-joined string
// such as "布尔,整数,浮点数,..." checks the catalogue order as well as the contents.
QString node_names(const QString& category) {
    return get_nodes_in_category(category).keys().join(QLatin1Char(','));
}

// A parameter list as JSON: [name, annotation] without a default, [name, annotation, default]
// with one.
Json describe_parameters(const NodeFunction& function) {
    Json parameters = Json::array();
    for (const NodeParameter& parameter : function.parameters) {
        // Without a default this is a two-element array; the default is appended as a third
        // element, so an entry with value=0 reads [["value", "", 0]].
        Json described = {parameter.name.toStdString(), parameter.annotation.toStdString()};
        if (parameter.has_default)
            described.push_back(parameter.default_value);
        parameters.push_back(described);
    }
    return parameters;
}

} // namespace

class TestNodeLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so removals and additions in one test never reach the next.
    void init() { reset_node_library(); }
    // Resets once more after the last test.
    void cleanupTestCase() { reset_node_library(); }

    // An unknown category gives an empty map rather than an error.
    void initial_catalogue_order() {
        QCOMPARE(get_all_categories(),
                 QStringList({"输出", "常量", "提取", "选择器", "Debug", "内置功能"}));
        QCOMPARE(node_names("输出"), QStringLiteral("打印节点"));
        QCOMPARE(node_names("常量"), QStringLiteral("布尔,整数,浮点数,字符串,列表,字典"));
        QCOMPARE(node_names("提取"), QStringLiteral("数据提取,正则提取"));
        QCOMPARE(node_names("选择器"), QStringLiteral("文件选择器,文件夹选择器"));
        QCOMPARE(node_names("Debug"), QStringLiteral("数据类型检测"));
        QCOMPARE(node_names("内置功能"), QStringLiteral("区间循环,List 循环,多线程处理"));
        // 1 + 6 + 2 + 2 + 1 + 3 names across the six categories above gives 15 entries.
        QCOMPARE(node_catalogue().LOCAL_NODE_LIBRARY.size(), 15);
        QVERIFY(node_catalogue().CUSTOM_CATEGORIES.isEmpty());
        QVERIFY(get_nodes_in_category(QStringLiteral("没有这个分类")).isEmpty());
    }

    // parameters uses describe_parameters' JSON form, and first_lines holds the leading docstring
    // lines that the entry must start with.
    void builtin_entries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("func_name");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("return_annotation"); // "-" for none
        QTest::addColumn<QString>("first_lines");

        // The node name is also the row tag, so a failing row is reported under the node's name.
        auto row = [](const char* name, const char* category, const char* func_name,
                      const char* parameters, const char* return_annotation,
                      const char* first_lines) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(category)
                                << QString::fromUtf8(func_name) << QString::fromUtf8(parameters)
                                << QString::fromUtf8(return_annotation)
                                << QString::fromUtf8(first_lines);
        };
        row("打印节点", "输出", "node_print", R"([["data", ""]])", "-",
            "打印输出节点。\n将输入的数据打印到下方的控制台中。");
        row("布尔", "常量", "const_bool", R"([["value", "", true]])", "bool",
            "布尔常量节点。\n将任意输入转换为布尔值。");
        row("整数", "常量", "const_int", R"([["value", "", 0]])", "int",
            "整数常量节点。\n将任意输入转换为整数值。");
        row("浮点数", "常量", "const_float", R"([["value", "", 0.0]])", "float",
            "浮点数常量节点。\n将任意输入转换为浮点数值。");
        row("字符串", "常量", "const_string", R"([["value", "", ""]])", "str",
            "字符串常量节点。\n将任意输入转换为字符串值。");
        row("列表", "常量", "const_list", R"([["value", "", null]])", "list",
            "列表常量节点。\n将任意输入转换为列表值。");
        row("字典", "常量", "const_dict", R"([["value", "", null]])", "dict",
            "字典常量节点。\n将任意输入转换为字典值。");
        row("数据提取", "提取", "extract_data", R"([["data", "dict"], ["path", "str", ""]])", "any",
            "数据提取节点。\n从输入的结构化数据（字典/JSON）中提取指定路径的字段内容。");
        row("正则提取", "提取", "regex_extract",
            R"([["input_text", "str", ""], ["pattern", "str", ""]])", "str",
            "正则提取节点。\n使用正则表达式从输入文本中提取匹配的内容。");
        // The R"py( delimiter is needed because the default "全部文件 (*)" contains the two characters
        // `)"`, which would end a plain R"( literal early.
        row("文件选择器", "选择器", "file_picker",
            R"py([["file_filter", "str", "全部文件 (*)"], ["selected_file_path", "str", ""]])py",
            "str", "文件选择器节点。\n返回在属性面板中选择的文件绝对路径。");
        row("文件夹选择器", "选择器", "folder_picker", R"([["folder_path", "str", ""]])", "str",
            "文件夹选择器节点。\n返回在属性面板中选择的文件夹绝对路径。");
        // "None" differs from "-": a written -> None counts as having a return, with the
        // annotation text "None".
        row("数据类型检测", "Debug", "type_test", R"([["data", ""]])", "None",
            "数据类型检测节点。\n检测并打印输入数据的类型信息。");
        row("区间循环", "内置功能", "range_loop",
            R"([["最小值", "int", 0], ["最大值", "int", 10], ["步长", "int", 1]])", "list",
            "区间循环节点。\n按照指定的整数范围和步长进行循环迭代。");
        row("List 循环", "内置功能", "list_loop", R"([["列表数据", "list", null]])", "list",
            "List 循环节点。\n遍历列表中的每个元素进行循环迭代。");
        // Unlike the other rows, func_name here is the same non-ASCII text as the display name.
        row("多线程处理", "内置功能", "多线程处理",
            R"([["输入列表", "list", null], ["线程数量", "int", 4], ["返回顺序", "str", "按输入顺序"]])",
            "list", "多线程处理节点。\n使用多线程并发处理列表中的每个元素。");
    }

    void builtin_entries() {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, func_name);
        QFETCH(QString, parameters);
        QFETCH(QString, return_annotation);
        QFETCH(QString, first_lines);

        const NodeFunctionPtr function = get_node_function(name);
        QVERIFY(function);
        QCOMPARE(function->name, name);
        QCOMPARE(function->category, category);
        QCOMPARE(get_node_category(name), category);
        QCOMPARE(function->func_name, func_name);
        // Parsing gives a JSON value, so the check does not depend on spacing or number formatting
        // in the row's text.
        const Json expected_parameters = Json::parse(parameters.toStdString());
        QCOMPARE(describe_parameters(*function), expected_parameters);
        // JSON equality does not tell 0 from 0.0: the float default must stay a float.
        for (qsizetype i = 0; i < function->parameters.size(); ++i)
            if (function->parameters[i].has_default)
                QCOMPARE(function->parameters[i].default_value.is_number_float(),
                         expected_parameters[i][2].is_number_float());
        // "-" means the entry has no return, and then return_annotation must be the empty string.
        QCOMPARE(function->has_return, return_annotation != QStringLiteral("-"));
        QCOMPARE(function->return_annotation, function->has_return ? return_annotation : QString());
        // The docstring may equal first_lines or continue past them, but only after a newline, so
        // a docstring whose last given line runs on without a break does not pass.
        QVERIFY2(function->docstring == first_lines ||
                     function->docstring.startsWith(first_lines + QLatin1Char('\n')),
                 qPrintable(function->docstring));
        QVERIFY(!function->is_custom);
        QVERIFY(!is_custom_node(name));
        // The shown source of a built-in is builtin_display_source, and it must define the entry's
        // func_name, e.g. "def node_print(" for 打印节点.
        QCOMPARE(get_node_source_code(name), builtin_display_source(name));
        QVERIFY(get_node_source_code(name).contains(QStringLiteral("def ") + func_name + '('));
    }

    void removing_last_node_removes_category_and_readding_makes_it_custom() {
        // The pointer is taken before removal; holding it keeps the NodeFunction alive after the
        // library drops its entry.
        const NodeFunctionPtr held = get_node_function(QStringLiteral("打印节点"));
        QVERIFY(remove_node_from_library(QStringLiteral("打印节点")));
        QVERIFY(!get_node_function(QStringLiteral("打印节点")));
        // 输出 held only 打印节点, so removing that node empties the category and drops it from the
        // list.
        QVERIFY(!get_all_categories().contains(QStringLiteral("输出")));
        // Lookups for a removed name give empty strings and a null function rather than failing.
        QCOMPARE(get_node_source_code(QStringLiteral("打印节点")), QString());
        QCOMPARE(get_node_category(QStringLiteral("打印节点")), QString());
        // A canvas node holding the function keeps a usable record.
        QCOMPARE(held->func_name, QStringLiteral("node_print"));

        const NodeFunctionPtr mine = custom_function(QStringLiteral("my_print"));
        // With the built-in 输出 gone, this category is created anew: it goes to the end of the list
        // and is recorded in CUSTOM_CATEGORIES.
        add_node_to_library(QStringLiteral("我的打印"), mine, QStringLiteral("输出"));
        QCOMPARE(get_all_categories().last(), QStringLiteral("输出"));
        QCOMPARE(node_catalogue().CUSTOM_CATEGORIES, QStringList{QStringLiteral("输出")});
        QVERIFY(is_custom_node(QStringLiteral("我的打印")));
        // add_node_to_library writes the category into the function object it is given.
        QCOMPARE(mine->category, QStringLiteral("输出"));
        QCOMPARE(get_node_source_code(QStringLiteral("我的打印")), mine->source);

        // Emptying a custom category drops it from both lists.
        QVERIFY(remove_node_from_library(QStringLiteral("我的打印")));
        QVERIFY(!get_all_categories().contains(QStringLiteral("输出")));
        QVERIFY(node_catalogue().CUSTOM_CATEGORIES.isEmpty());
    }

    void name_in_two_categories() {
        const NodeFunctionPtr original = get_node_function(QStringLiteral("整数"));
        const NodeFunctionPtr mine = custom_function(QStringLiteral("my_int"));
        // Adding an existing name under a different category does not touch the built-in entry in
        // 常量; the name now lives in both.
        add_node_to_library(QStringLiteral("整数"), mine, QStringLiteral("我的节点"));

        QVERIFY(get_nodes_in_category(QStringLiteral("常量")).contains(QStringLiteral("整数")));
        QCOMPARE(node_names(QStringLiteral("我的节点")), QStringLiteral("整数"));
        // The lookups split: get_node_function returns the newer custom function,
        // get_node_category reports 常量, the earlier category, and is_custom_node is true.
        QCOMPARE(get_node_function(QStringLiteral("整数")), mine);
        QCOMPARE(get_node_category(QStringLiteral("整数")), QStringLiteral("常量"));
        QVERIFY(is_custom_node(QStringLiteral("整数")));
        QCOMPARE(*get_nodes_in_category(QStringLiteral("常量")).find(QStringLiteral("整数")),
                 original);

        // Removal takes the entry of the earlier category only.
        QVERIFY(remove_node_from_library(QStringLiteral("整数")));
        QVERIFY(!get_nodes_in_category(QStringLiteral("常量")).contains(QStringLiteral("整数")));
        QCOMPARE(node_names(QStringLiteral("我的节点")), QStringLiteral("整数"));
        QCOMPARE(get_node_category(QStringLiteral("整数")), QStringLiteral("我的节点"));
        // The entry still listed under 我的节点 is reached neither by get_node_function nor by a
        // second removal, which returns false; only get_node_category still finds it.
        QVERIFY(!get_node_function(QStringLiteral("整数")));
        QVERIFY(!remove_node_from_library(QStringLiteral("整数")));
    }

    void replacing_keeps_position() {
        const NodeFunctionPtr mine = custom_function(QStringLiteral("my_float"));
        // Adding a name already in the same category replaces the entry where it stands, so the
        // order of 常量 is unchanged.
        add_node_to_library(QStringLiteral("浮点数"), mine, QStringLiteral("常量"));
        QCOMPARE(node_names(QStringLiteral("常量")),
                 QStringLiteral("布尔,整数,浮点数,字符串,列表,字典"));
        QCOMPARE(*get_nodes_in_category(QStringLiteral("常量")).find(QStringLiteral("浮点数")),
                 mine);
        QCOMPARE(get_node_function(QStringLiteral("浮点数")), mine);
        QCOMPARE(mine->category, QStringLiteral("常量"));
        // 常量 already exists, so no custom category is recorded.
        QVERIFY(node_catalogue().CUSTOM_CATEGORIES.isEmpty());
        // A node the user made is a custom node also under a built-in category: it is stored
        // and can be edited and deleted like any other.
        QVERIFY(is_custom_node(QStringLiteral("浮点数")));
        // custom_node_categories covers built-in categories that hold custom nodes, which
        // CUSTOM_CATEGORIES (still empty) does not.
        QCOMPARE(custom_node_categories(), QStringList{QStringLiteral("常量")});
        QCOMPARE(custom_nodes_in(QStringLiteral("常量")).keys(), QStringList{"浮点数"});

        // A new name goes to the end of its category.
        add_node_to_library(QStringLiteral("新常量"), custom_function(QStringLiteral("c")),
                            QStringLiteral("常量"));
        QVERIFY(node_names(QStringLiteral("常量")).endsWith(QStringLiteral(",字典,新常量")));
    }

    void removing_unknown_name_changes_nothing() {
        // Removing a name that is not in the library returns false; the checks below show that the
        // counts of 6 categories and 15 entries stay the same.
        QVERIFY(!remove_node_from_library(QStringLiteral("不存在的节点")));
        QCOMPARE(get_all_categories().size(), 6);
        QCOMPARE(node_catalogue().LOCAL_NODE_LIBRARY.size(), 15);
        QVERIFY(!is_custom_node(QStringLiteral("不存在的节点")));
        QCOMPARE(get_node_category(QStringLiteral("不存在的节点")), QString());
        QVERIFY(!get_node_function(QStringLiteral("不存在的节点")));
    }

    void reset_restores_builtin_catalogue() {
        // Both a removal and a new category are made so the reset below has to undo each kind of
        // change.
        remove_node_from_library(QStringLiteral("打印节点"));
        add_node_to_library(QStringLiteral("x"), custom_function(QStringLiteral("x")),
                            QStringLiteral("新分类"));
        reset_node_library();
        // 输出 is first again, so reset rebuilds the built-in order rather than appending restored
        // entries.
        QCOMPARE(get_all_categories().first(), QStringLiteral("输出"));
        QVERIFY(!get_all_categories().contains(QStringLiteral("新分类")));
        QVERIFY(node_catalogue().CUSTOM_CATEGORIES.isEmpty());
        QCOMPARE(node_catalogue().LOCAL_NODE_LIBRARY.size(), 15);
    }
};

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNodeLibrary)
#include "test_node_library.moc"
