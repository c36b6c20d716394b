#include "storage/graph_file.h"

#include "config/file_io.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_group.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/container_values.h"
#include "core/nodes/node_library.h"
#include "utils/printing.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QGraphicsScene>
#include <QHash>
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

Json position_entry(Json entry, const QPointF& pos) {
    entry["x"] = static_cast<double>(pos.x());
    entry["y"] = static_cast<double>(pos.y());
    return entry;
}

Json node_entry(const SimpleNodeItem* node) {
    Json entry = {{"id", node->node_id}, {"type", node->name.toStdString()}};
    entry = position_entry(std::move(entry), node->pos());
    if (node->param_values.is_object() && !node->param_values.empty())
        entry["param_values"] = node->param_values;
    return entry;
}

Json loop_entry(const LoopNodeItem* loop) {
    Json entry = {{"id", loop->node_id},
                  {"type", "loop"},
                  {"loop_type", loop->loop_type().toStdString()},
                  {"loop_name", loop->loop_name().toStdString()}};
    entry = position_entry(std::move(entry), loop->pos());
    entry["range_start"] = loop->settings().range_start_value();
    entry["range_end"] = loop->settings().range_end_value();
    entry["range_step"] = loop->settings().range_step_value();
    entry["list_data"] = loop->list_data().toStdString();
    Json inner = Json::array();
    for (const SimpleNodeItem* node : loop->nodes())
        inner.push_back(node_entry(node));
    entry["inner_nodes"] = std::move(inner);
    return entry;
}

Json thread_entry(const MultithreadNodeItem* node) {
    Json entry = {{"id", node->node_id},
                  {"type", "multithread"},
                  {"node_name", node->node_name().toStdString()}};
    entry = position_entry(std::move(entry), node->pos());
    entry["input_list"] = node->input_list().toStdString();
    entry["thread_count"] = node->thread_count();
    entry["return_order"] = node->return_order().toStdString();
    return entry;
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

struct Loader {
    QGraphicsScene* scene;
    QPointF offset;
    QHash<std::string, CanvasNode*> id_map;
    GraphLoadResult result;

    SimpleNodeItem* create_function_node(const Json& entry) {
        const NodeFunctionPtr function = get_node_function(string_or(entry, "type", QString()));
        if (!function)
            return nullptr;
        const std::string key = id_key(entry);
        auto* node =
            new SimpleNodeItem(function->name, function, coordinate(entry, "x") + offset.x(),
                               coordinate(entry, "y") + offset.y());
        scene->addItem(node);
        node->setup_ports();
        const auto values = entry.find("param_values");
        if (values != entry.end() && !values->is_null()) {
            require_object(*values, QStringLiteral("\"param_values\""));
            for (auto it = values->begin(); it != values->end(); ++it)
                node->param_values[it.key()] = it.value();
        }
        id_map.insert(key, node);
        return node;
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
                    print(QStringLiteral("警告：循环节点 '%1' 的列表数据格式无效，使用默认值")
                              .arg(loop->loop_name()));
                    loop->set_list_data("[]");
                }
            } else {
                print(QStringLiteral("警告：循环节点 '%1' 的列表数据类型无效，使用默认值")
                          .arg(loop->loop_name()));
                loop->set_list_data("[]");
            }
        } catch (const std::exception& e) {
            print(QStringLiteral("警告：恢复循环节点 '%1' 配置失败：%2")
                      .arg(loop->loop_name(), QString::fromUtf8(e.what())));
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
                print(QStringLiteral("警告：创建循环节点失败 '%1': %2")
                          .arg(name, QString::fromUtf8(e.what())));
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
                print(QStringLiteral("警告：创建多线程节点失败 '%1': %2")
                          .arg(name, QString::fromUtf8(e.what())));
            }
        }
    }

    void load_connections(const Json& document) {
        for (const Json& entry : list_at(document, "connections")) {
            require_object(entry, QStringLiteral("连线记录"));
            const auto from = entry.find("from_node");
            const auto to = entry.find("to_node");
            if (from == entry.end() || to == entry.end())
                continue;
            CanvasNode* start = id_map.value(write_json(*from));
            CanvasNode* end = id_map.value(write_json(*to));
            if (!start || !end)
                continue;
            PortItem* output = start->output_port(string_or(entry, "from_port", QString()));
            PortItem* input = end->input_port(string_or(entry, "to_port", QString()));
            if (output && input)
                connect_ports(output, input);
        }
    }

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
            for (const Json& entry : list_at(document, "groups")) {
                require_object(entry, QStringLiteral("组记录"));
                QList<QGraphicsItem*> members;
                for (const Json& id : list_at(entry, "node_ids"))
                    if (CanvasNode* node = id_map.value(write_json(id)))
                        members << node->graphics_item();
                if (!members.isEmpty())
                    make_group(members, string_or(entry, "name", QStringLiteral("组")));
            }
        }
        // A node listed by two entries ends up in the later group; an earlier group left empty
        // by that has disbanded and is not counted.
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
            nodes.push_back(node_entry(node));
        } else if (auto* wire = qgraphicsitem_cast<ConnectionItem*>(item)) {
            if (!wire->end_port)
                continue;
            connections.push_back({{"from_node", wire->start_port->parent_node->node_id},
                                   {"from_port", wire->start_port->port_name.toStdString()},
                                   {"to_node", wire->end_port->parent_node->node_id},
                                   {"to_port", wire->end_port->port_name.toStdString()}});
        } else if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item)) {
            loops.push_back(loop_entry(loop));
        } else if (auto* thread = qgraphicsitem_cast<MultithreadNodeItem*>(item)) {
            threads.push_back(thread_entry(thread));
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
    if (mode == GraphLoadMode::Overwrite)
        scene->clear();

    Loader loader{scene, QPointF(0, 0), {}, {}};
    if (mode == GraphLoadMode::Increment) {
        qreal right_edge = 0;
        for (SimpleNodeItem* node : get_function_nodes(scene))
            right_edge = std::max(right_edge, node->sceneBoundingRect().right());
        for (QGraphicsItem* item : scene->items())
            if (item->type() == graphics_type::NODE_GROUP)
                right_edge = std::max(right_edge, item->sceneBoundingRect().right());
        loader.offset = QPointF(right_edge > 0 ? right_edge + 100 : 0, 0);
    }

    loader.load_nodes(document);
    loader.load_loops(document);
    loader.load_thread_nodes(document);
    loader.load_connections(document);
    loader.load_groups(document);

    loader.result.created_count = static_cast<int>(loader.id_map.size());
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
    QString summary = QStringLiteral("已成功加载图表，共 %1 个节点").arg(result.created_count);
    if (result.group_count > 0)
        summary += QStringLiteral("，%1 个组").arg(result.group_count);
    return summary;
}

} // namespace orvane
