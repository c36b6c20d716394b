/*
 * Saves a canvas scene as one JSON document and rebuilds scene items from such a document.
 * build_graph_document sorts each scene item into one of five arrays by its item type, and
 * write_graph_file serialises the result and hands the bytes to an atomic write. Loading runs in
 * three stages: read_graph_document turns the document into a GraphModel and a result,
 * SceneBuilder makes items from that model in a private staging scene, and then the top-level
 * items move into the target scene. load_graph_file adds reading the file, and any std::exception
 * becomes a false return carrying the message.
 */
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
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QGraphicsScene>
#include <QHash>

namespace orvane {

namespace {

using Json = ParamValue;

// Builds the items of a model in a scene: nodes in the model's stacking order, then the wires in
// the order they were read, then the groups.
class SceneBuilder {
public:
    // The scene is not owned here; each item added to it belongs to the scene from then on.
    explicit SceneBuilder(QGraphicsScene* scene) : _scene(scene) {}

    // Moves the nodes' parameter values out of the model into the items.
    void build(GraphReading& reading, GraphLoadResult& result) {
        // The model is non-const because function records' param_values are moved into the items,
        // so one reading can only be built once.
        GraphModel& model = reading.model;
        _items.reserve(model.node_count());
        _canvas_nodes.reserve(model.node_count());
        // Every node item must exist before loops, wires and groups look it up by model id.
        for (const NodeId id : model.stacking())
            add_node(model, id);
        for (const LoopRecord& loop : model.loops) {
            // The cast relies on the record's kind: both loop kinds are built as LoopNodeItem
            // subclasses. Loop members are function nodes, since the reader adds only function
            // records as members.
            auto* item = static_cast<LoopNodeItem*>(_items.value(loop.id));
            for (const NodeId member : loop.members)
                item->add_node(static_cast<SimpleNodeItem*>(_items.value(member)));
        }
        for (const WireRecord& wire : model.wires) {
            // The reader keeps only wires whose ids resolved and whose port names appear in the
            // record's port lists, so both lookups are expected to find a node. The null check on
            // the ports skips a name the item did not create.
            PortItem* output = _canvas_nodes.value(wire.from_node)->output_port(wire.from_port);
            PortItem* input = _canvas_nodes.value(wire.to_node)->input_port(wire.to_port);
            if (output && input)
                connect_ports(output, input);
        }
        for (const ModelGroup& record : model.groups) {
            QList<QGraphicsItem*> members;
            for (const NodeId member : record.members)
                members << _items.value(member);
            // Groups come last so that every member item is already in the scene. The result's
            // rect is the union of all created groups' scene rects.
            auto* group = new NodeGroup(members, record.name);
            _scene->addItem(group);
            result.created_groups_rect =
                result.created_groups_rect.united(group->sceneBoundingRect());
        }
        // Holds only entries of the top-level "nodes" list, in file order. Inner loop nodes read
        // only from a loop entry are not in it.
        for (const NodeId id : reading.listed_function_nodes)
            result.created_function_nodes << static_cast<SimpleNodeItem*>(_items.value(id));
    }

private:
    QGraphicsScene* _scene;
    QHash<NodeId, QGraphicsItem*> _items;
    QHash<NodeId, CanvasNode*> _canvas_nodes;

    // Creates the item for one record and adds it to the scene. It then records the item twice: as
    // a QGraphicsItem for loop membership and groups, and as a CanvasNode for port lookup.
    void add_node(GraphModel& model, NodeId id) {
        ModelNode* record = model.node(id);
        CanvasNode* made = nullptr;
        switch (record->kind) {
        case ModelNodeKind::Function: {
            auto& node = static_cast<FunctionNodeRecord&>(*record);
            auto* item = new SimpleNodeItem(node.type, node.function, node.pos.x(), node.pos.y());
            _scene->addItem(item);
            // A catalogue function builds its own ports. A placeholder gets exactly the port names
            // the reader gathered from the file's values and wires, so those wires can still
            // attach.
            if (node.function)
                item->setup_ports();
            else
                setup_placeholder_ports(item, node.inputs, node.outputs);
            item->param_values = std::move(node.param_values);
            item->set_shows_thumbnail(node.show_thumbnail);
            made = item;
            break;
        }
        case ModelNodeKind::RangeLoop:
        case ModelNodeKind::ListLoop: {
            const auto& loop = static_cast<const LoopRecord&>(*record);
            LoopNodeItem* item = nullptr;
            if (record->kind == ModelNodeKind::ListLoop)
                item = new ListLoopNodeItem(loop.name, loop.pos.x(), loop.pos.y());
            else
                item = new RangeLoopNodeItem(loop.name, loop.pos.x(), loop.pos.y());
            item->set_settings(loop.settings);
            _scene->addItem(item);
            made = item;
            break;
        }
        case ModelNodeKind::Multithread: {
            const auto& node = static_cast<const MultithreadRecord&>(*record);
            auto* item = new MultithreadNodeItem(node.name, node.pos.x(), node.pos.y());
            item->set_settings(node.settings);
            _scene->addItem(item);
            made = item;
            break;
        }
        }
        // Both maps are keyed by model id, which is how loops, wires and groups find their items.
        _items.insert(id, made->graphics_item());
        _canvas_nodes.insert(id, made);
    }
};

} // namespace

ParamValue build_graph_document(const QGraphicsScene* scene) {
    Json nodes = Json::array(), connections = Json::array(), groups = Json::array(),
         loops = Json::array(), threads = Json::array();
    // scene->items() lists children too, so a function node inside a loop is written to "nodes"
    // like any other. Items matching none of the casts (ports, for example) are skipped.
    for (QGraphicsItem* item : scene->items()) {
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item)) {
            nodes.push_back(function_node_record(node));
        } else if (auto* wire = qgraphicsitem_cast<ConnectionItem*>(item)) {
            // A wire with no end port is left out, so only wires joined at both ends are written.
            if (!wire->end_port)
                continue;
            // Ids are written as they are. The reader keys records by the JSON text of these ids,
            // so they only need to match the node records within the same document.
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
            // Group members that are not canvas nodes are dropped from node_ids.
            for (QGraphicsItem* member : group->nodes())
                if (CanvasNode* node = as_canvas_node(member))
                    ids.push_back(node->node_id);
            groups.push_back(
                {{"name", group->group_name().toStdString()}, {"node_ids", std::move(ids)}});
        }
    }
    // These keys are the ones the reader looks up.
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

GraphLoadResult load_graph_document(QGraphicsScene* scene, const ParamValue& document,
                                    GraphLoadMode mode) {
    QPointF offset(0, 0);
    // Increment mode shifts all new content right of the existing function nodes and groups. For
    // example, a rightmost edge at 850 gives an x offset of 950. With nothing there, or everything
    // left of x = 0, right_edge stays 0 and the offset is 0.
    if (mode == GraphLoadMode::Increment) {
        qreal right_edge = 0;
        for (SimpleNodeItem* node : get_function_nodes(scene))
            right_edge = std::max(right_edge, node->sceneBoundingRect().right());
        for (QGraphicsItem* item : scene->items())
            if (item->type() == graphics_type::NODE_GROUP)
                right_edge = std::max(right_edge, item->sceneBoundingRect().right());
        offset = QPointF(right_edge > 0 ? right_edge + 100 : 0, 0);
    }

    // Read first, then built aside in a scene nobody shows: an error half way through throws
    // away only that scene, and the canvas never holds part of a file.
    GraphReading reading = read_graph_document(document, offset);
    // The result is copied first so that the build can add the groups' rect and the listed
    // function nodes.
    GraphLoadResult result = reading.result;
    // If reading or building throws, this local scene and everything in it are destroyed, and the
    // target scene has not been touched yet.
    QGraphicsScene staging;
    SceneBuilder(&staging).build(reading, result);

    // The whole document loaded: it replaces or joins the canvas in one go, bottom item first so
    // that items of equal height keep their stacking (the scene's index sorts them; without one
    // the order would be that of insertion).
    if (mode == GraphLoadMode::Overwrite)
        scene->clear();
    const QList<QGraphicsItem*> built = staging.items(Qt::AscendingOrder);
    // Only top-level items are moved, and their children follow them. addItem takes each item out
    // of the staging scene, so the staging scene's destructor does not delete anything that was
    // moved.
    for (QGraphicsItem* item : built)
        if (!item->parentItem())
            scene->addItem(item);
    return result;
}

bool load_graph_file(QGraphicsScene* scene, const QString& path, GraphLoadMode mode,
                     GraphLoadResult* result, QString* error) {
    // On a read or parse failure, read_graph_file has already written the reason into error.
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

} // namespace orvane
