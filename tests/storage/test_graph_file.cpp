/*
 * Checks the graph file layer end to end: build_graph_document turns a QGraphicsScene into a JSON
 * document, write_graph_file and read_graph_file move that document to and from disk, and
 * load_graph_document or load_graph_file rebuilds items in Overwrite or Increment mode and reports
 * a GraphLoadResult. The helpers in the anonymous namespace make nodes, find items by type, read
 * fixtures and take snapshots (picture, wire_count) so a test can compare a scene before and after
 * a load. Each slot builds its own scenes, so slots share only the temporary directory `dir` and
 * the working directory entered in initTestCase. Data-driven slots pair a `_data` method that
 * declares columns and rows with a slot of the same name that QFETCHes them.
 */
#include "config/limited_child.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_group.h"
#include "core/graphics/placeholder_node.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "storage/graph_file.h"
#include "test_support.h"

#include <QFile>
#include <QGraphicsScene>
#include <QTemporaryDir>

using namespace orvane;
using Json = ParamValue;

namespace {

// Looks up the node function by name and places the node at (x, y). The scene takes ownership
// through addItem, and setup_ports runs only after the node is in the scene, the order every test
// here follows when it builds a node by hand.
SimpleNodeItem* add_node(QGraphicsScene& scene, const QString& name, qreal x, qreal y) {
    auto* node = new SimpleNodeItem(name, get_node_function(name), x, y);
    scene.addItem(node);
    node->setup_ports();
    return node;
}

// Walks every item, children included, and keeps those that qgraphicsitem_cast accepts (it
// compares the item's type() with T's Type). The list follows scene.items() order, so `.value(0)`
// on the result is the match topmost in stacking order, or null when there is none.
template <typename T> QList<T*> items_of(const QGraphicsScene& scene) {
    QList<T*> found;
    for (QGraphicsItem* item : scene.items())
        if (auto* cast = qgraphicsitem_cast<T*>(item))
            found << cast;
    return found;
}

// Fixtures live under ORVANE_TEST_DATA_DIR/graphs. A file that cannot be opened gives a null
// document instead of an error, so the load that follows fails on the document's shape.
Json fixture(const QString& name) {
    QFile file(QStringLiteral(ORVANE_TEST_DATA_DIR "/graphs/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString());
}

// An unreadable file gives an empty byte array, so a missing file compares equal to an empty one.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A node type that the catalogue does not have until a test adds it.
NodeFunctionPtr outside_function(const QString& name) {
    auto function = std::make_shared<NodeFunction>();
    function->name = name;
    function->func_name = QStringLiteral("outside");
    function->source = QStringLiteral("def outside(a=1, b=2) -> int:\n    return a + b\n");
    // These defaults (a=1, b=2) are what an upgraded placeholder gets for values its file lacked:
    // in missing_types_become_placeholders `a` becomes 1 while the saved `b` of 5 is kept.
    function->parameters = {{QStringLiteral("a"), true, 1, QStringLiteral("int")},
                            {QStringLiteral("b"), true, 2, QStringLiteral("int")}};
    function->has_return = true;
    function->return_annotation = QStringLiteral("int");
    function->is_custom = true;
    return function;
}

// The items of a scene as a comparable picture: every top-level item's type and position.
QStringList picture(const QGraphicsScene& scene) {
    QStringList lines;
    for (QGraphicsItem* item : scene.items())
        if (!item->parentItem())
            lines << QStringLiteral("%1@%2,%3").arg(item->type()).arg(item->x()).arg(item->y());
    lines.sort();
    return lines;
}

int wire_count(const QGraphicsScene& scene) {
    int count = 0;
    for (ConnectionItem* wire : items_of<ConnectionItem>(scene))
        count += wire->end_port ? 1 : 0;
    return count;
}

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase first. `dir` lives as long
// as the test object, so every file written under it is shared by all slots and is deleted with
// the directory at the end.
class TestGraphFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    // Runs once, before any test slot.
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void round_trip_keeps_nodes_wires_containers_and_layout() {
        QGraphicsScene scene;
        // The value holds non-ASCII text and a space, which the checks on the written text and on
        // the loaded node look for unchanged.
        SimpleNodeItem* number = add_node(scene, QStringLiteral("整数"), 10, 20);
        number->param_values["value"] = "中文 7";
        SimpleNodeItem* printer = add_node(scene, QStringLiteral("打印节点"), 300, 20);
        connect_ports(number->output_port(QStringLiteral("output")),
                      printer->input_port(QStringLiteral("data")));
        // The loop gets a negative start and step so the round trip is checked with signed
        // settings and not only with the defaults.
        auto* loop = new RangeLoopNodeItem(QStringLiteral("我的循环"), 0, 200);
        scene.addItem(loop);
        loop->set_range_start(-5);
        loop->set_range_step(-2);
        // The inner node is added to the scene first and then handed to the loop; the document
        // lists it both in "nodes" and in the loop's "inner_nodes", and loading must make it only
        // once.
        SimpleNodeItem* inner = add_node(scene, QStringLiteral("字符串"), 40, 260);
        loop->add_node(inner);
        connect_ports(loop->output_port(QStringLiteral("迭代值")),
                      inner->input_port(QStringLiteral("value")));
        auto* threads = new MultithreadNodeItem(QStringLiteral("并发"), 500, 300);
        scene.addItem(threads);
        threads->set_thread_count(8);
        threads->set_return_order(MultithreadNodeItem::ORDER_COMPLETION.toStdString());

        const QString path = dir.filePath(QStringLiteral("graph.json"));
        const Json document = build_graph_document(&scene);
        QString error;
        QVERIFY(write_graph_file(path, document, &error));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // These three checks fix the file's text form: an object indented by four spaces with
        // "nodes" first, non-ASCII text written as it is, and a whole coordinate written with a
        // decimal point as 10.0.
        QVERIFY(text.startsWith("{\n    \"nodes\": ["));
        QVERIFY(text.contains("\"中文 7\""));
        QVERIFY(text.contains("\"x\": 10.0"));
        // Iterating the document yields keys in stored order, so this comparison needs the
        // document to keep its sections in exactly this order.
        std::vector<std::string> keys;
        for (auto it = document.begin(); it != document.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string>{"nodes", "connections", "groups", "loop_nodes",
                                                 "thread_nodes"}));
        QCOMPARE(document["nodes"].size(), size_t(3)); // the inner node is listed too
        QCOMPARE(document["loop_nodes"][0]["inner_nodes"].size(), size_t(1));

        QGraphicsScene loaded;
        const GraphLoadResult result =
            load_graph_document(&loaded, *read_graph_file(path, &error), GraphLoadMode::Overwrite);
        // 5 created items: the three simple nodes (number, printer, inner), the loop and the
        // multithread node.
        QCOMPARE(result.created_count, 5);
        QCOMPARE(items_of<SimpleNodeItem>(loaded).size(), 3); // inner node made once
        // The two wires are number→printer and loop "迭代值"→inner "value".
        QCOMPARE(wire_count(loaded), 2);
        LoopNodeItem* loaded_loop = items_of<LoopNodeItem>(loaded).value(0);
        QVERIFY(loaded_loop);
        QCOMPARE(loaded_loop->loop_name(), QStringLiteral("我的循环"));
        QCOMPARE(loaded_loop->range_start(), -5);
        QCOMPARE(loaded_loop->range_step(), -2);
        QCOMPARE(loaded_loop->nodes().size(), 1);
        MultithreadNodeItem* loaded_threads = items_of<MultithreadNodeItem>(loaded).value(0);
        QCOMPARE(loaded_threads->thread_count(), 8);
        QCOMPARE(loaded_threads->return_order(), MultithreadNodeItem::ORDER_COMPLETION);
        // Values and position are checked only on the "整数" node, the one with a non-ASCII value
        // and a known spot of (10, 20).
        for (SimpleNodeItem* node : items_of<SimpleNodeItem>(loaded))
            if (node->name == QStringLiteral("整数")) {
                QCOMPARE(node->param_values["value"], Json("中文 7"));
                QCOMPARE(node->pos(), QPointF(10, 20));
            }
        // A second document from the loaded scene is the same graph.
        QCOMPARE(build_graph_document(&loaded)["nodes"].size(), size_t(3));
    }

    // Groups come back with their names and members, whatever kind the members are; loading
    // over a canvas that holds groups clears it without trouble.
    // Range settings past 64 bits load as they are written and are written back the same: a
    // load and a save never turn them into the defaults.
    void range_settings_past_64_bits_round_trip() {
        // The range values written here do not fit in 64 bits; they go straight into a file so the
        // test reads them through read_graph_file as a user's file would be read.
        const QString path = dir.filePath(QStringLiteral("big_range.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"nodes": [], "connections": [], "loop_nodes": [{"id": 1, "type": "loop",
            "loop_type": "range", "loop_name": "L", "x": 0, "y": 0,
            "range_start": 1180591620717411303424, "range_end": -1180591620717411303427,
            "range_step": -1267650600228229401496703205376, "inner_nodes": []}]})");
        file.close();
        QString error;
        const std::optional<Json> document = read_graph_file(path, &error);
        QVERIFY2(document, qPrintable(error));
        QGraphicsScene scene;
        load_graph_document(&scene, *document, GraphLoadMode::Overwrite);
        LoopNodeItem* loop = items_of<LoopNodeItem>(scene).value(0);
        QVERIFY(loop);
        const Json saved = build_graph_document(&scene)["loop_nodes"][0];
        // Each saved range key must equal the JSON value read from the file, so a save after a
        // load gives back the same number rather than a clamped or defaulted one.
        for (const char* key : {"range_start", "range_end", "range_step"})
            QCOMPARE(saved[key], (*document)["loop_nodes"][0][key]);
        // With these settings the loop's settings report a single iteration, and its first
        // iterator values hold only the start exactly as written.
        QCOMPARE(loop->settings().iteration_count(), qint64(1));
        QCOMPARE(loop->settings().first_iterator_values(3),
                 Json::array({(*document)["loop_nodes"][0]["range_start"]}));
    }

    void groups_round_trip() {
        QGraphicsScene scene;
        SimpleNodeItem* number = add_node(scene, QStringLiteral("整数"), 0, 0);
        SimpleNodeItem* text = add_node(scene, QStringLiteral("字符串"), 0, 200);
        add_node(scene, QStringLiteral("打印节点"), 300, 0); // in no group
        auto* loop = new RangeLoopNodeItem(QStringLiteral("循环"), 300, 300);
        scene.addItem(loop);
        // Group "甲" mixes a simple node and a loop, "乙" holds one simple node, and the printer
        // stays outside any group, so the document must record two groups of sizes 2 and 1.
        scene.addItem(new NodeGroup({number, loop}, QStringLiteral("甲")));
        scene.addItem(new NodeGroup({text}, QStringLiteral("乙")));
        const Json document = build_graph_document(&scene);
        QCOMPARE(document["groups"].size(), size_t(2));
        for (const Json& entry : document["groups"]) {
            const bool first = entry["name"] == Json("甲");
            QCOMPARE(entry["node_ids"].size(), size_t(first ? 2 : 1));
        }

        // The document is loaded back over the same scene it came from, so Overwrite must clear a
        // canvas that already holds groups and their members.
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        QCOMPARE(result.group_count, 2);
        // The summary counts 4 nodes (three simple nodes plus the loop) and 2 groups.
        QCOMPARE(graph_loaded_summary(result),
                 QStringLiteral("已成功加载图表，共 4 个节点，2 个组"));
        QHash<QString, QStringList> members;
        QRectF groups_rect;
        for (NodeGroup* group : items_of<NodeGroup>(scene)) {
            for (QGraphicsItem* member : group->nodes())
                members[group->group_name()] << as_canvas_node(member)->display_name();
            groups_rect = groups_rect.united(group->sceneBoundingRect());
        }
        // Member order inside a group is not fixed, so the two names of "甲" are sorted before the
        // comparison.
        members[QStringLiteral("甲")].sort();
        QCOMPARE(members[QStringLiteral("甲")], (QStringList{"循环", "整数"}));
        QCOMPARE(members[QStringLiteral("乙")], QStringList{"字符串"});
        // created_groups_rect must be the union of the scene bounding rects of the groups made by
        // the load.
        QCOMPARE(result.created_groups_rect, groups_rect);
    }

    // A group file loaded in increment mode becomes one new group of everything it made, placed
    // right of the rightmost node or group already there.
    void group_file_loads_as_one_group() {
        QGraphicsScene source;
        SimpleNodeItem* number = add_node(source, QStringLiteral("整数"), 10, 20);
        SimpleNodeItem* printer = add_node(source, QStringLiteral("打印节点"), 300, 20);
        connect_ports(number->output_port(QStringLiteral("output")),
                      printer->input_port(QStringLiteral("data")));
        auto* saved = new NodeGroup({number, printer}, QStringLiteral("存档组"));
        source.addItem(saved);
        const QString path = dir.filePath(QStringLiteral("group.json"));
        // The group file holds the two members and the wire between them.
        QVERIFY(saved->save_group_to_file(path));

        QGraphicsScene scene;
        SimpleNodeItem* existing = add_node(scene, QStringLiteral("整数"), 0, 0);
        auto* existing_group = new NodeGroup({existing}, QStringLiteral("组 1"));
        scene.addItem(existing_group);
        // The group's frame reaches past its node, so the new content must be placed from the
        // group's right edge and not the node's.
        const qreal right = existing_group->sceneBoundingRect().right();
        QVERIFY(right > existing->sceneBoundingRect().right());

        GraphLoadResult result;
        QString error;
        QVERIFY(load_graph_file(&scene, path, GraphLoadMode::Increment, &result, &error));
        QCOMPARE(result.created_count, 2);
        QCOMPARE(result.group_count, 1);
        QCOMPARE(wire_count(scene), 1);
        NodeGroup* loaded = nullptr;
        for (NodeGroup* group : items_of<NodeGroup>(scene))
            if (group != existing_group)
                loaded = group;
        QVERIFY(loaded);
        QCOMPARE(loaded->group_name(), QStringLiteral("存档组"));
        QCOMPARE(loaded->nodes().size(), 2);
        for (SimpleNodeItem* node : result.created_function_nodes)
            QVERIFY(loaded->contains_node(node));
        // The new content moves right by right + 100 from its saved x: "整数", saved at x 10, lands
        // at 10 + right + 100, and the printer, saved at 300, at 300 + right + 100.
        QCOMPARE(
            result.created_function_nodes.first()->pos().x(),
            (result.created_function_nodes.first()->name == QStringLiteral("整数") ? 10 : 300) +
                right + 100);
    }

    // Loop and multithread members are written into the group file with their settings, a loop
    // with its member nodes, and come back as one group; nothing is left out of the file.
    void group_file_keeps_containers_data() {
        QTest::addColumn<QStringList>("grouped");
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("wires");
        QTest::addColumn<int>("group_size");
        // Columns: which source items go in the group, how many items the load makes, how many
        // wires it restores, and how many members the loaded group has.
        QTest::newRow("loop and its member") << QStringList{"loop", "inner"} << 2 << 1 << 2;
        // The member travels inside the loop's record and joins the group when it is read.
        QTest::newRow("loop without its member") << QStringList{"loop"} << 2 << 1 << 2;
        // The printer's wire from the multithread node is kept, while the number→"线程数量" wire is
        // lost because the number node is not in the file: 2 items, 1 wire.
        QTest::newRow("multithread node and the node it feeds")
            << QStringList{"threads", "printer"} << 2 << 1 << 2;
        // All five items and all three wires (loop→inner, threads→printer, number→threads) come
        // back in one group of five.
        QTest::newRow("everything")
            << QStringList{"number", "loop", "inner", "threads", "printer"} << 5 << 3 << 5;
    }
    void group_file_keeps_containers() {
        QFETCH(QStringList, grouped);
        QFETCH(int, made);
        QFETCH(int, wires);
        QFETCH(int, group_size);
        QGraphicsScene source;
        QHash<QString, QGraphicsItem*> items;
        SimpleNodeItem* number = add_node(source, QStringLiteral("整数"), 10, 20);
        auto* loop = new RangeLoopNodeItem(QStringLiteral("组里的循环"), 0, 200);
        source.addItem(loop);
        loop->set_range_start(3);
        loop->set_range_end(9);
        loop->set_range_step(2);
        SimpleNodeItem* inner = add_node(source, QStringLiteral("字符串"), 40, 260);
        loop->add_node(inner);
        connect_ports(loop->output_port(QStringLiteral("迭代值")),
                      inner->input_port(QStringLiteral("value")));
        auto* threads = new MultithreadNodeItem(QStringLiteral("组里的并发"), 500, 300);
        source.addItem(threads);
        threads->set_thread_count(3);
        threads->set_input_list("[1, 2]");
        SimpleNodeItem* printer = add_node(source, QStringLiteral("打印节点"), 800, 300);
        connect_ports(threads->output_port(QStringLiteral("汇总结果")),
                      printer->input_port(QStringLiteral("data")));
        connect_ports(number->output_port(QStringLiteral("output")),
                      threads->input_port(QStringLiteral("线程数量")));
        // Names map row data to the items just built, so each row picks its group members by name.
        items = {{"number", number}, {"loop", loop}, {"inner", inner}, {"threads", threads},
                 {"printer", printer}};
        QList<QGraphicsItem*> members;
        for (const QString& name : grouped)
            members << items.value(name);
        auto* group = new NodeGroup(members, QStringLiteral("容器组"));
        source.addItem(group);
        const QString path = dir.filePath(QStringLiteral("container_group.json"));
        QString error;
        QVERIFY2(group->save_group_to_file(path, &error), qPrintable(error));

        QGraphicsScene scene;
        GraphLoadResult result;
        // Loading into an empty scene in Overwrite mode keeps saved positions, which lets the
        // inner node's position below be checked as (40, 260).
        QVERIFY2(load_graph_file(&scene, path, GraphLoadMode::Overwrite, &result, &error),
                 qPrintable(error));
        QCOMPARE(result.created_count, made);
        QCOMPARE(wire_count(scene), wires);
        QCOMPARE(result.group_count, 1);
        NodeGroup* loaded = items_of<NodeGroup>(scene).value(0);
        QCOMPARE(loaded->group_name(), QStringLiteral("容器组"));
        QCOMPARE(loaded->nodes().size(), group_size);
        if (grouped.contains(QStringLiteral("loop"))) {
            LoopNodeItem* loaded_loop = items_of<LoopNodeItem>(scene).value(0);
            QVERIFY(loaded_loop);
            QCOMPARE(loaded_loop->loop_name(), QStringLiteral("组里的循环"));
            QCOMPARE(loaded_loop->range_start(), 3);
            QCOMPARE(loaded_loop->range_end(), 9);
            QCOMPARE(loaded_loop->range_step(), 2);
            QCOMPARE(loaded_loop->nodes().size(), 1);
            QCOMPARE(loaded_loop->nodes().first()->name, QStringLiteral("字符串"));
            QCOMPARE(loaded_loop->nodes().first()->pos(), QPointF(40, 260));
        }
        if (grouped.contains(QStringLiteral("threads"))) {
            MultithreadNodeItem* loaded_threads = items_of<MultithreadNodeItem>(scene).value(0);
            QVERIFY(loaded_threads);
            QCOMPARE(loaded_threads->node_name(), QStringLiteral("组里的并发"));
            QCOMPARE(loaded_threads->thread_count(), 3);
            QCOMPARE(loaded_threads->input_list(), QStringLiteral("[1, 2]"));
        }
        // Each row writes to the same path, so the file is removed before the next row.
        QFile::remove(path);
    }

    // A group that holds no node is not written at all: an empty file is never reported saved.
    void empty_group_is_not_saved() {
        QGraphicsScene scene;
        auto* group = new NodeGroup({}, QStringLiteral("空组"));
        scene.addItem(group);
        const QString path = dir.filePath(QStringLiteral("empty_group.json"));
        QString error;
        // The save fails with this message and leaves no file behind.
        QVERIFY(!group->save_group_to_file(path, &error));
        QCOMPARE(error, QStringLiteral("组中没有节点"));
        QVERIFY(!QFile::exists(path));
    }

    void odd_entries_are_repaired_or_skipped() {
        const Json document = fixture(QStringLiteral("odd_entries.json"));
        QGraphicsScene scene;
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        // 8 created items, listed by their fixture ids in the comment beside the count.
        QCOMPARE(result.created_count, 8); // ids 1, 2 (a placeholder), 3, 10, 11, 12, 13, 20
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 3);
        QCOMPARE(wire_count(scene), 2); // the placeholder keeps its wire; "nope" is no port

        QHash<QString, LoopNodeItem*> loops;
        for (LoopNodeItem* loop : items_of<LoopNodeItem>(scene))
            loops.insert(loop->loop_name(), loop);
        QVERIFY(loops[QStringLiteral("L1")]->is_range_loop());
        QCOMPARE(loops[QStringLiteral("L1")]->get_iterator_values(), Json({3, 4, 5, 6}));
        QCOMPARE(loops[QStringLiteral("L1")]->nodes().size(), 1); // the node from "nodes"
        // The loop, made after its member, is still drawn under it.
        const QList<QGraphicsItem*> stacking = scene.items();
        QVERIFY(stacking.indexOf(loops[QStringLiteral("L1")]->nodes().first()) <
                stacking.indexOf(loops[QStringLiteral("L1")]));
        QCOMPARE(loops[QStringLiteral("L2")]->list_data(), QStringLiteral(R"([1, "二"])"));
        QCOMPARE(loops[QStringLiteral("L3")]->list_data(), QStringLiteral("[]"));
        // A value that cannot be converted keeps what was restored before it.
        QCOMPARE(loops[QStringLiteral("L4")]->range_start(), 2);
        QCOMPARE(loops[QStringLiteral("L4")]->range_end(), 10);

        MultithreadNodeItem* threads = items_of<MultithreadNodeItem>(scene).value(0);
        QCOMPARE(threads->node_name(), QStringLiteral("多线程处理"));
        // After the fixture's thread entry is read, the node is expected to have thread count 1,
        // input order and an empty list "[]".
        QCOMPARE(threads->thread_count(), 1);
        QCOMPARE(threads->return_order(), MultithreadNodeItem::ORDER_INPUT);
        QCOMPARE(threads->input_list(), QStringLiteral("[]"));
    }

    void increment_mode_places_content_right_of_existing_nodes() {
        QGraphicsScene scene;
        // The existing node sits at x 380; its right edge is the reference the Increment load
        // places the new content from.
        SimpleNodeItem* existing = add_node(scene, QStringLiteral("整数"), 380, 0);
        const qreal right = existing->sceneBoundingRect().right();
        const Json document = fixture(QStringLiteral("loop_with_inner_node.json"));
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Increment);
        QCOMPARE(result.created_count, 3);
        QCOMPARE(result.created_function_nodes.size(), 1);
        // The expected position is right + 100 + 5 on x and 7 on y: the new content moves right
        // and its y stays as it is.
        QCOMPARE(result.created_function_nodes[0]->pos(), QPointF(right + 100 + 5, 7));
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 3);

        // The same document in Increment mode on an empty scene must not move anything.
        QGraphicsScene empty;
        load_graph_document(&empty, document, GraphLoadMode::Increment);
        for (SimpleNodeItem* node : items_of<SimpleNodeItem>(empty))
            if (node->name == QStringLiteral("字符串"))
                QCOMPARE(node->pos(), QPointF(20, 150)); // no offset on an empty canvas
    }

    void documents_that_are_not_graphs_fail_before_clearing() {
        QGraphicsScene scene;
        add_node(scene, QStringLiteral("整数"), 0, 0);
        // Three shapes that are not graphs: a top-level array, "nodes" that is not a list, and a
        // node entry that is not an object; each must throw std::runtime_error.
        for (const char* text : {"[1, 2]", R"({"nodes": 5})", R"({"nodes": [7]})"}) {
            bool failed = false;
            try {
                load_graph_document(&scene, Json::parse(text), GraphLoadMode::Increment);
            } catch (const std::runtime_error&) {
                failed = true;
            }
            QVERIFY2(failed, text);
        }
        bool failed = false;
        try {
            // In Overwrite mode the bad document must throw before the canvas is cleared, so the
            // node added above is still there afterwards.
            load_graph_document(&scene, Json::parse("[]"), GraphLoadMode::Overwrite);
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 1);

        QString error;
        // A file that does not exist gives no document and a non-empty message.
        QVERIFY(!read_graph_file(dir.filePath(QStringLiteral("missing.json")), &error));
        QVERIFY(!error.isEmpty());
    }

    // A document that fails anywhere (late entries included) changes nothing on the canvas, in
    // either mode: it is built whole before the canvas is touched.
    void failed_load_leaves_the_scene_as_it_was_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("document");
        // The shared "nodes" section ends in "],", so each case can follow it with further
        // sections; chopped(2) removes that "]," so one more node entry can be added to the list
        // before it is closed again.
        const QString nodes =
            QStringLiteral(R"("nodes": [{"id": 1, "type": "整数", "x": 5, "y": 5},
                                        {"id": 2, "type": "打印节点", "x": 300, "y": 5}],)");
        const QList<std::pair<const char*, QString>> documents = {
            {"bad wire entry", nodes + QStringLiteral(R"("connections": [5])")},
            {"groups not a list",
             nodes + QStringLiteral(R"("connections": [{"from_node": 1, "from_port": "output",
                                     "to_node": 2, "to_port": "data"}], "groups": 7)")},
            {"bad inner node",
             nodes + QStringLiteral(R"("loop_nodes": [{"id": 3, "inner_nodes": ["x"]}])")},
            {"bad coordinate late", nodes.chopped(2) +
                                        QStringLiteral(R"(, {"id": 4, "type": "整数", "x": "左"}])")},
            {"missing id late",
             nodes.chopped(2) + QStringLiteral(R"(, {"type": "整数"}])")},
        };
        for (const auto& [name, body] : documents) {
            // Each body is wrapped in braces to make a whole object, and every case runs once per
            // mode.
            const QString text = QLatin1Char('{') + body + QLatin1Char('}');
            QTest::addRow("overwrite, %s", name) << int(GraphLoadMode::Overwrite) << text;
            QTest::addRow("increment, %s", name) << int(GraphLoadMode::Increment) << text;
        }
    }
    void failed_load_leaves_the_scene_as_it_was() {
        QFETCH(int, mode);
        QFETCH(QString, document);
        // Parsing with exceptions off and checking is_discarded shows the text is valid JSON, so a
        // failure below comes from the loader and not from the parser.
        const Json parsed = Json::parse(document.toStdString(), nullptr, false);
        QVERIFY2(!parsed.is_discarded(), qPrintable(document));
        QGraphicsScene scene;
        SimpleNodeItem* number = add_node(scene, QStringLiteral("整数"), 0, 0);
        SimpleNodeItem* printer = add_node(scene, QStringLiteral("打印节点"), 300, 0);
        connect_ports(number->output_port(QStringLiteral("output")),
                      printer->input_port(QStringLiteral("data")));
        scene.addItem(new NodeGroup({number}, QStringLiteral("原来的组")));
        // The snapshot covers top-level items, including the group and the wire, and the document
        // covers ids, values and connections, so any partial change shows up in one of them.
        const QStringList before = picture(scene);
        const Json document_before = build_graph_document(&scene);

        bool failed = false;
        try {
            load_graph_document(&scene, parsed, GraphLoadMode(mode));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(picture(scene), before);
        QCOMPARE(build_graph_document(&scene), document_before);
    }

    // Nodes of types the catalogue lacks stay as placeholders: position, values and wires kept,
    // written back unchanged, counted per type; they become the real node when the type appears.
    void missing_types_become_placeholders() {
        // The catalogue is reset at the start and again at the end, so "外部节点" is absent while the
        // file loads, and its addition further down does not carry over into later tests.
        reset_node_library();
        const Json document = Json::parse(R"({
            "nodes": [
                {"id": 1, "type": "整数", "x": 0.0, "y": 0.0, "param_values": {"value": "7"}},
                {"id": 2, "type": "外部节点", "x": 300.0, "y": 40.0,
                 "param_values": {"b": 5, "extra": [1, "二"]}},
                {"id": 3, "type": "打印节点", "x": 600.0, "y": 0.0},
                {"id": 4, "type": "拼错的节点", "x": 300.0, "y": 300.0},
                {"id": 5, "type": "外部节点", "x": 300.0, "y": 500.0}
            ],
            "connections": [
                {"from_node": 1, "from_port": "output", "to_node": 2, "to_port": "a"},
                {"from_node": 2, "from_port": "output", "to_node": 3, "to_port": "data"},
                {"from_node": 2, "from_port": "output", "to_node": 5, "to_port": "a"}
            ],
            "groups": [],
            "loop_nodes": [{"id": 10, "loop_type": "range", "loop_name": "环", "x": 0.0,
                            "y": 600.0, "inner_nodes": [
                                {"id": 11, "type": "外部节点", "x": 20.0, "y": 650.0}]}],
            "thread_nodes": []
        })");
        QGraphicsScene scene;
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        // 7 created items: nodes 1 to 5, loop 10 and inner node 11. The 4 placeholders are ids 2,
        // 4, 5 and 11; three of them share the type "外部节点".
        QCOMPARE(result.created_count, 7);
        QCOMPARE(result.placeholder_count, 4);
        QCOMPARE(result.missing_types,
                 (QList<std::pair<QString, int>>{{QStringLiteral("外部节点"), 3},
                                                 {QStringLiteral("拼错的节点"), 1}}));
        QCOMPARE(missing_types_text(result), QStringLiteral("'外部节点'（3 个）、'拼错的节点'（1 个）"));
        QVERIFY(!graph_loaded_summary(result).contains(QStringLiteral("成功")));
        QCOMPARE(graph_load_warnings(result).size(), 1);
        QVERIFY(graph_load_warnings(result)[0].contains(missing_types_text(result)));
        // All three wires survive even though each touches a placeholder.
        QCOMPARE(wire_count(scene), 3);

        SimpleNodeItem* outside = nullptr;
        for (SimpleNodeItem* node : items_of<SimpleNodeItem>(scene))
            if (node->pos() == QPointF(300, 40))
                outside = node;
        QVERIFY(is_placeholder(outside));
        QCOMPARE(outside->name, QStringLiteral("外部节点"));
        // The placeholder has port "a" and "output", which the wires use, and "b", which is among
        // its saved values.
        QVERIFY(outside->input_port(QStringLiteral("a")));
        QVERIFY(outside->input_port(QStringLiteral("b")));
        QVERIFY(outside->output_port(QStringLiteral("output")));
        QCOMPARE(outside->param_values, Json({{"b", 5}, {"extra", {1, "二"}}}));
        QCOMPARE(items_of<LoopNodeItem>(scene).value(0)->nodes().size(), 1);

        // Saved back as it was read.
        const Json saved = build_graph_document(&scene);
        // 6 node entries: the five from "nodes" plus the inner node of the loop.
        QCOMPARE(saved["nodes"].size(), size_t(6)); // the inner node is listed too
        QCOMPARE(saved["connections"].size(), size_t(3));
        bool found = false;
        for (const Json& entry : saved["nodes"])
            if (entry["type"] == Json("外部节点") && entry["y"] == Json(40.0)) {
                found = true;
                QCOMPARE(entry["param_values"], Json({{"b", 5}, {"extra", {1, "二"}}}));
            }
        QVERIFY(found);

        // The type appears: the placeholders become the node, values over defaults, wires kept.
        QCOMPARE(upgrade_placeholders(scene.items(), QStringLiteral("外部节点")), 0);
        add_node_to_library(QStringLiteral("外部节点"), outside_function(QStringLiteral("外部节点")),
                            QStringLiteral("外部"));
        // Ids 2, 5 and 11 become the real node; id 4, whose type is still unknown, stays a
        // placeholder, as the count of 1 below shows.
        QCOMPARE(upgrade_placeholders(scene.items(), QStringLiteral("外部节点")), 3);
        QVERIFY(!is_placeholder(outside));
        QVERIFY(outside->is_custom_node);
        QCOMPARE(outside->pos(), QPointF(300, 40));
        // The function default fills "a" with 1, the saved "b" of 5 wins over the default 2, and
        // "extra", which is no parameter, is kept.
        QCOMPARE(outside->param_values, Json({{"a", 1}, {"b", 5}, {"extra", {1, "二"}}}));
        // "a" keeps its one incoming wire from node 1, and "output" keeps its two outgoing wires
        // to nodes 3 and 5.
        QCOMPARE(outside->input_port(QStringLiteral("a"))->connections.size(), 1);
        QCOMPARE(outside->output_port(QStringLiteral("output"))->connections.size(), 2);
        QCOMPARE(wire_count(scene), 3);
        int still_missing = 0;
        for (SimpleNodeItem* node : items_of<SimpleNodeItem>(scene))
            still_missing += is_placeholder(node) ? 1 : 0;
        QCOMPARE(still_missing, 1);
        reset_node_library();
    }

    // Identical wires are one wire, with one line giving the count of the dropped copies.
    void identical_wires_load_once_data() {
        QTest::addColumn<int>("copies");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("a thousand") << 1000;
    }
    void identical_wires_load_once() {
        QFETCH(int, copies);
        Json wires = Json::array();
        // Every copy is the same entry, 1.output to 2.data.
        for (int i = 0; i < copies; ++i)
            wires.push_back(
                {{"from_node", 1}, {"from_port", "output"}, {"to_node", 2}, {"to_port", "data"}});
        const Json document = {
            {"nodes",
             {{{"id", 1}, {"type", "整数"}}, {{"id", 2}, {"type", "打印节点"}, {"x", 300.0}}}},
            {"connections", wires}};
        QGraphicsScene scene;
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        QCOMPARE(wire_count(scene), 1);
        // All copies but the first count as dropped: 1000 copies give 999.
        QCOMPARE(result.duplicate_wires, copies - 1);
        const QStringList warnings = graph_load_warnings(result);
        // With nothing dropped there must be no warning at all.
        if (copies == 1) {
            QVERIFY(warnings.isEmpty());
        } else {
            QCOMPARE(warnings.size(), 1);
            QVERIFY(warnings[0].contains(QString::number(copies - 1)));
        }
        QCOMPARE(build_graph_document(&scene)["connections"].size(), size_t(1));
    }

    // Group entries that list the same nodes: each node ends in the last group that lists it,
    // groups left without members are not made, and nothing is made only to be disbanded.
    void groups_listing_the_same_nodes_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("2 entries") << 2;
        QTest::newRow("30 entries") << 30;
        QTest::newRow("200 entries") << 200;
    }
    void groups_listing_the_same_nodes() {
        QFETCH(int, entries);
        Json groups = Json::array();
        // Every generated entry lists nodes 1 and 2, and one more entry lists only node 3.
        for (int i = 0; i < entries; ++i)
            groups.push_back({{"name", QStringLiteral("组 %1").arg(i).toStdString()},
                              {"node_ids", {1, 2}}});
        groups.push_back({{"name", "另一组"}, {"node_ids", {3}}});
        const Json document = {{"nodes",
                                {{{"id", 1}, {"type", "整数"}},
                                 {{"id", 2}, {"type", "打印节点"}, {"x", 300.0}},
                                 {{"id", 3}, {"type", "整数"}, {"y", 300.0}}}},
                               {"groups", groups}};
        QGraphicsScene scene;
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        // Only two groups are made: the last of the repeated entries, named "组 <entries - 1>" (for
        // 30 entries "组 29"), and "另一组".
        QCOMPARE(result.group_count, 2);
        QCOMPARE(items_of<NodeGroup>(scene).size(), 2);
        for (NodeGroup* group : items_of<NodeGroup>(scene)) {
            if (group->group_name() == QStringLiteral("另一组")) {
                QCOMPARE(group->nodes().size(), 1);
                continue;
            }
            QCOMPARE(group->group_name(), QStringLiteral("组 %1").arg(entries - 1));
            QCOMPARE(group->nodes().size(), 2);
        }
        // Exactly one warning is expected, however many entries repeat.
        QCOMPARE(graph_load_warnings(result).size(), 1);
        QCOMPARE(build_graph_document(&scene)["groups"].size(), size_t(2));
    }

    // A full disk (here a file size limit in a child process) fails the save and keeps the old
    // file byte for byte.
    void failed_write_keeps_the_old_file() {
        const QString path = dir.filePath(QStringLiteral("kept.json"));
        QGraphicsScene scene;
        QString error;
        // The first file is written from an empty scene; its bytes are what must survive the
        // failed save.
        QVERIFY(write_graph_file(path, build_graph_document(&scene), &error));
        const QByteArray old_bytes = read_bytes(path);
        // A node with an 8000-character value makes the new document larger than the one already
        // on disk.
        add_node(scene, QStringLiteral("字符串"), 0, 0)->param_values["value"] =
            std::string(8000, 'x');
        const Json document = build_graph_document(&scene);

        const testing::ChildOutcome outcome = testing::run_in_limited_child(
            [&] {
                QString child_error;
                const bool ok = write_graph_file(path, document, &child_error);
                // The child prints its error to stdout so that the parent can read it from
                // outcome.output.
                std::fputs(child_error.toUtf8().constData(), stdout);
                return ok;
            },
            1000);
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.result);
        // The child finished, the save returned false, the message names the path, and the old
        // bytes are untouched.
        QCOMPARE(outcome.output, QStringLiteral("File too large: ") + path);
        QCOMPARE(read_bytes(path), old_bytes);
    }

    // A file of several gigabytes or an endless device is refused before it exhausts memory, and
    // the canvas keeps what it had.
    void oversized_files_are_refused_data() {
        // A row with an empty path means a file made by the test itself; "/dev/zero" never reaches
        // an end.
        QTest::addColumn<QString>("path"); // empty: a sparse file just above the limit
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("oversized file") << "";
    }
    void oversized_files_are_refused() {
        QFETCH(QString, path);
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("huge.json"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Resizing makes a sparse file one byte over MAX_GRAPH_FILE_SIZE without writing its
            // data.
            QVERIFY(file.resize(MAX_GRAPH_FILE_SIZE + 1));
        }
        QGraphicsScene scene;
        add_node(scene, QStringLiteral("整数"), 0, 0);
        GraphLoadResult result;
        QString error;
        QVERIFY(!load_graph_file(&scene, path, GraphLoadMode::Overwrite, &result, &error));
        QCOMPARE(error, QStringLiteral("文件超过 512 MB 的大小上限: ") + path);
        // The refused load leaves the one existing node in place.
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 1);
        // Only the file this test created under `dir` is removed, never the device.
        if (path.startsWith(dir.path()))
            QFile::remove(path);
    }
};

// QTEST_MAIN supplies main(), which runs every slot of TestGraphFile; the .moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestGraphFile)
#include "test_graph_file.moc"
