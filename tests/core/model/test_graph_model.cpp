// Reading a graph file into a model, and the run's copy taken from that model: the same copy
// the canvas gives after loading the same file, so that `orvane run` and `orvane export` (which
// read files without a canvas) run exactly what the window runs.

#include "core/graphics/graph_snapshot_builder.h"
#include "core/model/model_snapshot.h"
#include "core/nodes/node_library.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "values/json_reader.h"

#include <QDirIterator>
#include <QGraphicsScene>
#include <QHash>
#include <QTest>

using namespace orvane;

namespace {

// Parses an inline fixture; qFatal stops the whole test program when the text is not JSON, so a
// typo in a fixture cannot become a row that silently tests nothing.
ParamValue document_of(const char* text) {
    const std::optional<ParamValue> document = read_json(std::string_view(text));
    if (!document)
        qFatal("fixture is not JSON");
    return *document;
}

// Two ports alike: names and the wires at them, wires compared by their ends.
bool same_ports(const QList<PortSnapshot>& a, const GraphSnapshot& in_a,
                const QList<PortSnapshot>& b, const GraphSnapshot& in_b,
                const QHash<ItemId, ItemId>& a_to_b) {
    // Checked first so that b[i] below is always in range.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        // Equal wire lists mean both ports hold the same wire indices in the same order, which is
        // what lets the loop below look up the same index in both snapshots.
        if (a[i].name != b[i].name || a[i].wires != b[i].wires)
            return false;
        // Each wire is then checked end to end: node ids go through a_to_b because the two
        // snapshots number items differently, while port names must match as they are. For
        // example, scene wire (a, "output") to (b, "data") matches model wire (x, "output") to (y,
        // "data") only when a maps to x and b maps to y.
        for (const int wire : a[i].wires) {
            const WireSnapshot& x = in_a.wires.at(wire);
            const WireSnapshot& y = in_b.wires.at(wire);
            if (a_to_b.value(x.from_node) != y.from_node || x.from_port != y.from_port ||
                a_to_b.value(x.to_node) != y.to_node || x.to_port != y.to_port)
                return false;
        }
    }
    return true;
}

// Compares the canvas's snapshot with the model's, item for item; ids differ between the two
// and are matched by their place in the item order.
void compare_snapshots(const GraphSnapshot& scene, const GraphSnapshot& model) {
    // Counts are compared first so the index loops below stay in range of both snapshots; a
    // failing QCOMPARE returns from this helper before any indexing.
    QCOMPARE(model.item_order.size(), scene.item_order.size());
    QCOMPARE(model.nodes.size(), scene.nodes.size());
    QCOMPARE(model.loops.size(), scene.loops.size());
    QCOMPARE(model.multithread.size(), scene.multithread.size());
    QCOMPARE(model.wires.size(), scene.wires.size());
    // Pairs ids by position: if the scene's order is [a, b] and the model's is [x, y], then a maps
    // to x and b maps to y. Every id check below goes through this map, so a model that lists its
    // items in another order fails there.
    QHash<ItemId, ItemId> to_model;
    for (int i = 0; i < scene.item_order.size(); ++i)
        to_model.insert(scene.item_order[i], model.item_order[i]);
    // Nodes are compared by index, so both sides must list them in the same order; the id check
    // then ties each node to its place in item_order.
    for (int i = 0; i < scene.nodes.size(); ++i) {
        const FunctionNodeSnapshot& a = scene.nodes[i];
        const FunctionNodeSnapshot& b = model.nodes[i];
        QCOMPARE(to_model.value(a.id), b.id);
        QCOMPARE(b.name, a.name);
        QCOMPARE(b.function, a.function);
        QCOMPARE(b.param_values, a.param_values);
        QCOMPARE(b.is_custom_node, a.is_custom_node);
        QCOMPARE(b.source_code, a.source_code);
        QVERIFY(same_ports(a.inputs, scene, b.inputs, model, to_model));
        QVERIFY(same_ports(a.outputs, scene, b.outputs, model, to_model));
    }
    for (int i = 0; i < scene.loops.size(); ++i) {
        const LoopSnapshot& a = scene.loops[i];
        const LoopSnapshot& b = model.loops[i];
        QCOMPARE(to_model.value(a.id), b.id);
        QCOMPARE(b.name, a.name);
        QCOMPARE(b.settings.loop_type, a.settings.loop_type);
        QCOMPARE(b.settings.range_start_value(), a.settings.range_start_value());
        QCOMPARE(b.settings.range_end_value(), a.settings.range_end_value());
        QCOMPARE(b.settings.range_step_value(), a.settings.range_step_value());
        QCOMPARE(b.settings.list_data, a.settings.list_data);
        // A loop keeps its members as a set: their order carries no meaning.
        QSet<ItemId> members;
        // Members are translated into model ids before the set comparison.
        for (const ItemId member : a.members)
            members.insert(to_model.value(member));
        QCOMPARE(QSet<ItemId>(b.members.begin(), b.members.end()), members);
        QVERIFY(same_ports(a.inputs, scene, b.inputs, model, to_model));
        QVERIFY(same_ports(a.outputs, scene, b.outputs, model, to_model));
    }
    for (int i = 0; i < scene.multithread.size(); ++i) {
        const MultithreadSnapshot& a = scene.multithread[i];
        const MultithreadSnapshot& b = model.multithread[i];
        QCOMPARE(to_model.value(a.id), b.id);
        QCOMPARE(b.name, a.name);
        QCOMPARE(b.settings.input_list, a.settings.input_list);
        QCOMPARE(b.settings.thread_count, a.settings.thread_count);
        QCOMPARE(b.settings.return_order, a.settings.return_order);
        QCOMPARE(b.settings.thread_limit, a.settings.thread_limit);
        QVERIFY(same_ports(a.inputs, scene, b.inputs, model, to_model));
        QVERIFY(same_ports(a.outputs, scene, b.outputs, model, to_model));
    }
}

// Documents that exercise what the reader repairs, keeps and orders.
const char* const LOOP_MEMBERS_BELOW_AND_ABOVE = R"({
  "nodes": [{"id": 1, "type": "整数", "x": 0, "y": 0},
            {"id": 2, "type": "整数", "x": 0, "y": 100, "param_values": {"value": 7}},
            {"id": 3, "type": "打印节点", "x": 300, "y": 0}],
  "loop_nodes": [{"id": 10, "type": "loop", "loop_type": "range", "loop_name": "R",
                  "x": -50, "y": -80, "range_start": 0, "range_end": 3, "range_step": 1,
                  "inner_nodes": [{"id": 2, "type": "整数", "x": 0, "y": 100},
                                  {"id": 11, "type": "整数", "x": 10, "y": 10}]},
                 {"id": 20, "type": "loop", "loop_type": "list", "loop_name": "L", "x": 500,
                  "y": 0, "list_data": "[1, 2]",
                  "inner_nodes": [{"id": 1, "type": "整数", "x": 0, "y": 0},
                                  {"id": 2, "type": "整数", "x": 0, "y": 100}]}],
  "connections": [{"from_node": 10, "from_port": "迭代值", "to_node": 11, "to_port": "value"},
                  {"from_node": 2, "from_port": "output", "to_node": 3, "to_port": "data"},
                  {"from_node": 1, "from_port": "output", "to_node": 3, "to_port": "data"}]
})";

// Holds each kind of entry the reader repairs or drops: two nodes sharing id 1, a node of unknown
// type with a param value "a", a thread node whose thread_count is text and one whose x is not a
// number, a list loop whose list_data is not JSON, a connection given twice, a wire to a missing
// port, a wire from missing node 99, and two groups that share node 2.
const char* const REPAIRED_ENTRIES = R"({
  "nodes": [{"id": 1, "type": "整数", "x": 0, "y": 0},
            {"id": 1, "type": "浮点数", "x": 0, "y": 50},
            {"id": 2, "type": "不存在的节点", "x": 200, "y": 0, "param_values": {"a": 1}},
            {"id": 3, "type": "打印节点", "x": 400, "y": 0}],
  "thread_nodes": [{"id": 5, "node_name": "M", "x": 0, "y": 300, "input_list": [1, 2],
                    "thread_count": "3", "return_order": "按完成顺序"},
                   {"id": 6, "node_name": "bad", "x": "left"}],
  "loop_nodes": [{"id": 7, "type": "loop", "loop_type": "list", "loop_name": "broken",
                  "list_data": "not json", "inner_nodes": []}],
  "connections": [{"from_node": 1, "from_port": "output", "to_node": 2, "to_port": "b"},
                  {"from_node": 1, "from_port": "output", "to_node": 2, "to_port": "b"},
                  {"from_node": 2, "from_port": "out", "to_node": 3, "to_port": "data"},
                  {"from_node": 5, "from_port": "汇总结果", "to_node": 3, "to_port": "data"},
                  {"from_node": 5, "from_port": "no such port", "to_node": 3, "to_port": "data"},
                  {"from_node": 99, "from_port": "output", "to_node": 3, "to_port": "data"}],
  "groups": [{"name": "g1", "node_ids": [1, 2]}, {"name": "g2", "node_ids": [2, 3]}]
})";

} // namespace

// Loads the same graph documents onto a canvas and through the file reader, then checks that the
// two snapshots agree item for item; a second test pins down what the reader reports for one
// repaired fixture.
class TestGraphModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; the working directory is a temporary one for the whole run.
    void initTestCase() { testing::enter_temporary_working_dir(); }
    // Qt calls init before each test function, so every test starts from a freshly reset node
    // library.
    void init() { reset_node_library(); }

    // Builds one row per graph file under the test data directory, subdirectories included, and
    // then adds the two inline fixtures.
    void model_snapshot_matches_the_canvas_data() {
        QTest::addColumn<ParamValue>("document");
        QDirIterator files(QStringLiteral(ORVANE_TEST_DATA_DIR), {QStringLiteral("*.json")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QString error;
            const std::optional<ParamValue> document = read_graph_file(path, &error);
            // Files that fail to read, are not JSON objects, or hold neither "nodes" nor
            // "loop_nodes" get no row.
            if (!document || !document->is_object() ||
                !(document->contains("nodes") || document->contains("loop_nodes")))
                continue;
            // A document that read_graph_document throws on cannot be compared, so it gets no row
            // either.
            try {
                read_graph_document(*document);
            } catch (const std::exception&) {
                continue; // files that must not load are covered by the file tests
            }
            // The row is named by the path relative to the data directory, so a failing row names
            // its file.
            QTest::newRow(qPrintable(QDir(QStringLiteral(ORVANE_TEST_DATA_DIR))
                                         .relativeFilePath(path)))
                << *document;
        }
        QTest::newRow("loop members below and above the loop")
            << document_of(LOOP_MEMBERS_BELOW_AND_ABOVE);
        QTest::newRow("repaired entries") << document_of(REPAIRED_ENTRIES);
    }
    void model_snapshot_matches_the_canvas() {
        QFETCH(ParamValue, document);
        // A fresh scene for each row, so one row's items never reach the next.
        QGraphicsScene scene;
        // Overwrite mode loads into this empty scene; the same document is then read without a
        // canvas, and the two snapshots must match.
        load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        const GraphReading reading = read_graph_document(document);
        compare_snapshots(snapshot_of_scene(&scene), snapshot_of_model(reading.model));
    }

    // What the reader keeps of the repaired document: the counts the load reports.
    void repaired_entries_are_reported() {
        const GraphReading reading = read_graph_document(document_of(REPAIRED_ENTRIES));
        const GraphLoadResult& result = reading.result;
        QCOMPARE(result.created_count, 5); // ids 1, 2, 3, 5, 7: the second "1" replaced the first
        QCOMPARE(reading.model.nodes.size(), 4);
        // Only node 2, whose type names no function, becomes a placeholder.
        QCOMPARE(result.placeholder_count, 1);
        // The first two connections are identical, and one of them is counted here.
        QCOMPARE(result.duplicate_wires, 1);
        QCOMPARE(result.group_count, 2);
        // Of the six connections in the fixture three remain; one of those lost is the duplicate
        // counted above.
        QCOMPARE(reading.model.wires.size(), 3);
        // Thread node 6, whose x is not a number, is not kept, which leaves only node 5.
        QCOMPARE(reading.model.multithread.size(), 1);
        // The text "3" is read as the number 3.
        QCOMPARE(reading.model.multithread[0].settings.thread_count, 3);
        // A list_data that is not JSON becomes an empty JSON list.
        QCOMPARE(reading.model.loops[0].settings.list_data, QStringLiteral("[]"));
        // The placeholder has the ports its values and wires name.
        const FunctionNodeRecord& placeholder = reading.model.nodes[2];
        QVERIFY(!placeholder.function);
        QCOMPARE(placeholder.inputs, (QStringList{"a", "b"}));
        QCOMPARE(placeholder.outputs, QStringList{"out"});
        QCOMPARE(result.warnings.size(), 4);
    }
};

// Supplies main with an application object for the QGraphicsScene rows and runs the private slots
// as tests, each _data slot feeding the slot of the same name without the suffix.
QTEST_MAIN(TestGraphModel)
#include "test_graph_model.moc"
