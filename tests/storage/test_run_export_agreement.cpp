// A graph means one computation: the editor's run and the exported script give every node and
// every container the same result, in every mode (plain, loops, multithread nodes, both side by
// side), and the result written down here. Both sides run for real: the engine in this process
// with the node interpreter, the exported script with the system Python.

#include "core/engine/item_runs.h"
#include "core/engine/loop_test_fixture.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "storage/exported_script_run.h"
#include "storage/python_exporter.h"
#include "test_support.h"
#include "values/json_reader.h"

#include <QGraphicsScene>
#include <functional>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A graph under test: its scene and its items by the labels the expectations use.
struct Graph {
    // Under Qt's rules the scene owns the items added to it, so when a row ends, destroying the
    // scene also destroys every item the helpers below created.
    QGraphicsScene scene;
    // Maps each label to its item so the expected results can be looked up. QHash::insert replaces
    // an earlier item under the same label, so a graph must not create two checked items with one
    // label: two plus_one() calls would leave only the second 加一.
    QHash<QString, CanvasNode*> items;

    // Builds a node from custom_function, then marks it as custom and keeps its source text on the
    // item; the node's name also serves as its label in items.
    SimpleNodeItem* custom(const QString& name, const QString& func, const QStringList& params,
                           const QString& source) {
        SimpleNodeItem* node = add_node(scene, custom_function(name, func, params, source));
        node->is_custom_node = true;
        node->source_code = source;
        items.insert(name, node);
        return node;
    }
    SimpleNodeItem* integer(const QString& label, int value) {
        // A built-in node found by the name 整数, with only its value parameter set; the label is
        // passed separately, so such a node can be checked under a label of its own, as 上限 is.
        SimpleNodeItem* node = add_builtin(scene, QStringLiteral("整数"));
        node->param_values["value"] = value;
        items.insert(label, node);
        return node;
    }
    // The range runs from start up to but not including end, as the expectations show: (0, 3)
    // yields [0, 1, 2] and (3, 3) yields [].
    RangeLoopNodeItem* range(const QString& label, int start, int end) {
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        loop->set_range_start(start);
        loop->set_range_end(end);
        items.insert(label, loop);
        return loop;
    }
    // The input list is given as JSON text, such as "[1, 2]", and each entry becomes one element
    // the container runs; every graph uses two threads.
    MultithreadNodeItem* threads(const QString& label, const char* input_list) {
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(read_json(input_list).value());
        item->set_thread_count(2);
        items.insert(label, item);
        return item;
    }

    // Nodes used by several graphs.
    SimpleNodeItem* plus_one() {
        // Labelled 加一; the shown rows use it at most once per graph, so the label stays unique.
        return custom(QStringLiteral("加一"), QStringLiteral("plus_one"), {QStringLiteral("x")},
                      QStringLiteral("def plus_one(x):\n    return x + 1\n"));
    }
    SimpleNodeItem* twice() {
        return custom(QStringLiteral("加倍"), QStringLiteral("twice"), {QStringLiteral("x")},
                      QStringLiteral("def twice(x):\n    return x * 2\n"));
    }
    // Fails when called without a list, as it would be outside its container.
    SimpleNodeItem* collect(const QString& name = QStringLiteral("收集")) {
        // The label defaults to 收集; each shown row creates at most one collect node.
        return custom(name, QStringLiteral("collect"), {QStringLiteral("xs")},
                      QStringLiteral("def collect(xs):\n    return list(xs)\n"));
    }
    // Two nodes whose sources both define K and times_k.
    QPair<SimpleNodeItem*, SimpleNodeItem*> times_k() {
        // %1 fills in K, so the two sources differ only in K's value; with x = 5 the expected 10
        // and 15 show that each node keeps its own K and times_k rather than the other's.
        const QString body = QStringLiteral("K = %1\n\ndef times_k(x: int = 1) -> int:\n"
                                            "    return x * K\n");
        return {custom(QStringLiteral("乘二"), QStringLiteral("times_k"), {QStringLiteral("x")},
                       body.arg(2)),
                custom(QStringLiteral("乘三"), QStringLiteral("times_k"), {QStringLiteral("x")},
                       body.arg(3))};
    }
};

using Build = std::function<void(Graph&)>;

} // namespace

// QTest::addColumn needs a registered metatype, so this lets a std::function that builds a graph
// serve as a column of test data.
Q_DECLARE_METATYPE(Build)

class TestRunExportAgreement : public QObject {
    Q_OBJECT
    QTemporaryDir _work;

private Q_SLOTS:
    // Runs once before the first row, so every row shares the temporary working directory and the
    // interpreter set here.
    void initTestCase() {
        enter_temporary_working_dir();
        use_test_interpreter();
    }

    // QTest pairs this with run_and_script_compute_the_same by the _data suffix and runs that
    // function once per row, each time on a fresh Graph.
    void run_and_script_compute_the_same_data() {
        // Fills an empty Graph; every item a row checks must be made through the Graph helpers so
        // that it has a label.
        QTest::addColumn<Build>("build");
        // Label -> the JSON of its result: a node's result, a container's collected list.
        QTest::addColumn<QVariantMap>("expected");

        // Both nodes get x = 5 directly, with no wires: 5 * 2 = 10 and 5 * 3 = 15.
        QTest::newRow("sources with the same names, plain run")
            << Build([](Graph& g) {
                   auto [two, three] = g.times_k();
                   two->param_values["x"] = 5;
                   three->param_values["x"] = 5;
               })
            << QVariantMap{{"乘二", "10"}, {"乘三", "15"}};

        // Each source also defines helper; 甲 must see its own and give 'a', and 乙 its own and give
        // 'b' * 2 = 'bb', written as JSON strings.
        QTest::newRow("helpers of the same name")
            << Build([](Graph& g) {
                   // A node's function is the first one its source defines.
                   g.custom(QStringLiteral("甲"), QStringLiteral("first"), {},
                            QStringLiteral("def first():\n    return helper()\n\n"
                                           "def helper():\n    return 'a'\n"));
                   g.custom(QStringLiteral("乙"), QStringLiteral("second"), {},
                            QStringLiteral("def second():\n    return helper() * 2\n\n"
                                           "def helper():\n    return 'b'\n"));
               })
            << QVariantMap{{"甲", "\"a\""}, {"乙", "\"bb\""}};

        // fact must still find itself by name when it calls itself: fact(5) = 5 * 4 * 3 * 2 * 1 =
        // 120.
        QTest::newRow("a function calling itself by name")
            << Build([](Graph& g) {
                   SimpleNodeItem* fact = g.custom(
                       QStringLiteral("阶乘"), QStringLiteral("fact"), {QStringLiteral("n")},
                       QStringLiteral("def fact(n):\n    return 1 if n <= 1 else n * fact(n - 1)\n"));
                   fact->param_values["n"] = 5;
               })
            << QVariantMap{{"阶乘", "120"}};

        // Iterations 0, 1, 2 pass through 乘二, giving 0, 2, 4 as both the loop's list and 收集's
        // input; 乘三 sits outside the loop and gives 5 * 3 = 15 once.
        QTest::newRow("sources with the same names, in a loop")
            << Build([](Graph& g) {
                   RangeLoopNodeItem* loop = g.range(QStringLiteral("循环"), 0, 3);
                   auto [two, three] = g.times_k();
                   wire(loop, ITERATION_PORT, two, QStringLiteral("x"));
                   three->param_values["x"] = 5;
                   wire(loop, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"循环", "[0, 2, 4]"}, {"收集", "[0, 2, 4]"}, {"乘三", "15"}};

        // Each element goes through 乘二 and then 乘三: 1 * 2 * 3 = 6 and 2 * 2 * 3 = 12. The
        // container's list holds what the chain's last node gives, even though nothing reads the
        // aggregate.
        QTest::newRow("sources with the same names, in an element chain")
            << Build([](Graph& g) {
                   MultithreadNodeItem* item = g.threads(QStringLiteral("多线程"), "[1, 2]");
                   auto [two, three] = g.times_k();
                   wire(item, ITERATION_PORT, two, QStringLiteral("x"));
                   wire(two, QStringLiteral("output"), three, QStringLiteral("x"));
               })
            << QVariantMap{{"多线程", "[6, 12]"}};

        // The loop comes first on the canvas; the node its body reads from comes last.
        QTest::newRow("loop body reading a node outside the loop")
            << Build([](Graph& g) {
                   RangeLoopNodeItem* loop = g.range(QStringLiteral("循环"), 0, 3);
                   SimpleNodeItem* add = g.custom(QStringLiteral("相加"), QStringLiteral("add"),
                                                  {QStringLiteral("a"), QStringLiteral("b")},
                                                  QStringLiteral("def add(a, b):\n"
                                                                 "    return a + b\n"));
                   wire(loop, ITERATION_PORT, add, QStringLiteral("a"));
                   wire(g.integer(QStringLiteral("整数"), 10), QStringLiteral("output"), add,
                        QStringLiteral("b"));
                   wire(loop, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"循环", "[10, 11, 12]"}, {"收集", "[10, 11, 12]"}, {"整数", "10"}};

        // 加倍 has no default: called outside its element, it fails the run.
        QTest::newRow("a loop beside a multithread node")
            << Build([](Graph& g) {
                   RangeLoopNodeItem* loop = g.range(QStringLiteral("循环"), 0, 2);
                   wire(loop, ITERATION_PORT, g.plus_one(), QStringLiteral("x"));
                   MultithreadNodeItem* item = g.threads(QStringLiteral("多线程"), "[1, 2]");
                   wire(item, ITERATION_PORT, g.twice(), QStringLiteral("x"));
                   wire(item, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"循环", "[1, 2]"}, {"多线程", "[2, 4]"}, {"收集", "[2, 4]"}};

        // 显示 belongs to no container and runs once on 41, printing it and returning the string
        // "shown 41"; the container still gives 1 + 1 and 2 + 1.
        QTest::newRow("a chain beside a multithread node")
            << Build([](Graph& g) {
                   MultithreadNodeItem* item = g.threads(QStringLiteral("多线程"), "[1, 2]");
                   wire(item, ITERATION_PORT, g.plus_one(), QStringLiteral("x"));
                   SimpleNodeItem* show =
                       g.custom(QStringLiteral("显示"), QStringLiteral("show"),
                                {QStringLiteral("data")},
                                QStringLiteral("def show(data):\n    print(data)\n"
                                               "    return f'shown {data}'\n"));
                   wire(g.integer(QStringLiteral("整数"), 41), QStringLiteral("output"), show,
                        QStringLiteral("data"));
               })
            << QVariantMap{{"多线程", "[2, 3]"}, {"整数", "41"}, {"显示", "\"shown 41\""}};

        // With no body node, the loop's collected list is simply its iteration values.
        QTest::newRow("a range loop without body nodes")
            << Build([](Graph& g) {
                   RangeLoopNodeItem* loop = g.range(QStringLiteral("循环"), 0, 3);
                   wire(loop, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"循环", "[0, 1, 2]"}, {"收集", "[0, 1, 2]"}};

        // Nothing to iterate over: no node reads the collected list.
        QTest::newRow("a range loop with nothing to iterate over")
            << Build([](Graph& g) {
                   RangeLoopNodeItem* loop = g.range(QStringLiteral("循环"), 3, 3);
                   wire(loop, ITERATION_PORT, g.plus_one(), QStringLiteral("x"));
                   wire(loop, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"循环", "[]"}, {"收集", "null"}};

        // Without element nodes, the collected list is the input list unchanged.
        QTest::newRow("a multithread node without element nodes")
            << Build([](Graph& g) {
                   MultithreadNodeItem* item = g.threads(QStringLiteral("多线程"), "[5, 6]");
                   wire(item, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"多线程", "[5, 6]"}, {"收集", "[5, 6]"}};

        // Each element goes through 加一 and then 加倍: (1 + 1) * 2 = 4 and (2 + 1) * 2 = 6.
        QTest::newRow("an element that is a chain")
            << Build([](Graph& g) {
                   MultithreadNodeItem* item = g.threads(QStringLiteral("多线程"), "[1, 2]");
                   SimpleNodeItem* one = g.plus_one();
                   wire(item, ITERATION_PORT, one, QStringLiteral("x"));
                   wire(one, QStringLiteral("output"), g.twice(), QStringLiteral("x"));
                   wire(item, AGGREGATE_PORT, g.collect(), QStringLiteral("xs"));
               })
            << QVariantMap{{"多线程", "[4, 6]"}, {"收集", "[4, 6]"}};

        // The loop's end comes from a node, its collected list goes on through two nodes.
        QTest::newRow("nodes before, inside and after a loop")
            << Build([](Graph& g) {
                   SimpleNodeItem* total =
                       g.custom(QStringLiteral("求和"), QStringLiteral("total"),
                                {QStringLiteral("xs")},
                                QStringLiteral("def total(xs):\n    return sum(xs)\n"));
                   SimpleNodeItem* after = g.plus_one();
                   wire(total, QStringLiteral("output"), after, QStringLiteral("x"));
                   RangeLoopNodeItem* loop = g.range(QStringLiteral("循环"), 1, 0);
                   wire(g.integer(QStringLiteral("上限"), 4), QStringLiteral("output"), loop,
                        QStringLiteral("最大值"));
                   wire(loop, ITERATION_PORT, g.twice(), QStringLiteral("x"));
                   wire(loop, AGGREGATE_PORT, total, QStringLiteral("xs"));
               })
            << QVariantMap{{"循环", "[2, 4, 6]"}, {"求和", "12"}, {"加一", "13"}, {"上限", "4"}};
    }
    // Every labelled item has its written result in the run and in the exported script, and
    // the run reports no failure (a node run outside its container would fail).
    void run_and_script_compute_the_same() {
        QFETCH(Build, build);
        QFETCH(QVariantMap, expected);
        Graph g;
        // A failing QTest check returns only from the function it sits in, so if building the
        // graph failed, the row stops here instead of running a partial graph.
        build(g);
        if (QTest::currentTestFailed())
            return;

        // Records what the run prints, so that this text becomes the failure message if run_graph
        // returns false.
        PrintRecorder console;
        QVERIFY2(run_graph(&g.scene), qPrintable(console.all_text()));

        // One script path in the object's temporary directory, written over by each row.
        const QString path = _work.filePath(QStringLiteral("agreement.py"));
        // item_order gives the index N used in the keys node_N, loop_result_N and thread_result_N
        // looked up below, so the same snapshot both feeds the export and indexes the script's
        // results.
        const GraphSnapshot snapshot = snapshot_of_scene(&g.scene);
        // first reports success, and second carries the message shown on failure.
        const ExportOutcome exported = export_graph_to_python(snapshot, path);
        QVERIFY2(exported.first, qPrintable(exported.second));
        // The returned run holds the exit code, the output text and the captured results read
        // below.
        const ScriptRun script = run_exported(path, _work.path());
        QVERIFY2(script.exit_code == 0, qPrintable(script.out));
        // A zero exit code alone is not enough: the output must also not contain 执行出错.
        QVERIFY2(!script.out.contains(QStringLiteral("执行出错")), qPrintable(script.out));

        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // QHash::value gives a null pointer for a label no helper inserted, and the next check
            // reports that label.
            CanvasNode* item = g.items.value(it.key());
            QVERIFY2(item, qPrintable(it.key()));
            // Expected values are JSON text, so "10" compares as a number and "\"a\"" as a string.
            const Json want = read_json(it.value().toString().toStdString()).value();
            // The item's position in the snapshot's order; for example, index 2 gives the key
            // node_2.
            const int index = int(snapshot.item_order.indexOf(ItemId(item->node_id)));
            const std::string node_key = "node_" + std::to_string(index);
            // A simple node compares its own result; every other labelled item in these rows is a
            // container and compares its collected list.
            if (auto* node = node_cast<SimpleNodeItem>(item)) {
                QVERIFY2(node->result == want,
                         qPrintable(it.key() + QStringLiteral(" (run): ") +
                                    QString::fromStdString(write_json(node->result))));
                // A node the script did not run has no entry: its result is None then.
                const Json entry = script.captured["results"].value(node_key, Json());
                // A missing entry, or one that is not an object, counts as null, which is what the
                // empty-loop row expects for 收集.
                const Json scripted = entry.is_object() ? entry.value("result", Json()) : Json();
                QVERIFY2(scripted == want,
                         qPrintable(it.key() + QStringLiteral(" (script): ") +
                                    QString::fromStdString(write_json(entry))));
            } else {
                // A range loop is matched by the LoopNodeItem cast; any other container is taken
                // as a multithread node.
                auto* loop = node_cast<LoopNodeItem>(item);
                auto* threads = node_cast<MultithreadNodeItem>(item);
                const Json ran = loop ? loop->get_aggregated_result()
                                      : threads->get_aggregated_result();
                // The key prefix follows the container kind; a loop at index 0, for example, reads
                // loop_result_0.
                const std::string key =
                    (loop ? "loop_result_" : "thread_result_") + std::to_string(index);
                // A missing aggregate reads as null, just as a missing node entry does.
                const Json scripted = script.captured["aggregates"].value(key, Json());
                QVERIFY2(ran == want, qPrintable(it.key() + QStringLiteral(" (run): ") +
                                                 QString::fromStdString(write_json(ran))));
                QVERIFY2(scripted == want,
                         qPrintable(it.key() + QStringLiteral(" (script): ") +
                                    QString::fromStdString(write_json(scripted))));
            }
        }
    }
};

// QTEST_MAIN supplies main for this test object, and the moc include is needed because a Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(TestRunExportAgreement)
#include "test_run_export_agreement.moc"
