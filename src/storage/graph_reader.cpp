/*
 * Turns a parsed JSON graph document into a GraphModel and a GraphLoadResult, and formats that
 * result as lines for the user. Reader works in a fixed order: it scans wire ports first so
 * placeholders know their ports, then reads function nodes, loops with their inner nodes, thread
 * nodes, wires and finally groups. Each later step resolves file ids through a map filled by the
 * earlier ones. Structural errors throw std::runtime_error through fail and abort the whole read,
 * while bad loop or thread settings become warnings in the result. The file helpers add
 * size-limited reading and JSON parsing, returning the error text through a pointer.
 */
#include "storage/graph_reader.h"

#include "config/file_io.h"
#include "core/nodes/container_ports.h"
#include "core/nodes/container_values.h"
#include "core/nodes/node_library.h"
#include "core/nodes/shown_name.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QHash>
#include <QSet>
#include <stdexcept>

namespace orvane {

namespace {

using Json = ParamValue;

// Every hard error goes through here, and callers further up catch it as std::exception.
[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// A string gives its characters without quotes; anything else gives its JSON text. For example,
// the number 3 gives "3".
QString text_of(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(write_json(value));
}

// `what` names the record in the message, and python_type_name describes what was found instead.
const Json& require_object(const Json& value, const QString& what) {
    if (!value.is_object())
        fail(QStringLiteral("%1 必须是 JSON 对象，而不是 %2").arg(what, python_type_name(value)));
    return value;
}

// A list under `key`; a missing key is an empty list.
const Json& list_at(const Json& object, const char* key) {
    // Static so that the returned reference outlives the call.
    static const Json empty = Json::array();
    const auto it = object.find(key);
    if (it == object.end())
        return empty;
    if (!it->is_array())
        fail(QStringLiteral("\"%1\" 必须是列表，而不是 %2")
                 .arg(QString::fromLatin1(key), python_type_name(*it)));
    return *it;
}

// A coordinate; a missing one counts as 0.
double coordinate(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end())
        return 0.0;
    // Booleans are refused along with strings and other types. For example, "x": "12" fails, while
    // "x": 12 gives 12 before the offset is added.
    if (!it->is_number() || it->is_boolean())
        fail(QStringLiteral("坐标 \"%1\" 必须是数字，而不是 %2")
                 .arg(QString::fromLatin1(key), text_of(*it)));
    return it->get<double>();
}

QString string_or(const Json& entry, const char* key, const QString& fallback) {
    const auto it = entry.find(key);
    // Null counts as missing; any other non-string becomes its JSON text, so "type": 5 gives "5".
    if (it == entry.end() || it->is_null())
        return fallback;
    return text_of(*it);
}

// File ids only link records within one file; their JSON text is the key.
std::string id_key(const Json& entry) {
    // Because the key is JSON text, id 1 and id "1" are different keys (1 and "1" with its
    // quotes). A missing id is a hard error.
    const auto it = entry.find("id");
    if (it == entry.end())
        fail(QStringLiteral("节点记录缺少 \"id\""));
    return write_json(*it);
}

// Python's int() of a stored setting: truncates floats, converts text that spells an integer.
qint64 python_int(const Json& value) {
    // Whatever container_int accepts is returned; anything else fails with a message matching
    // Python's wording for that kind of value.
    if (const std::optional<qint64> converted = container_int(value))
        return *converted;
    if (value.is_string())
        fail(QStringLiteral("invalid literal for int() with base 10: '%1'").arg(text_of(value)));
    if (value.is_number_float())
        fail(QStringLiteral("cannot convert float %1 to integer").arg(text_of(value)));
    fail(QStringLiteral("int() argument must be a string, a bytes-like object or a real number, "
                        "not '%1'")
             .arg(python_type_name(value)));
}

// The port names a file gives a node through its wires and parameter values: all a placeholder
// has to go by.
struct FilePorts {
    QStringList inputs, outputs;
};

class Reader {
public:
    explicit Reader(QPointF offset) : _offset(offset) {}

    // Public so that read_graph_document can move it out after read.
    GraphReading reading;

    void read(const Json& document) {
        require_object(document, QStringLiteral("图表文件"));
        // Must come before read_nodes, because placeholders take their ports from this scan.
        scan_wire_ports(document);
        read_nodes(document);
        read_loops(document);
        read_thread_nodes(document);
        read_wires(document);
        read_groups(document);
        // Counts distinct file ids, not entries. A repeated id replaces the earlier mapping and is
        // counted once, and an inner node reusing an existing id adds nothing.
        reading.result.created_count = int(_id_map.size());
    }

private:
    QPointF _offset;
    // A later record with the same file id replaces the earlier one here. The earlier model node
    // stays, but wires and groups can reach only the later one.
    QHash<std::string, NodeId> _id_map;       // file id -> node
    QHash<std::string, FilePorts> _file_ports; // by file id
    // Keeps missing_types in order of first appearance while each repeat only raises its count.
    QHash<QString, int> _missing_index;        // type -> index in result.missing_types

    GraphModel& model() { return reading.model; }
    GraphLoadResult& result() { return reading.result; }
    void warn(const QString& line) { result().warnings << line; }

    QPointF position(const Json& entry) const {
        // Missing coordinates are 0 before the offset, so with an offset of (950, 0) a node
        // without x lands at x 950.
        return {coordinate(entry, "x") + _offset.x(), coordinate(entry, "y") + _offset.y()};
    }

    // Calls `use(from, from_port, to, to_port)` for every wire entry of the file that names both
    // of its nodes (ids as their JSON text).
    template <typename Use> static void for_each_wire(const Json& document, Use use) {
        for (const Json& entry : list_at(document, "connections")) {
            require_object(entry, QStringLiteral("连线记录"));
            const auto from = entry.find("from_node");
            const auto to = entry.find("to_node");
            // A wire entry lacking either node key is skipped silently. A missing port name
            // becomes an empty string.
            if (from == entry.end() || to == entry.end())
                continue;
            use(write_json(*from), string_or(entry, "from_port", QString()), write_json(*to),
                string_or(entry, "to_port", QString()));
        }
    }

    // Notes the ports every wire of the file names, before any node is read.
    void scan_wire_ports(const Json& document) {
        for_each_wire(document, [this](const std::string& from, const QString& from_port,
                                       const std::string& to, const QString& to_port) {
            // Every wire is noted, even one whose node later turns out to be a known function;
            // only placeholders read _file_ports.
            QStringList& outputs = _file_ports[from].outputs;
            if (!outputs.contains(from_port))
                outputs << from_port;
            QStringList& inputs = _file_ports[to].inputs;
            if (!inputs.contains(to_port))
                inputs << to_port;
        });
    }

    // Builds one function record, registers it under its file id and returns its model id; used
    // for both top-level and inner loop nodes.
    NodeId read_function_node(const Json& entry) {
        const QString type = string_or(entry, "type", QString());
        FunctionNodeRecord node;
        // A null function means the type is not in the catalogue, and the node becomes a
        // placeholder. A known node stores the catalogue's name for the type.
        node.function = get_node_function(type);
        node.type = node.function ? node.function->name : type;
        const std::string key = id_key(entry);
        node.pos = position(entry);
        const auto values = entry.find("param_values");
        // A null param_values is treated as absent; any other value that is not an object is a
        // hard error.
        const bool has_values = values != entry.end() && !values->is_null();
        if (has_values)
            require_object(*values, QStringLiteral("\"param_values\""));
        if (node.function) {
            for (const NodeParameter& parameter : node.function->parameters)
                node.inputs << parameter.name;
            if (node.function->has_return)
                node.outputs << QStringLiteral("output");
            // Defaults first; the file's values then overlay them, and keys the defaults lack are
            // kept as well.
            node.param_values = default_param_values(*node.function);
        } else {
            // Kept as it is in the file: its values, and ports for every parameter that has a
            // value or a wire, so that saving writes it back unchanged.
            const FilePorts ports = _file_ports.value(key);
            // Value keys come first, then inputs known only from wires. For example, values {a, b}
            // plus a wire into c give inputs a, b, c.
            if (has_values)
                for (auto it = values->begin(); it != values->end(); ++it)
                    node.inputs << QString::fromStdString(it.key());
            for (const QString& name : ports.inputs)
                if (!node.inputs.contains(name))
                    node.inputs << name;
            // Outputs come only from wires, so a placeholder with no outgoing wire has no outputs.
            node.outputs = ports.outputs;
            note_missing(type);
        }
        if (has_values)
            for (auto it = values->begin(); it != values->end(); ++it)
                node.param_values[it.key()] = it.value();
        // Anything but true (a file that lacks the key, or holds something else) leaves it off.
        node.show_thumbnail = entry.value("show_thumbnail", Json(false)) == Json(true);
        const NodeId id = model().add_function_node(std::move(node));
        _id_map.insert(key, id);
        return id;
    }

    void note_missing(const QString& type) {
        // Counts every placeholder node. Two nodes of type T and one of type U give
        // placeholder_count 3 and missing_types [(T, 2), (U, 1)].
        ++result().placeholder_count;
        const auto it = _missing_index.constFind(type);
        if (it != _missing_index.constEnd()) {
            ++result().missing_types[*it].second;
            return;
        }
        _missing_index.insert(type, int(result().missing_types.size()));
        result().missing_types.append({type, 1});
    }

    void read_nodes(const Json& document) {
        for (const Json& entry : list_at(document, "nodes")) {
            require_object(entry, QStringLiteral("节点记录"));
            reading.listed_function_nodes << read_function_node(entry);
        }
    }

    void restore_loop_settings(LoopRecord& loop, const Json& entry) {
        LoopSettings& settings = loop.settings;
        // Any exception from python_int or a setter becomes a warning instead of aborting the
        // read. The loop is still created, and any setting applied before the throw stays.
        try {
            if (settings.is_range_loop()) {
                // Integers beyond 64 bits go to the loop as they are: it keeps them exactly.
                auto setting = [&entry](const char* key, qint64 fallback,
                                        bool zero_is_fallback) -> Json {
                    const auto it = entry.find(key);
                    if (it == entry.end() || it->is_null())
                        return fallback;
                    if (container_int_beyond_64_bits(*it))
                        return *it;
                    const qint64 value = python_int(*it);
                    return zero_is_fallback && value == 0 ? fallback : value;
                };
                settings.set_range_start(setting("range_start", 0, false));
                settings.set_range_end(setting("range_end", 10, false));
                settings.set_range_step(setting("range_step", 1, true));
                return;
            }
            const auto it = entry.find("list_data");
            // A missing key gives the text "[]". A string is kept only if it parses as JSON, and
            // it is kept as the string itself. Any other type warns and falls back to "[]".
            if (it == entry.end()) {
                settings.set_list_data("[]");
            } else if (it->is_array()) {
                settings.set_list_data(*it);
            } else if (it->is_string()) {
                if (parse_json_text(text_of(*it))) {
                    settings.set_list_data(*it);
                } else {
                    warn(QStringLiteral("警告：循环节点 '%1' 的列表数据格式无效，使用默认值")
                             .arg(shown_name(loop.name)));
                    settings.set_list_data("[]");
                }
            } else {
                warn(QStringLiteral("警告：循环节点 '%1' 的列表数据类型无效，使用默认值")
                         .arg(shown_name(loop.name)));
                settings.set_list_data("[]");
            }
        } catch (const std::exception& e) {
            warn(QStringLiteral("警告：恢复循环节点 '%1' 配置失败：%2")
                     .arg(shown_name(loop.name), QString::fromUtf8(e.what())));
        }
    }

    void read_loops(const Json& document) {
        for (const Json& entry : list_at(document, "loop_nodes")) {
            require_object(entry, QStringLiteral("循环节点记录"));
            LoopRecord loop;
            // The name is read before anything can fail, so the warnings below can name the loop.
            loop.name = string_or(entry, "loop_name", QStringLiteral("循环"));
            std::string key;
            // Unlike a function node, a loop with a missing id or a bad coordinate is only skipped
            // with a warning. Its inner nodes are skipped with it.
            try {
                key = id_key(entry);
                loop.pos = position(entry);
            } catch (const std::exception& e) {
                warn(QStringLiteral("警告：创建循环节点失败 '%1': %2")
                         .arg(shown_name(loop.name), QString::fromUtf8(e.what())));
                continue;
            }
            // Any loop_type other than the list constant, including a missing one, gives a range
            // loop.
            const bool is_list =
                string_or(entry, "loop_type", QString()) == LoopSettings::LOOP_TYPE_LIST;
            loop.settings.loop_type = is_list ? LoopSettings::LOOP_TYPE_LIST
                                              : LoopSettings::LOOP_TYPE_RANGE;
            loop.inputs = is_list ? container_ports::list_loop_inputs()
                                  : container_ports::range_loop_inputs();
            loop.outputs = container_ports::container_outputs();
            // Must follow setting loop_type, because restore_loop_settings branches on
            // is_range_loop.
            restore_loop_settings(loop, entry);
            const NodeId id = model().add_loop(std::move(loop));
            _id_map.insert(key, id);

            for (const Json& inner : list_at(entry, "inner_nodes")) {
                require_object(inner, QStringLiteral("内部节点记录"));
                // Function nodes are read before loops, so an inner entry whose id was already
                // read as a top-level function node joins the loop without a copy. Otherwise it is
                // read now: it enters _id_map but not listed_function_nodes, and if the id
                // belonged to a loop or thread node, that mapping is replaced.
                const auto existing = _id_map.constFind(id_key(inner));
                if (existing != _id_map.constEnd() && model().function_node(*existing))
                    model().add_loop_member(id, *existing);
                else
                    model().add_loop_member(id, read_function_node(inner));
            }
        }
    }

    void read_thread_nodes(const Json& document) {
        for (const Json& entry : list_at(document, "thread_nodes")) {
            MultithreadRecord node;
            // A non-object entry still gets a name for its warning. Because require_object is
            // inside the try, a malformed thread entry only warns instead of aborting.
            node.name = entry.is_object()
                            ? string_or(entry, "node_name", QStringLiteral("多线程处理"))
                            : QStringLiteral("多线程处理");
            try {
                require_object(entry, QStringLiteral("多线程节点记录"));
                const std::string key = id_key(entry);
                node.pos = position(entry);
                // Only a missing key takes the fallback; null is passed through to the setter as
                // it is.
                auto value_or = [&entry](const char* key_name, const Json& fallback) {
                    const auto it = entry.find(key_name);
                    return it == entry.end() ? fallback : *it;
                };
                node.settings.set_input_list(value_or("input_list", "[]"));
                node.settings.set_thread_count(value_or("thread_count", 4));
                node.settings.set_return_order(value_or("return_order", "按输入顺序"));
                node.inputs = container_ports::multithread_inputs();
                node.outputs = container_ports::container_outputs();
                // The node is added only when every setter succeeded. Otherwise it is dropped with
                // a warning, and wires and groups naming it are skipped later as unknown ids.
                const NodeId id = model().add_multithread(std::move(node));
                _id_map.insert(key, id);
            } catch (const std::exception& e) {
                warn(QStringLiteral("警告：创建多线程节点失败 '%1': %2")
                         .arg(shown_name(node.name), QString::fromUtf8(e.what())));
            }
        }
    }

    void read_wires(const Json& document) {
        QSet<WireRecord> seen;
        for_each_wire(document, [&](const std::string& from, const QString& from_port,
                                    const std::string& to, const QString& to_port) {
            const auto start = _id_map.constFind(from);
            const auto end = _id_map.constFind(to);
            // Wires to unknown ids, or to port names the node lacks, are dropped silently. A
            // placeholder's ports were built from these same wires, so its wires always match.
            if (start == _id_map.constEnd() || end == _id_map.constEnd())
                return;
            const ModelNode* output_node = model().node(*start);
            const ModelNode* input_node = model().node(*end);
            if (!output_node->outputs.contains(from_port) || !input_node->inputs.contains(to_port))
                return;
            // Identical wires are one wire: a copy would only run the same value twice.
            const WireRecord wire{*start, from_port, *end, to_port};
            if (seen.contains(wire)) {
                ++result().duplicate_wires;
                return;
            }
            seen.insert(wire);
            model().wires << wire;
        });
        if (result().duplicate_wires > 0)
            warn(QStringLiteral("警告：图表文件中有 %1 条重复的连线，相同的连线只加载一条")
                     .arg(result().duplicate_wires));
    }

    void read_groups(const Json& document) {
        // A group file is one that has group_name and no groups key. Every mapped id joins,
        // including inner nodes, loops and thread nodes, in the hash's iteration order.
        if (document.contains("group_name") && !document.contains("groups")) {
            // A group file: one group of everything it holds.
            ModelGroup group{string_or(document, "group_name", QStringLiteral("组")), {}};
            for (const NodeId id : std::as_const(_id_map))
                group.members << id;
            if (!group.members.isEmpty())
                model().groups << group;
        } else {
            // A node belongs to one group at most: when several entries list it, the last one
            // has it. Membership is settled before any group is made, so that no group is made
            // only to disband at once.
            QList<ModelGroup> entries;
            // owner maps each node to the index of the last entry listing it, and shared collects
            // nodes listed by more than one entry. A repeat within one entry is skipped and does
            // not count as shared.
            QHash<NodeId, int> owner;
            QSet<NodeId> shared;
            for (const Json& entry : list_at(document, "groups")) {
                require_object(entry, QStringLiteral("组记录"));
                ModelGroup read{string_or(entry, "name", QStringLiteral("组")), {}};
                for (const Json& id : list_at(entry, "node_ids")) {
                    const auto node = _id_map.constFind(write_json(id));
                    if (node == _id_map.constEnd() || read.members.contains(*node))
                        continue;
                    read.members << *node;
                    if (owner.contains(*node))
                        shared.insert(*node);
                    owner.insert(*node, int(entries.size()));
                }
                entries << read;
            }
            // With entries A {1, 2} and B {2}, A gets {1} and B gets {2}. With B {1, 2}, A ends
            // empty, is not created, and emptied is 1. An entry with no resolvable ids at all is
            // not counted.
            int emptied = 0;
            for (int i = 0; i < entries.size(); ++i) {
                ModelGroup group{entries[i].name, {}};
                for (const NodeId node : std::as_const(entries[i].members))
                    if (owner.value(node) == i)
                        group.members << node;
                if (!group.members.isEmpty())
                    model().groups << group;
                else if (!entries[i].members.isEmpty())
                    ++emptied;
            }
            if (!shared.isEmpty())
                warn(QStringLiteral("警告：%1 个节点被多个组同时列出，每个节点只归入最后列出它的组"
                                    "（%2 个组因此没有成员，未创建）")
                         .arg(shared.size())
                         .arg(emptied));
        }
        // Counts only the groups actually created.
        result().group_count = int(model().groups.size());
    }
};

} // namespace

GraphReading read_graph_document(const ParamValue& document, QPointF offset) {
    Reader reader(offset);
    reader.read(document);
    return std::move(reader.reading);
}

std::optional<ParamValue> read_graph_file(const QString& path, QString* error) {
    // The size cap applies before any parsing.
    const std::optional<QByteArray> content = read_file_limited(path, MAX_GRAPH_FILE_SIZE, error);
    if (!content)
        return std::nullopt;
    std::string message;
    std::optional<ParamValue> document = read_json(
        std::string_view(content->constData(), static_cast<size_t>(content->size())), &message);
    // On a parse failure the parser's message goes to error and nullopt is returned.
    if (!document && error)
        *error = QString::fromStdString(message);
    return document;
}

// Builds the model without a scene; *reading is left unchanged on failure.
bool read_graph_model_file(const QString& path, GraphReading* reading, QString* error) {
    const std::optional<ParamValue> document = read_graph_file(path, error);
    if (!document)
        return false;
    try {
        *reading = read_graph_document(*document);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

QString graph_loaded_line(const QString& path, GraphLoadMode mode) {
    return QStringLiteral("已从 %1 加载图表（%2模式）")
        .arg(path,
             mode == GraphLoadMode::Increment ? QStringLiteral("增量") : QStringLiteral("覆盖"));
}

QString graph_loaded_summary(const GraphLoadResult& result) {
    // The placeholder wording takes precedence over the success wording; the group count is
    // appended in both cases.
    if (result.placeholder_count > 0) {
        QString summary = QStringLiteral("图表已加载，但不完整：共 %1 个节点，其中 %2 个节点的类型"
                                         "不在节点库中，显示为占位节点")
                              .arg(result.created_count)
                              .arg(result.placeholder_count);
        if (result.group_count > 0)
            summary += QStringLiteral("，%1 个组").arg(result.group_count);
        return summary;
    }
    QString summary = QStringLiteral("已成功加载图表，共 %1 个节点").arg(result.created_count);
    if (result.group_count > 0)
        summary += QStringLiteral("，%1 个组").arg(result.group_count);
    return summary;
}

QString missing_types_text(const GraphLoadResult& result) {
    QStringList parts;
    // For example, [(T, 2), (U, 1)] gives 'T'（2 个）、'U'（1 个）.
    for (const auto& [type, count] : result.missing_types)
        parts << QStringLiteral("'%1'（%2 个）").arg(type).arg(count);
    return parts.join(QStringLiteral("、"));
}

QStringList graph_load_warnings(const GraphLoadResult& result) {
    // The reader's warnings come first, and the missing-types line comes last.
    QStringList lines = result.warnings;
    if (!result.missing_types.isEmpty())
        lines << QStringLiteral("警告：节点库中缺少 %1 种节点类型：%2。这些节点保留为占位节点"
                                "（位置、参数值和连线都保留，保存时原样写回），类型出现后自动恢复")
                     .arg(result.missing_types.size())
                     .arg(missing_types_text(result));
    return lines;
}

} // namespace orvane
