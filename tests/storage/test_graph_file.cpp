#include "config/limited_child.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_group.h"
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

SimpleNodeItem* add_node(QGraphicsScene& scene, const QString& name, qreal x, qreal y) {
    auto* node = new SimpleNodeItem(name, get_node_function(name), x, y);
    scene.addItem(node);
    node->setup_ports();
    return node;
}

template <typename T> QList<T*> items_of(const QGraphicsScene& scene) {
    QList<T*> found;
    for (QGraphicsItem* item : scene.items())
        if (auto* cast = qgraphicsitem_cast<T*>(item))
            found << cast;
    return found;
}

Json fixture(const QString& name) {
    QFile file(QStringLiteral(ORVANE_TEST_DATA_DIR "/graphs/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString());
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int wire_count(const QGraphicsScene& scene) {
    int count = 0;
    for (ConnectionItem* wire : items_of<ConnectionItem>(scene))
        count += wire->end_port ? 1 : 0;
    return count;
}

} // namespace

class TestGraphFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void round_trip_keeps_nodes_wires_containers_and_layout() {
        QGraphicsScene scene;
        SimpleNodeItem* number = add_node(scene, QStringLiteral("整数"), 10, 20);
        number->param_values["value"] = "中文 7";
        SimpleNodeItem* printer = add_node(scene, QStringLiteral("打印节点"), 300, 20);
        connect_ports(number->output_port(QStringLiteral("output")),
                      printer->input_port(QStringLiteral("data")));
        auto* loop = new RangeLoopNodeItem(QStringLiteral("我的循环"), 0, 200);
        scene.addItem(loop);
        loop->set_range_start(-5);
        loop->set_range_step(-2);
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
        QVERIFY(text.startsWith("{\n    \"nodes\": ["));
        QVERIFY(text.contains("\"中文 7\""));
        QVERIFY(text.contains("\"x\": 10.0"));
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
        QCOMPARE(result.created_count, 5);
        QCOMPARE(items_of<SimpleNodeItem>(loaded).size(), 3); // inner node made once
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
    void groups_round_trip() {
        QGraphicsScene scene;
        SimpleNodeItem* number = add_node(scene, QStringLiteral("整数"), 0, 0);
        SimpleNodeItem* text = add_node(scene, QStringLiteral("字符串"), 0, 200);
        add_node(scene, QStringLiteral("打印节点"), 300, 0); // in no group
        auto* loop = new RangeLoopNodeItem(QStringLiteral("循环"), 300, 300);
        scene.addItem(loop);
        scene.addItem(new NodeGroup({number, loop}, QStringLiteral("甲")));
        scene.addItem(new NodeGroup({text}, QStringLiteral("乙")));
        const Json document = build_graph_document(&scene);
        QCOMPARE(document["groups"].size(), size_t(2));
        for (const Json& entry : document["groups"]) {
            const bool first = entry["name"] == Json("甲");
            QCOMPARE(entry["node_ids"].size(), size_t(first ? 2 : 1));
        }

        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        QCOMPARE(result.group_count, 2);
        QCOMPARE(graph_loaded_summary(result),
                 QStringLiteral("已成功加载图表，共 4 个节点，2 个组"));
        QHash<QString, QStringList> members;
        QRectF groups_rect;
        for (NodeGroup* group : items_of<NodeGroup>(scene)) {
            for (QGraphicsItem* member : group->nodes())
                members[group->group_name()] << as_canvas_node(member)->display_name();
            groups_rect = groups_rect.united(group->sceneBoundingRect());
        }
        members[QStringLiteral("甲")].sort();
        QCOMPARE(members[QStringLiteral("甲")], (QStringList{"循环", "整数"}));
        QCOMPARE(members[QStringLiteral("乙")], QStringList{"字符串"});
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
        QVERIFY(saved->save_group_to_file(path));

        QGraphicsScene scene;
        SimpleNodeItem* existing = add_node(scene, QStringLiteral("整数"), 0, 0);
        auto* existing_group = new NodeGroup({existing}, QStringLiteral("组 1"));
        scene.addItem(existing_group);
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
        QCOMPARE(
            result.created_function_nodes.first()->pos().x(),
            (result.created_function_nodes.first()->name == QStringLiteral("整数") ? 10 : 300) +
                right + 100);
    }

    void odd_entries_are_repaired_or_skipped() {
        const Json document = fixture(QStringLiteral("odd_entries.json"));
        QGraphicsScene scene;
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Overwrite);
        QCOMPARE(result.created_count, 7); // ids 1, 3, 10, 11, 12, 13, 20
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 2);
        QCOMPARE(wire_count(scene), 1);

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
        QCOMPARE(threads->thread_count(), 1);
        QCOMPARE(threads->return_order(), MultithreadNodeItem::ORDER_INPUT);
        QCOMPARE(threads->input_list(), QStringLiteral("[]"));
    }

    void increment_mode_places_content_right_of_existing_nodes() {
        QGraphicsScene scene;
        SimpleNodeItem* existing = add_node(scene, QStringLiteral("整数"), 380, 0);
        const qreal right = existing->sceneBoundingRect().right();
        const Json document = fixture(QStringLiteral("loop_with_inner_node.json"));
        const GraphLoadResult result =
            load_graph_document(&scene, document, GraphLoadMode::Increment);
        QCOMPARE(result.created_count, 3);
        QCOMPARE(result.created_function_nodes.size(), 1);
        QCOMPARE(result.created_function_nodes[0]->pos(), QPointF(right + 100 + 5, 7));
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 3);

        QGraphicsScene empty;
        load_graph_document(&empty, document, GraphLoadMode::Increment);
        for (SimpleNodeItem* node : items_of<SimpleNodeItem>(empty))
            if (node->name == QStringLiteral("字符串"))
                QCOMPARE(node->pos(), QPointF(20, 150)); // no offset on an empty canvas
    }

    void documents_that_are_not_graphs_fail_before_clearing() {
        QGraphicsScene scene;
        add_node(scene, QStringLiteral("整数"), 0, 0);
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
            load_graph_document(&scene, Json::parse("[]"), GraphLoadMode::Overwrite);
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 1);

        QString error;
        QVERIFY(!read_graph_file(dir.filePath(QStringLiteral("missing.json")), &error));
        QVERIFY(!error.isEmpty());
    }

    // A full disk (here a file size limit in a child process) fails the save and keeps the old
    // file byte for byte.
    void failed_write_keeps_the_old_file() {
        const QString path = dir.filePath(QStringLiteral("kept.json"));
        QGraphicsScene scene;
        QString error;
        QVERIFY(write_graph_file(path, build_graph_document(&scene), &error));
        const QByteArray old_bytes = read_bytes(path);
        add_node(scene, QStringLiteral("字符串"), 0, 0)->param_values["value"] =
            std::string(8000, 'x');
        const Json document = build_graph_document(&scene);

        const testing::ChildOutcome outcome = testing::run_in_limited_child(
            [&] {
                QString child_error;
                const bool ok = write_graph_file(path, document, &child_error);
                std::fputs(child_error.toUtf8().constData(), stdout);
                return ok;
            },
            1000);
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.output, QStringLiteral("File too large: ") + path);
        QCOMPARE(read_bytes(path), old_bytes);
    }

    // A file of several gigabytes or an endless device is refused before it exhausts memory, and
    // the canvas keeps what it had.
    void oversized_files_are_refused_data() {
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
            QVERIFY(file.resize(MAX_GRAPH_FILE_SIZE + 1));
        }
        QGraphicsScene scene;
        add_node(scene, QStringLiteral("整数"), 0, 0);
        GraphLoadResult result;
        QString error;
        QVERIFY(!load_graph_file(&scene, path, GraphLoadMode::Overwrite, &result, &error));
        QCOMPARE(error, QStringLiteral("文件超过 512 MB 的大小上限: ") + path);
        QCOMPARE(items_of<SimpleNodeItem>(scene).size(), 1);
        if (path.startsWith(dir.path()))
            QFile::remove(path);
    }
};

QTEST_MAIN(TestGraphFile)
#include "test_graph_file.moc"
