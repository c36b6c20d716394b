/*
 * Holds the display source of each built-in node as a UTF-8 name and a Python text, and turns that
 * array into a hash on first use. `builtin_display_source` returns a node's text.
 * `builtin_docstring` returns the text between its first pair of triple quotes, trimmed by the
 * rule Python's inspect.cleandoc follows. Both tables are built once by static initialisers and
 * are only read afterwards. The whitespace and tab helpers follow Python's conventions for
 * indentation and tab stops of eight. An unknown name gives a null QString from either lookup.
 */
#include "core/nodes/builtin_nodes.h"

// The display sources of the built-in nodes: what the property panel shows and what a local call
// computes. Each docstring is the node's full documentation; the docstrings hold no backslashes,
// so the text between the quotes is the docstring's value as Python reads it.
namespace orvane {

namespace {

// Both fields are UTF-8 C strings and are converted to QString when the hash is built.
struct DisplaySource {
    const char* name;
    const char* text;
};

// Each text must hold a docstring in triple quotes, since `builtin_docstring` cuts it out by
// searching for them. A name listed twice would keep only its later entry, because QHash::insert
// replaces. The last three entries describe the loop and multithread nodes, and their bodies only
// return the list to iterate over.
const DisplaySource DISPLAY_SOURCES[] = {
    {"打印节点", R"PY(def node_print(data):
    """打印输出节点。
    将输入的数据打印到下方的控制台中。

    参数:
        data: 要打印的数据，可以是任意类型。

    说明:
        数据以 Python 的文本形式打印成一行；本节点没有输出端口。
    """
    print(data)
)PY"},

    {"布尔", R"PY(def const_bool(value=True) -> bool:
    """布尔常量节点。
    将任意输入转换为布尔值。

    参数:
        value: 要转换的值，默认为 True。

    转换规则:
        - 字符串先去掉首尾空白并转为小写，然后：
          "false"、"0"、"no"、"off"、"none" 转换为 False；
          "true"、"1"、"yes"、"on" 转换为 True；
        - 其他值（包括其他字符串）按 Python 的真值规则转换：
          None、False、0、0.0、空字符串、空列表和空字典为 False，其余为 True。

    示例:
        " Yes " -> True
        "OFF" -> False
        "abc" -> True
        [] -> False
    """
    if isinstance(value, str):
        text = value.strip().lower()
        if text in ("false", "0", "no", "off", "none"):
            return False
        if text in ("true", "1", "yes", "on"):
            return True
    return bool(value)
)PY"},

    {"整数", R"PY(def const_int(value=0) -> int:
    """整数常量节点。
    将任意输入转换为整数值。

    参数:
        value: 要转换的值，默认为 0。

    转换规则:
        - 布尔值：True 为 1，False 为 0；
        - 整数原样返回；
        - 浮点数向零取整；
        - 字符串去掉首尾空白后按整数解析，失败时按浮点数解析再向零取整，
          两者都失败时为 0；解析为无穷大的字符串（如 "inf"）使节点出错（OverflowError），
          解析为非数字的字符串（"nan"）为 0；
        - 其他值（如 None、列表、字典）为 0。

    示例:
        " 42 " -> 42
        "3.9" -> 3
        "-3.9" -> -3
        "1e3" -> 1000
        "abc" -> 0
    """
    try:
        if isinstance(value, bool):
            return 1 if value else 0
        if isinstance(value, int):
            return value
        if isinstance(value, float):
            return int(value)
        if isinstance(value, str):
            text = value.strip()
            try:
                return int(text)
            except ValueError:
                return int(float(text))
        return 0
    except ValueError:
        return 0
)PY"},

    {"浮点数", R"PY(def const_float(value=0.0) -> float:
    """浮点数常量节点。
    将任意输入转换为浮点数值。

    参数:
        value: 要转换的值，默认为 0.0。

    转换规则:
        - 布尔值：True 为 1.0，False 为 0.0；
        - 整数和浮点数转换为对应的浮点数；
        - 字符串去掉首尾空白后按浮点数解析，失败时为 0.0；
        - 其他值（如 None、列表、字典）为 0.0。

    示例:
        " 3.14 " -> 3.14
        "1e3" -> 1000.0
        "abc" -> 0.0
    """
    if isinstance(value, bool):
        return 1.0 if value else 0.0
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, str):
        try:
            return float(value.strip())
        except ValueError:
            return 0.0
    return 0.0
)PY"},

    {"字符串", R"PY(def const_string(value="") -> str:
    """字符串常量节点。
    将任意输入转换为字符串值。

    参数:
        value: 要转换的值，默认为空字符串。

    转换规则:
        - None 转换为空字符串；
        - 其他值转换为 Python 的文本形式（与 str() 相同）。

    示例:
        42 -> "42"
        [1, 2] -> "[1, 2]"
    """
    if value is None:
        return ""
    return str(value)
)PY"},

    {"列表", R"PY(def const_list(value=None) -> list:
    """列表常量节点。
    将任意输入转换为列表值。

    参数:
        value: 要转换的值，默认为 None。

    转换规则:
        - None 转换为空列表；
        - 列表原样返回；元组和集合转换为由其元素组成的列表；
        - 字典转换为由 (键, 值) 对组成的列表；
        - 字符串先按 JSON 解析，结果是列表时返回该列表；
          否则字符串中含逗号时按逗号拆分，并去掉每一项的首尾空白；
          否则返回只含该字符串的单元素列表；
        - 其他值返回只含该值的单元素列表。

    示例:
        "[1, 2]" -> [1, 2]
        "a, b ,c" -> ["a", "b", "c"]
        "5" -> ["5"]
    """
    if value is None:
        return []
    if isinstance(value, list):
        return value
    if isinstance(value, (tuple, set, frozenset)):
        return list(value)
    if isinstance(value, dict):
        return list(value.items())
    if isinstance(value, str):
        import json

        try:
            parsed = json.loads(value)
        except Exception:
            parsed = None
        if isinstance(parsed, list):
            return parsed
        if "," in value:
            return [item.strip() for item in value.split(",")]
        return [value]
    return [value]
)PY"},

    {"字典", R"PY(def const_dict(value=None) -> dict:
    """字典常量节点。
    将任意输入转换为字典值。

    参数:
        value: 要转换的值，默认为 None。

    转换规则:
        - None 转换为空字典；字典原样返回；
        - 字符串先按 JSON 解析，结果是字典时返回该字典；
          否则按逗号拆分，每个含 "=" 的片段在第一个 "=" 处分为键和值
          （都去掉首尾空白，都是字符串）；得到至少一对时返回这些键值对，否则为空字典；
        - 列表的元素都是恰好含两个元素的列表或元组时，转换为由这些键值对组成的字典
          （空列表为空字典）；其他列表转换为以元素位置（0, 1, ...）为键的字典；
        - 其他值为空字典。

    示例:
        '{"a": 1}' -> {"a": 1}
        "a=1, b = 2" -> {"a": "1", "b": "2"}
        [["a", 1], ["b", 2]] -> {"a": 1, "b": 2}
        ["x", "y"] -> {0: "x", 1: "y"}
    """
    if value is None:
        return {}
    if isinstance(value, dict):
        return value
    if isinstance(value, str):
        import json

        try:
            parsed = json.loads(value)
        except Exception:
            parsed = None
        if isinstance(parsed, dict):
            return parsed
        pairs = {}
        for piece in value.split(","):
            if "=" in piece:
                key, item = piece.split("=", 1)
                pairs[key.strip()] = item.strip()
        return pairs
    if isinstance(value, list):
        if all(isinstance(item, (list, tuple)) and len(item) == 2 for item in value):
            return {item[0]: item[1] for item in value}
        return {index: item for index, item in enumerate(value)}
    return {}
)PY"},

    {"数据提取", R"PY(def extract_data(data: dict, path: str = "") -> any:
    """数据提取节点。
    从输入的结构化数据（字典/JSON）中提取指定路径的字段内容。

    参数:
        data: 结构化数据：字典、列表，或 JSON 文本（先按 JSON 解析）。
        path: 字段路径，用 "." 分隔字段名，用 "[下标]" 取列表元素，
              例如 "input.img_url[1]"。

    规则:
        - data 为空（None、空字典、空列表、空字符串、0、False）或 path 为空时返回 None；
        - 路径中的字段名总是按字符串键查找，即使全由数字组成；
          只有写在方括号里的数字才是列表下标；
        - 字段不存在、下标越界、在非字典非列表的值上继续取值，或 JSON 解析失败时返回 None。

    示例:
        data = {"input": {"img_url": ["a.png", "b.png"]}}
        "input.img_url" -> ["a.png", "b.png"]
        "input.img_url[1]" -> "b.png"
        "input.img_url[5]" -> None
        "input.img_url.0" -> None
    """
    import json
    import re

    try:
        if not data or not path:
            return None
        if isinstance(data, str):
            try:
                data = json.loads(data)
            except Exception:
                return None
        keys = []
        for name, index in re.findall(r"([^.\[\]]+)|\[([0-9]+)\]", path):
            keys.append(name if name else int(index))
        if not keys:
            keys = path.split(".")
        current = data
        for key in keys:
            if isinstance(current, dict):
                current = current.get(key)
            elif isinstance(current, list):
                if not isinstance(key, int) or not 0 <= key < len(current):
                    return None
                current = current[key]
            else:
                return None
            if current is None:
                return None
        return current
    except Exception:
        return None
)PY"},

    {"正则提取", R"PY(def regex_extract(input_text: str = "", pattern: str = "") -> str:
    """正则提取节点。
    使用正则表达式从输入文本中提取匹配的内容。

    参数:
        input_text: 要搜索的文本。
        pattern: 正则表达式（Python 语法）。

    规则:
        - 文本或正则表达式为空时返回空字符串；
        - 查找所有不重叠的匹配，没有匹配时返回空字符串；
        - 表达式含两个及以上分组时，取每个匹配的第一个分组；
          只有一个分组时取该分组；没有分组时取整个匹配；
          各个匹配结果之间用换行符连接；
        - 正则表达式无效或出现其他错误时返回空字符串。

    示例:
        input_text = "a=1; b=2", pattern = "([a-z])=([0-9])"
        结果为两行："a" 和 "b"
    """
    import re

    try:
        if not input_text or not pattern:
            return ""
        matches = re.findall(pattern, input_text)
        if not matches:
            return ""
        if re.compile(pattern).groups >= 2:
            return "\n".join(match[0] for match in matches)
        return "\n".join(matches)
    except Exception:
        return ""
)PY"},

    {"文件选择器",
     R"PY(def file_picker(file_filter: str = "全部文件 (*)", selected_file_path: str = "") -> str:
    """文件选择器节点。
    返回在属性面板中选择的文件绝对路径。

    参数:
        file_filter: 属性面板的文件对话框使用的文件过滤器，例如 "图片 (*.png *.jpg)"。
        selected_file_path: 在属性面板中选择的文件路径。

    返回:
        selected_file_path 的值。
    """
    return selected_file_path
)PY"},

    {"文件夹选择器", R"PY(def folder_picker(folder_path: str = "") -> str:
    """文件夹选择器节点。
    返回在属性面板中选择的文件夹绝对路径。

    参数:
        folder_path: 在属性面板中选择的文件夹路径。

    返回:
        folder_path 的值。
    """
    return folder_path
)PY"},

    {"数据类型检测", R"PY(def type_test(data) -> None:
    """数据类型检测节点。
    检测并打印输入数据的类型信息。

    参数:
        data: 要检测的数据，可以是任意类型。

    输出:
        打印数据类型的文本形式，例如整数打印 <class 'int'>。
    """
    print(type(data))
)PY"},

    {"区间循环", R"PY(def range_loop(最小值: int = 0, 最大值: int = 10, 步长: int = 1) -> list:
    """区间循环节点。
    按照指定的整数范围和步长进行循环迭代。

    参数:
        最小值: 起始值（包含），默认为 0。
        最大值: 结束值（不包含），默认为 10。
        步长: 每次迭代的增量，默认为 1。

    端口:
        迭代值: 每次迭代的当前整数，连接到循环体内的节点。
        汇总结果: 每次迭代结果组成的列表。
    """
    return list(range(最小值, 最大值, 步长))
)PY"},

    {"List 循环", R"PY(def list_loop(列表数据: list = None) -> list:
    """List 循环节点。
    遍历列表中的每个元素进行循环迭代。

    参数:
        列表数据: 要遍历的列表，None 视为空列表。

    端口:
        迭代值: 每次迭代的当前元素，连接到循环体内的节点。
        汇总结果: 每次迭代结果组成的列表。
    """
    if 列表数据 is None:
        return []
    return list(列表数据)
)PY"},

    {"多线程处理",
     R"PY(def 多线程处理(输入列表: list = None, 线程数量: int = 4, 返回顺序: str = "按输入顺序") -> list:
    """多线程处理节点。
    使用多线程并发处理列表中的每个元素。

    参数:
        输入列表: 要处理的列表，None 视为空列表。
        线程数量: 同时工作的线程数，默认为 4。
        返回顺序: 汇总结果的顺序，"按输入顺序" 或按完成顺序。

    端口:
        迭代值: 每个元素，交给连接的节点处理。
        汇总结果: 各元素处理结果组成的列表。
    """
    if 输入列表 is None:
        return []
    return list(输入列表)
)PY"},
};

// Decides which leading characters `leading_space` counts as indentation.
bool is_python_space(QChar c) {
    // str.isspace also counts the four ASCII information separators.
    return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f);
}

// A line made only of space yields its full length, which lets `clean_docstring` tell blank lines
// from indented text.
qsizetype leading_space(const QString& line) {
    qsizetype count = 0;
    // The size check also stops the loop on an empty line, which returns 0.
    while (count < line.size() && is_python_space(line.at(count)))
        ++count;
    return count;
}

// Expands tabs to the next multiple of eight columns, as Python's str.expandtabs does by default.
// For ab, a tab, then c, the tab at column 2 becomes six spaces and puts c at column 8. A newline
// or carriage return restarts the column count.
QString expand_tabs(const QString& text) {
    QString result;
    qsizetype column = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\t')) {
            // column % 8 is the offset within the current tab stop, so a tab at column 8 still
            // yields a full eight spaces.
            const qsizetype spaces = 8 - column % 8;
            result.append(QString(spaces, QLatin1Char(' ')));
            column += spaces;
        } else {
            result.append(c);
            column = (c == QLatin1Char('\n') || c == QLatin1Char('\r')) ? 0 : column + 1;
        }
    }
    return result;
}

// The docstring trimming rule, as Python's inspect.cleandoc applies it.
QString clean_docstring(const QString& raw) {
    // The first line starts right after the opening quotes, so its indentation says nothing about
    // the block, and the loop below leaves it out of the margin.
    QStringList lines = expand_tabs(raw).split(QLatin1Char('\n'));
    qsizetype margin = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype indent = leading_space(lines[i]);
        // Only lines with text beyond their indentation set the margin. With later lines indented
        // by 4 and 8 and one blank line, the margin is 4.
        if (indent < lines[i].size() && (margin < 0 || indent < margin))
            margin = indent;
    }
    // The first line loses only its own leading space.
    lines[0] = lines[0].mid(leading_space(lines[0]));
    if (margin >= 0)
        for (qsizetype i = 1; i < lines.size(); ++i)
            lines[i] = lines[i].mid(margin);
    // Empty lines are dropped from the end and then from the start, so a docstring made only of
    // blank lines ends up as an empty string.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    // Trailing empty lines are already gone, so the joined text never ends in a newline.
    return lines.join(QLatin1Char('\n'));
}

const QHash<QString, QString>& display_sources() {
    // Built on the first call and reused by every later one. `builtin_docstring` iterates this
    // same table.
    static const QHash<QString, QString> sources = [] {
        QHash<QString, QString> table;
        // Names and texts are decoded from UTF-8 here, so non-ASCII names and Python text arrive
        // as proper QString keys and values.
        for (const DisplaySource& entry : DISPLAY_SOURCES)
            table.insert(QString::fromUtf8(entry.name), QString::fromUtf8(entry.text));
        return table;
    }();
    return sources;
}

} // namespace

// The run-source table in builtin_node_run_sources.cpp also copies several of these texts through
// this lookup.
QString builtin_display_source(const QString& name) {
    // QHash::value gives a null QString for a name that is not in the table.
    return display_sources().value(name);
}

QString builtin_docstring(const QString& name) {
    // Every docstring is cut and cleaned once, the first time any name is asked for.
    static const QHash<QString, QString> docstrings = [] {
        QHash<QString, QString> table;
        const QString quotes = QStringLiteral("\"\"\"");
        for (auto it = display_sources().begin(); it != display_sources().end(); ++it) {
            const qsizetype open = it.value().indexOf(quotes);
            // The closing quotes are searched for from just after the opening ones, so the same
            // three quotes cannot end the docstring.
            const qsizetype close = it.value().indexOf(quotes, open + 3);
            // Example: for the text """abc""", open is 0 and close is 6, so mid(3, 3) yields abc.
            // The quotes themselves are never included.
            table.insert(it.key(), clean_docstring(it.value().mid(open + 3, close - open - 3)));
        }
        return table;
    }();
    return docstrings.value(name);
}

} // namespace orvane
