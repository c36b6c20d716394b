#include "core/nodes/builtin_nodes.h"

// The run sources of the built-in nodes: the definitions written into generated scripts. Script
// builders put several of them into one script and rename the functions, so every run source is
// self-contained (imports inside the body) and never refers to its own name.
namespace orvane {

namespace {

// The display source with its documentation replaced by a short one-line docstring.
QString with_docstring(const QString& display_source, const QString& docstring) {
    const QString quotes = QStringLiteral("\"\"\"");
    const qsizetype open = display_source.indexOf(quotes);
    const qsizetype close = display_source.indexOf(quotes, open + 3);
    QString source = display_source;
    source.replace(open + 3, close - open - 3, docstring);
    return source;
}

// Unlike its display source, the run source of the print node hands its input on, so a graph can
// print a value and keep using it.
const char* NODE_PRINT_RUN_SOURCE = R"PY(def node_print(data):
    """打印输出节点"""
    print(f"执行结果：{data}")
    return data
)PY";

const char* TYPE_TEST_RUN_SOURCE = R"PY(def type_test(data) -> None:
    """数据类型检测节点"""
    result = "输入数据类型为：" + str(type(data))
    print(result)
    return result
)PY";

} // namespace

const QHash<QString, QString>& BUILTIN_NODE_SOURCE() {
    static const QHash<QString, QString> sources = [] {
        QHash<QString, QString> table;
        table.insert(QStringLiteral("打印节点"), QString::fromUtf8(NODE_PRINT_RUN_SOURCE));
        for (const char* name : {"布尔", "整数", "浮点数", "字符串", "列表", "字典"}) {
            const QString display_name = QString::fromUtf8(name);
            table.insert(display_name, builtin_display_source(display_name));
        }
        const std::pair<const char*, const char*> short_docstrings[] = {
            {"数据提取", "数据提取节点"},
            {"正则提取", "正则提取节点"},
            {"文件选择器", "文件选择器节点 - 返回已选择的文件路径"},
            {"文件夹选择器", "文件夹选择器节点 - 返回已选择的文件夹路径"},
        };
        for (const auto& [name, docstring] : short_docstrings) {
            const QString display_name = QString::fromUtf8(name);
            table.insert(display_name, with_docstring(builtin_display_source(display_name),
                                                      QString::fromUtf8(docstring)));
        }
        table.insert(QStringLiteral("数据类型检测"), QString::fromUtf8(TYPE_TEST_RUN_SOURCE));
        return table;
    }();
    return sources;
}

} // namespace orvane
