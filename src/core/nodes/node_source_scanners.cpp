/*
 * Finds a function name and imported module names in node source with multiline regular
 * expressions, where ^ matches at every line start, and holds the example text for custom node
 * authors.
 */
#include "core/nodes/node_source_scanners.h"

#include <QRegularExpression>

namespace orvane {

namespace {

// Python's \s is Unicode-aware; so is PCRE's with Unicode properties.
constexpr auto LINE_OPTIONS =
    QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption;

} // namespace

std::optional<QString> extract_func_name(const QString& code) {
    // Compiled once, on first use. "def add(a):" gives add, and "def  f (x)" gives f.
    static const QRegularExpression definition(QStringLiteral(R"(^def\s+([^\s(]+)\s*\()"),
                                               LINE_OPTIONS);
    const QRegularExpressionMatch match = definition.match(code);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 1 is the name; any match has it, since the pattern needs at least one character there.
    return match.captured(1);
}

QStringList extract_imports(const QString& code) {
    static const QRegularExpression import_line(
        QStringLiteral(R"(^(?:import|from)\s+([A-Za-z_][A-Za-z0-9_]*))"), LINE_OPTIONS);
    QStringList names;
    // globalMatch walks every matching line in order; a name seen before is skipped, so "import
    // os" followed by "from os import path" gives only os.
    QRegularExpressionMatchIterator it = import_line.globalMatch(code);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

const QString NODE_CODE_EXAMPLE =
    QStringLiteral("常用形式:\n"
                   "\n"
                   "def my_node(a: int, b: int) -> int:\n"
                   "    \"\"\"\n"
                   "    节点说明文档。\n"
                   "    \"\"\"\n"
                   "    return a + b\n"
                   "    \n"
                   "多函数嵌套节点:\n"
                   "def main_fuction():\n"
                   "    \"\"\"\n"
                   "    主函数\n"
                   "    \"\"\"\n"
                   "    \n"
                   "    def add():\n"
                   "        \"\"\"\n"
                   "        内部嵌套函数\n"
                   "        \"\"\"\n"
                   "        return 1 + 1\n"
                   "\n"
                   "    return add()\n"
                   "\n"
                   "# 规则:\n"
                   "# 1. 必须定义且仅定义一个顶层函数（def）,但支持嵌套函数复用\n"
                   "# 2. 不填写自定义名称:函数名即为节点名\n"
                   "# 3. 参数即为输入端口,带返回类型注解则有输出端口\n"
                   "# 4. 代码必须是合法的 Python 语法\n");

} // namespace orvane
