/*
 * Builds the catalogue records of the built-in nodes from one static table of signatures. Each row
 * holds the category, display name, function name, parameters and return information as UTF-8
 * literals. builtin_node_functions turns every row into a fresh NodeFunction, converts the
 * literals to QString, and attaches the display source and docstring it looks up by display name.
 * The last three rows use the container display names from the header, and their parameter names
 * match the container port names.
 */
#include "core/nodes/builtin_nodes.h"

namespace orvane {

namespace {

// One row of the table. The const char* fields point at string literals and become QString only
// when the records are built.
struct BuiltinSignature {
    const char* category;
    const char* name;
    const char* func_name;
    std::vector<NodeParameter> parameters;
    bool has_return;
    const char* return_annotation;
};

// A parameter with no default: has_default is false, so default_param_values skips it.
NodeParameter param(const char* name, const char* annotation) {
    return NodeParameter{QString::fromUtf8(name), false, nullptr, QString::fromUtf8(annotation)};
}

// A parameter with a default, holding whatever ParamValue the literal converts to. has_default is
// true even when the literal is nullptr, so a null default still counts as a default and still
// appears in a new node's values.
NodeParameter param(const char* name, const char* annotation, ParamValue default_value) {
    return NodeParameter{QString::fromUtf8(name), true, std::move(default_value),
                         QString::fromUtf8(annotation)};
}

// The function-local static builds the table once, on the first call, and keeps it for the life of
// the program, so the returned reference stays valid.
const std::vector<BuiltinSignature>& signatures() {
    static const std::vector<BuiltinSignature> table = {
        {"输出", "打印节点", "node_print", {param("data", "")}, false, ""},
        {"常量", "布尔", "const_bool", {param("value", "", true)}, true, "bool"},
        {"常量", "整数", "const_int", {param("value", "", 0)}, true, "int"},
        {"常量", "浮点数", "const_float", {param("value", "", 0.0)}, true, "float"},
        {"常量", "字符串", "const_string", {param("value", "", "")}, true, "str"},
        {"常量", "列表", "const_list", {param("value", "", nullptr)}, true, "list"},
        {"常量", "字典", "const_dict", {param("value", "", nullptr)}, true, "dict"},
        {"提取", "数据提取", "extract_data", {param("data", "dict"), param("path", "str", "")},
         true, "any"},
        {"提取", "正则提取", "regex_extract",
         {param("input_text", "str", ""), param("pattern", "str", "")}, true, "str"},
        {"选择器", "文件选择器", "file_picker",
         {param("file_filter", "str", "全部文件 (*)"), param("selected_file_path", "str", "")},
         true, "str"},
        {"选择器", "文件夹选择器", "folder_picker", {param("folder_path", "str", "")}, true, "str"},
        {"Debug", "数据类型检测", "type_test", {param("data", "")}, true, "None"},
        {"内置功能", "区间循环", "range_loop",
         {param("最小值", "int", 0), param("最大值", "int", 10), param("步长", "int", 1)}, true,
         "list"},
        {"内置功能", "List 循环", "list_loop", {param("列表数据", "list", nullptr)}, true, "list"},
        {"内置功能", "多线程处理", "多线程处理",
         {param("输入列表", "list", nullptr), param("线程数量", "int", 4),
          param("返回顺序", "str", "按输入顺序")},
         true, "list"},
    };
    return table;
}

} // namespace

// Every call allocates new NodeFunction objects in table order, so two callers never share or
// alter each other's records.
std::vector<NodeFunctionPtr> builtin_node_functions() {
    std::vector<NodeFunctionPtr> functions;
    for (const BuiltinSignature& signature : signatures()) {
        auto function = std::make_shared<NodeFunction>();
        function->name = QString::fromUtf8(signature.name);
        function->category = QString::fromUtf8(signature.category);
        function->func_name = QString::fromUtf8(signature.func_name);
        // The parameters are copied element by element through the iterator range, which keeps
        // signature order.
        function->parameters = QList<NodeParameter>(signature.parameters.begin(),
                                                    signature.parameters.end());
        function->has_return = signature.has_return;
        function->return_annotation = QString::fromUtf8(signature.return_annotation);
        // Both lookups key on the display name, not func_name; names without an entry give empty
        // text.
        function->source = builtin_display_source(function->name);
        function->docstring = builtin_docstring(function->name);
        function->is_custom = false;
        functions.push_back(std::move(function));
    }
    return functions;
}

} // namespace orvane
