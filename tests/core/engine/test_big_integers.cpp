// Integers of any size through every road a value takes: a plain run, a list loop in batch mode
// and in sequential mode (local calls in the editor), a multithread input list, and a graph file
// written and read back. Python integers have no size limit, so none of them may turn into a
// float or a wrong integer on the way.

#include "core/engine/graph_executor.h"
#include "core/engine/item_runs.h"
#include "core/engine/loop_executor.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/loop_test_fixture.h"
#include "core/engine/thread_executor.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/nodes/container_values.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "values/json_reader.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// The boundary integers, each with the integer after it.
const QList<QPair<QString, QString>> BOUNDARIES = {
    {"9223372036854775807", "9223372036854775808"},                         // 2^63 - 1
    {"-9223372036854775809", "-9223372036854775808"},                       // -2^63 - 1
    {"18446744073709551616", "18446744073709551617"},                       // 2^64
    {"100000000000000000000000000000", "100000000000000000000000000001"},   // 10^29
    {"1267650600228229401496703205376", "1267650600228229401496703205377"}, // 2**100
};

ParamValue integer(const QString& text) {
    return *integer_from_decimal(text.toStdString());
}

// The boundaries (or the integers after them) as one JSON list text.
QString list_text(bool next) {
    QStringList parts;
    for (const auto& [value, after] : BOUNDARIES)
        parts << (next ? after : value);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

ParamValue list_value(bool next) {
    return *parse_json_text(list_text(next));
}

// Adds one in Python; `marker` goes into a comment of the source (a pattern there makes loops
// run the node by local calls, one iteration at a time).
NodeFunctionPtr add_one(const QString& marker = QString()) {
    return custom_function(
        QStringLiteral("加一"), QStringLiteral("add_one"), {QStringLiteral("x")},
        QStringLiteral("def add_one(x):\n    # %1\n    return x + 1\n").arg(marker));
}

} // namespace

class TestBigIntegers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        enter_temporary_working_dir();
        use_test_interpreter();
    }

    void plain_run_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after");
        for (const auto& [value, after] : BOUNDARIES)
            QTest::newRow(qPrintable(value)) << value << after;
    }
    // The value goes into the script as a literal and comes back in the result block.
    void plain_run() {
        QFETCH(QString, value);
        QFETCH(QString, after);
        QGraphicsScene scene;
        SimpleNodeItem* source = add_builtin(scene, QStringLiteral("整数"));
        source->param_values["value"] = integer(value);
        SimpleNodeItem* next = add_node(scene, add_one());
        wire(source, QStringLiteral("output"), next, QStringLiteral("x"));
        PrintRecorder console;
        QVERIFY(run_graph(&scene));
        QCOMPARE(source->result, integer(value));
        QCOMPARE(next->result, integer(after));
        QVERIFY(console.all_text().contains(QStringLiteral("结果：") + after));
    }

    // A node returning 2**100 by itself: the result block carries the digits.
    void node_returning_big_integer() {
        QGraphicsScene scene;
        SimpleNodeItem* node =
            add_node(scene, custom_function(QStringLiteral("幂"), QStringLiteral("power"), {},
                                            QStringLiteral("def power():\n    return 2 ** 100\n")));
        QVERIFY(run_graph(&scene));
        QCOMPARE(node->result, integer("1267650600228229401496703205376"));
    }

    void list_loop_data() {
        QTest::addColumn<QString>("marker");
        QTest::newRow("batch") << QString();
        QTest::newRow("local calls") << QStringLiteral("time.sleep");
    }
    void list_loop() {
        QFETCH(QString, marker);
        QGraphicsScene scene;
        auto* loop = new ListLoopNodeItem();
        scene.addItem(loop);
        loop->set_list_data(list_value(false));
        SimpleNodeItem* node = add_node(scene, add_one(marker));
        wire(loop, ITERATION_PORT, node, QStringLiteral("x"));
        QCOMPARE(_has_async_nodes({node}), !marker.isEmpty());
        PrintRecorder console;
        QCOMPARE(execute_loop(loop, {node}), list_value(true));
        QCOMPARE(loop->get_aggregated_result(), list_value(true));
    }

    void multithread_list() {
        QGraphicsScene scene;
        auto* item = new MultithreadNodeItem();
        scene.addItem(item);
        item->set_input_list(list_value(false));
        item->set_thread_count(2);
        SimpleNodeItem* node = add_node(scene, add_one());
        wire(item, ITERATION_PORT, node, QStringLiteral("x"));
        PrintRecorder console;
        QCOMPARE(execute_multithreaded_node(item, {node}), list_value(true));
    }

    // Saved with the digits, read back as the same integers (never as floats).
    void graph_file_round_trip() {
        QGraphicsScene scene;
        SimpleNodeItem* list = add_builtin(scene, QStringLiteral("列表"));
        list->param_values["value"] = list_value(false);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.json"));
        QString error;
        QVERIFY2(write_graph_file(path, build_graph_document(&scene), &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(BOUNDARIES.last().first));

        QGraphicsScene loaded;
        GraphLoadResult result;
        QVERIFY2(load_graph_file(&loaded, path, GraphLoadMode::Overwrite, &result, &error),
                 qPrintable(error));
        const QList<SimpleNodeItem*> nodes = get_function_nodes(&loaded);
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes.first()->param_values["value"], list_value(false));
    }
};

QTEST_MAIN(TestBigIntegers)
#include "test_big_integers.moc"
