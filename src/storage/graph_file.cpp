#include "storage/graph_file.h"

#include "config/file_io.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/item_records.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_group.h"
#include "core/graphics/placeholder_node.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/container_values.h"
#include "core/nodes/node_library.h"
#include "utils/printing.h"
#include "utils/shown_name.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QGraphicsScene>
#include <QHash>
#include <QSet>
#include <stdexcept>

namespace orvane {

namespace {

using Json = ParamValue;

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString text_of(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(write_json(value));
}

const Json& require_object(const Json& value, const QString& what) {
    if (!value.is_object())
        fail(QStringLiteral("%1 必须是 JSON 对象，而不是 %2").arg(what, python_type_name(value)));
    return value;
}

// A list under `key`; a missing key is an empty list.
const Json& list_at(const Json& object, const char* key) {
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
    if (!it->is_number() || it->is_boolean())
        fail(QStringLiteral("坐标 \"%1\" 必须是数字，而不是 %2")
                 .arg(QString::fromLatin1(key), text_of(*it)));
    return it->get<double>();
}

QString string_or(const Json& entry, const char* key, const QString& fallback) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return fallback;
    return text_of(*it);
}

// File ids only link records within one file; their JSON text is the key.
std::string id_key(const Json& entry) {
    const auto it = entry.find("id");
    if (it == entry.end())
        fail(QStringLiteral("节点记录缺少 \"id\""));
    return write_json(*it);
}

// Python's int() of a stored setting: truncates floats, converts text that spells an integer.
qint64 python_int(const Json& value) {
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

struct Loader {
    QGraphicsScene* scene;
    QPointF offset;
    QHash<std::string, CanvasNode*> id_map;
    GraphLoadResult result;
    QHash<std::string, FilePorts> file_ports; // by file id
    QHash<QString, int> missing_index;        // type -> index in result.missing_types

    void warn(const QString& line) { result.warnings << line; }

    // Calls `use(from, from_port, to, to_port)` for every wire entry of the file that names both
    // of its nodes (ids as their JSON text).
    template <typename Use> static void for_each_wire(const Json& document, Use use) {
        for (const Json& entry : list_at(document, "connections")) {
            require_object(entry, QStringLiteral("连线记录"));
            const auto from = entry.find("from_node");
            const auto to = entry.find("to_node");
            if (from == entry.end() || to == entry.end())
                continue;
            use(write_json(*from), string_or(entry, "from_port", QString()), write_json(*to),
                string_or(entry, "to_port", QString()));
        }
    }

    // Notes the ports every wire of the file names, before any node is made.
    void scan_wire_ports(const Json& document) {
        for_each_wire(document, [this](const std::string& from, const QString& from_port,
                                       const std::string& to, const QString& to_port) {
            QStringList& outputs = file_ports[from].outputs;
            if (!outputs.contains(from_port))
                outputs << from_port;
            QStringList& inputs = file_ports[to].inputs;
            if (!inputs.contains(to_port))
                inputs << to_port;
        });
    }

    SimpleNodeItem* create_function_node(const Json& entry) {
        const QString type = string_or(entry, "type", QString());
        const NodeFunctionPtr function = get_node_function(type);
        const std::string key = id_key(entry);
        const QPointF pos(coordinate(entry, "x") + offset.x(), coordinate(entry, "y") + offset.y());
        const auto values = entry.find("param_values");
        if (values != entry.end() && !values->is_null())
            require_object(*values, QStringLiteral("\"param_values\""));
        auto* node =
            new SimpleNodeItem(function ? function->name : type, function, pos.x(), pos.y());
        scene->addItem(node);
        if (function) {
            node->setup_ports();
        } else {
            // Kept as it is in the file: its values, and ports for every parameter that has a
            // value or a wire, so that saving writes it back unchanged.
            FilePorts ports = file_ports.value(key);
            QStringList inputs;
            if (values != entry.end() && !values->is_null())
                for (auto it = values->begin(); it != values->end(); ++it)
                    inputs << QString::fromStdString(it.key());
            for (const QString& name : std::as_const(ports.inputs))
                if (!inputs.contains(name))
                    inputs << name;
            setup_placeholder_ports(node, inputs, ports.outputs);
            note_missing(type);
        }
        if (values != entry.end() && !values->is_null())
            for (auto it = values->begin(); it != values->end(); ++it)
                node->param_values[it.key()] = it.value();
        id_map.insert(key, node);
        return node;
    }

    void note_missing(const QString& type) {
        ++result.placeholder_count;
        const auto it = missing_index.constFind(type);
        if (it != missing_index.constEnd()) {
            ++result.missing_types[*it].second;
            return;
        }
        missing_index.insert(type, int(result.missing_types.size()));
        result.missing_types.append({type, 1});
    }

    void load_nodes(const Json& document) {
        for (const Json& entry : list_at(document, "nodes")) {
            require_object(entry, QStringLiteral("节点记录"));
            if (SimpleNodeItem* node = create_function_node(entry))
                result.created_function_nodes.append(node);
        }
    }

    void restore_loop_settings(LoopNodeItem* loop, const Json& entry) {
        try {
            if (loop->is_range_loop()) {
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
                loop->set_range_start(setting("range_start", 0, false));
                loop->set_range_end(setting("range_end", 10, false));
                loop->set_range_step(setting("range_step", 1, true));
                return;
            }
            const auto it = entry.find("list_data");
            if (it == entry.end()) {
                loop->set_list_data("[]");
            } else if (it->is_array()) {
                loop->set_list_data(*it);
            } else if (it->is_string()) {
                if (parse_json_text(text_of(*it))) {
                    loop->set_list_data(*it);
                } else {
                    warn(QStringLiteral("警告：循环节点 '%1' 的列表数据格式无效，使用默认值")
                             .arg(shown_name(loop->loop_name())));
                    loop->set_list_data("[]");
                }
            } else {
                warn(QStringLiteral("警告：循环节点 '%1' 的列表数据类型无效，使用默认值")
                         .arg(shown_name(loop->loop_name())));
                loop->set_list_data("[]");
            }
        } catch (const std::exception& e) {
            warn(QStringLiteral("警告：恢复循环节点 '%1' 配置失败：%2")
                     .arg(shown_name(loop->loop_name()), QString::fromUtf8(e.what())));
        }
    }

    void load_loops(const Json& document) {
        for (const Json& entry : list_at(document, "loop_nodes")) {
            require_object(entry, QStringLiteral("循环节点记录"));
            const QString name = string_or(entry, "loop_name", QStringLiteral("循环"));
            LoopNodeItem* loop = nullptr;
            std::string key;
            try {
                key = id_key(entry);
                const QPointF pos(coordinate(entry, "x") + offset.x(),
                                  coordinate(entry, "y") + offset.y());
                if (string_or(entry, "loop_type", QString()) == LoopNodeItem::LOOP_TYPE_LIST)
                    loop = new ListLoopNodeItem(name, pos.x(), pos.y());
                else
                    loop = new RangeLoopNodeItem(name, pos.x(), pos.y());
            } catch (const std::exception& e) {
                warn(QStringLiteral("警告：创建循环节点失败 '%1': %2")
                         .arg(shown_name(name), QString::fromUtf8(e.what())));
                continue;
            }
            scene->addItem(loop);
            restore_loop_settings(loop, entry);
            id_map.insert(key, loop);

            for (const Json& inner : list_at(entry, "inner_nodes")) {
                require_object(inner, QStringLiteral("内部节点记录"));
                CanvasNode* existing = id_map.value(id_key(inner));
                if (auto* node = node_cast<SimpleNodeItem>(existing)) {
                    loop->add_node(node);
                } else if (SimpleNodeItem* created = create_function_node(inner)) {
                    loop->add_node(created);
                }
            }
        }
    }

    void load_thread_nodes(const Json& document) {
        for (const Json& entry : list_at(document, "thread_nodes")) {
            const QString name = entry.is_object()
                                     ? string_or(entry, "node_name", QStringLiteral("多线程处理"))
                                     : QStringLiteral("多线程处理");
            try {
                require_object(entry, QStringLiteral("多线程节点记录"));
                const std::string key = id_key(entry);
                auto* node = new MultithreadNodeItem(name, coordinate(entry, "x") + offset.x(),
                                                     coordinate(entry, "y") + offset.y());
                auto value_or = [&entry](const char* key_name, const Json& fallback) {
                    const auto it = entry.find(key_name);
                    return it == entry.end() ? fallback : *it;
                };
                node->set_input_list(value_or("input_list", "[]"));
                node->set_thread_count(value_or("thread_count", 4));
                node->set_return_order(value_or("return_order", "按输入顺序"));
                scene->addItem(node);
                id_map.insert(key, node);
            } catch (const std::exception& e) {
                warn(QStringLiteral("警告：创建多线程节点失败 '%1': %2")
                         .arg(shown_name(name), QString::fromUtf8(e.what())));
            }
        }
    }

    void load_connections(const Json& document) {
        for_each_wire(document, [this](const std::string& from, const QString& from_port,
                                       const std::string& to, const QString& to_port) {
            CanvasNode* start = id_map.value(from);
            CanvasNode* end = id_map.value(to);
            if (!start || !end)
                return;
            PortItem* output = start->output_port(from_port);
            PortItem* input = end->input_port(to_port);
            if (!output || !input)
                return;
            // Identical wires are one wire: a copy would only run the same value twice.
            const std::pair<PortItem*, PortItem*> ends(output, input);
            if (wires.contains(ends)) {
                ++result.duplicate_wires;
                return;
            }
            wires.insert(ends);
            connect_ports(output, input);
        });
        if (result.duplicate_wires > 0)
            warn(QStringLiteral("警告：图表文件中有 %1 条重复的连线，相同的连线只加载一条")
                     .arg(result.duplicate_wires));
    }

    QSet<std::pair<PortItem*, PortItem*>> wires;

    QList<NodeGroup*> groups;

    void make_group(const QList<QGraphicsItem*>& members, const QString& name) {
        auto* group = new NodeGroup(members, name);
        scene->addItem(group);
        groups << group;
    }

    void load_groups(const Json& document) {
        if (document.contains("group_name") && !document.contains("groups")) {
            QList<QGraphicsItem*> members;
            for (CanvasNode* node : std::as_const(id_map))
                members << node->graphics_item();
            if (!members.isEmpty())
                make_group(members, string_or(document, "group_name", QStringLiteral("组")));
        } else {
            // A node belongs to one group at most: when several entries list it, the last one
            // has it. Membership is settled before any group is made, so that no group is made
            // only to disband at once.
            struct Entry {
                QString name;
                QList<CanvasNode*> members;
            };
            QList<Entry> entries;
            QHash<CanvasNode*, int> owner;
            QSet<CanvasNode*> shared;
            for (const Json& entry : list_at(document, "groups")) {
                require_object(entry, QStringLiteral("组记录"));
                Entry read{string_or(entry, "name", QStringLiteral("组")), {}};
                for (const Json& id : list_at(entry, "node_ids")) {
                    CanvasNode* node = id_map.value(write_json(id));
                    if (!node || read.members.contains(node))
                        continue;
                    read.members << node;
                    if (owner.contains(node))
                        shared.insert(node);
                    owner.insert(node, int(entries.size()));
                }
                entries << read;
            }
            int emptied = 0;
            for (int i = 0; i < entries.size(); ++i) {
                QList<QGraphicsItem*> members;
                for (CanvasNode* node : std::as_const(entries[i].members))
                    if (owner.value(node) == i)
                        members << node->graphics_item();
                if (!members.isEmpty())
                    make_group(members, entries[i].name);
                else if (!entries[i].members.isEmpty())
                    ++emptied;
            }
            if (!shared.isEmpty())
                warn(QStringLiteral("警告：%1 个节点被多个组同时列出，每个节点只归入最后列出它的组"
                                    "（%2 个组因此没有成员，未创建）")
                         .arg(shared.size())
                         .arg(emptied));
        }
        for (NodeGroup* group : std::as_const(groups)) {
            if (group->scene() != scene)
                continue;
            ++result.group_count;
            result.created_groups_rect =
                result.created_groups_rect.united(group->sceneBoundingRect());
        }
    }
};

} // namespace

ParamValue build_graph_document(const QGraphicsScene* scene) {
    Json nodes = Json::array(), connections = Json::array(), groups = Json::array(),
         loops = Json::array(), threads = Json::array();
    for (QGraphicsItem* item : scene->items()) {
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item)) {
            nodes.push_back(function_node_record(node));
        } else if (auto* wire = qgraphicsitem_cast<ConnectionItem*>(item)) {
            if (!wire->end_port)
                continue;
            connections.push_back({{"from_node", wire->start_port->parent_node->node_id},
                                   {"from_port", wire->start_port->port_name.toStdString()},
                                   {"to_node", wire->end_port->parent_node->node_id},
                                   {"to_port", wire->end_port->port_name.toStdString()}});
        } else if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item)) {
            loops.push_back(loop_node_record(loop));
        } else if (auto* thread = qgraphicsitem_cast<MultithreadNodeItem*>(item)) {
            threads.push_back(thread_node_record(thread));
        } else if (auto* group = qgraphicsitem_cast<NodeGroup*>(item)) {
            Json ids = Json::array();
            for (QGraphicsItem* member : group->nodes())
                if (CanvasNode* node = as_canvas_node(member))
                    ids.push_back(node->node_id);
            groups.push_back(
                {{"name", group->group_name().toStdString()}, {"node_ids", std::move(ids)}});
        }
    }
    Json document = Json::object();
    document["nodes"] = std::move(nodes);
    document["connections"] = std::move(connections);
    document["groups"] = std::move(groups);
    document["loop_nodes"] = std::move(loops);
    document["thread_nodes"] = std::move(threads);
    return document;
}

bool write_graph_file(const QString& path, const ParamValue& document, QString* error) {
    const std::string text = write_json(document, 4);
    return write_file_atomically(path, QByteArrayView(text), error);
}

std::optional<ParamValue> read_graph_file(const QString& path, QString* error) {
    const std::optional<QByteArray> content = read_file_limited(path, MAX_GRAPH_FILE_SIZE, error);
    if (!content)
        return std::nullopt;
    std::string message;
    std::optional<ParamValue> document = read_json(
        std::string_view(content->constData(), static_cast<size_t>(content->size())), &message);
    if (!document && error)
        *error = QString::fromStdString(message);
    return document;
}

GraphLoadResult load_graph_document(QGraphicsScene* scene, const ParamValue& document,
                                    GraphLoadMode mode) {
    require_object(document, QStringLiteral("图表文件"));

    QPointF offset(0, 0);
    if (mode == GraphLoadMode::Increment) {
        qreal right_edge = 0;
        for (SimpleNodeItem* node : get_function_nodes(scene))
            right_edge = std::max(right_edge, node->sceneBoundingRect().right());
        for (QGraphicsItem* item : scene->items())
            if (item->type() == graphics_type::NODE_GROUP)
                right_edge = std::max(right_edge, item->sceneBoundingRect().right());
        offset = QPointF(right_edge > 0 ? right_edge + 100 : 0, 0);
    }

    // Built aside, in a scene nobody shows: an error half way through throws away only that
    // scene, and the canvas never holds part of a file.
    QGraphicsScene staging;
    Loader loader{&staging, offset, {}, {}, {}, {}};
    loader.scan_wire_ports(document);
    loader.load_nodes(document);
    loader.load_loops(document);
    loader.load_thread_nodes(document);
    loader.load_connections(document);
    loader.load_groups(document);
    loader.result.created_count = static_cast<int>(loader.id_map.size());

    // The whole document loaded: it replaces or joins the canvas in one go, bottom item first so
    // that items of equal height keep their stacking (the scene's index sorts them; without one
    // the order would be that of insertion).
    if (mode == GraphLoadMode::Overwrite)
        scene->clear();
    const QList<QGraphicsItem*> built = staging.items(Qt::AscendingOrder);
    for (QGraphicsItem* item : built)
        if (!item->parentItem())
            scene->addItem(item);
    return loader.result;
}

bool load_graph_file(QGraphicsScene* scene, const QString& path, GraphLoadMode mode,
                     GraphLoadResult* result, QString* error) {
    const std::optional<ParamValue> document = read_graph_file(path, error);
    if (!document)
        return false;
    try {
        *result = load_graph_document(scene, *document, mode);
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
    for (const auto& [type, count] : result.missing_types)
        parts << QStringLiteral("'%1'（%2 个）").arg(type).arg(count);
    return parts.join(QStringLiteral("、"));
}

QStringList graph_load_warnings(const GraphLoadResult& result) {
    QStringList lines = result.warnings;
    if (!result.missing_types.isEmpty())
        lines << QStringLiteral("警告：节点库中缺少 %1 种节点类型：%2。这些节点保留为占位节点"
                                "（位置、参数值和连线都保留，保存时原样写回），类型出现后自动恢复")
                     .arg(result.missing_types.size())
                     .arg(missing_types_text(result));
    return lines;
}

} // namespace orvane
