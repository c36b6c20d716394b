// The stand-alone script export: the script's layout for the cases that decide it, its
// failures, and the agreement of exported scripts with the editor's own runs (both run for
// real: the engine in this process, the script with the node interpreter).

#include "core/engine/item_runs.h"
#include "core/engine/loop_test_fixture.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/range_loop_node_item.h"
#include "storage/exported_script_run.h"
#include "storage/python_exporter.h"
#include "test_support.h"
#include "values/json_reader.h"

#include <QFile>
#include <QGraphicsScene>
#include <QProcess>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The exporter reads the source from the node item, so the source is stored there as well as in
// the function. The failure test relies on this and clears it to produce the "no source" error.
SimpleNodeItem* custom(QGraphicsScene& scene, const QString& name, const QString& func,
                       const QStringList& params, const QString& source) {
    SimpleNodeItem* node = add_node(scene, custom_function(name, func, params, source));
    node->is_custom_node = true;
    node->source_code = source;
    return node;
}

// A null value leaves the built-in's default parameter untouched. Other values are stored as
// given, so a string such as " 7 " reaches an integer node as text.
SimpleNodeItem* builtin(QGraphicsScene& scene, const QString& name, const Json& value) {
    SimpleNodeItem* node = add_builtin(scene, name);
    if (!value.is_null())
        node->param_values["value"] = value;
    return node;
}

} // namespace

class TestPythonExporter : public QObject {
    Q_OBJECT
    QTemporaryDir _work;

    // On failure the exporter's message goes to the log and an empty string is returned, so every
    // content assertion that follows fails visibly. The default name g.py is reused by the failure
    // test.
    QString _export(const QGraphicsScene& scene, const QString& name = QStringLiteral("g.py")) {
        const QString path = _work.filePath(name);
        const ExportOutcome outcome = export_graph_to_python(snapshot_of_scene(&scene), path);
        if (!outcome.first)
            qWarning().noquote() << outcome.second;
        QFile file(path);
        return outcome.first && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                               : QString();
    }

    // The index of an item among the exported items: its place in the scene's item order.
    static int _index(const QGraphicsScene& scene, const CanvasNode* node) {
        // A fresh snapshot is taken on every call. Indices are therefore read after all items are
        // in the scene, because adding items can change the order.
        const GraphSnapshot snapshot = snapshot_of_scene(&scene);
        return int(snapshot.item_order.indexOf(ItemId(node->node_id)));
    }

    // Runs the scene in the editor's engine and as an exported script, and compares every
    // function node's result outside loop bodies and every collected list.
    void _check_parity(QGraphicsScene& scene, const QList<SimpleNodeItem*>& in_bodies = {}) {
        PrintRecorder console;
        // The editor run comes first and fills each node's result, which is the reference the
        // script run must match.
        run_graph(&scene);
        const QString path = _work.filePath(QStringLiteral("parity.py"));
        QVERIFY(export_graph_to_python(snapshot_of_scene(&scene), path).first);
        const ScriptRun run = run_exported(path, _work.path());
        // A failing exit code shows the script's whole output as the message.
        QVERIFY2(run.exit_code == 0, qPrintable(run.out));
        // The separator line followed by the completion line shows that the script reached its end
        // rather than stopping early.
        QVERIFY(
            run.out.contains(QStringLiteral("==================================================\n"
                                            "执行完成\n")));
        const Json& results = run.captured["results"];
        for (QGraphicsItem* item : scene.items()) {
            if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item)) {
                // Nodes in a loop or thread body run once per element, so they have no single
                // result to compare. Their values are checked through the owner's aggregate
                // instead.
                if (in_bodies.contains(node))
                    continue;
                const std::string key = "node_" + std::to_string(_index(scene, node));
                QVERIFY2(results.contains(key), qPrintable(node->name));
                QCOMPARE(results[key]["success"], Json(true));
                QCOMPARE(results[key]["result"], node->result);
                QVERIFY2(run.out.contains(QStringLiteral("节点 %1 执行完成：").arg(node->name)),
                         qPrintable(run.out));
            } else if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item)) {
                // Collected lists are keyed by the owner's index, with "loop_result_" for loops
                // and "thread_result_" for thread nodes. They must equal the editor's aggregate
                // exactly, order included.
                const std::string key = "loop_result_" + std::to_string(_index(scene, loop));
                QCOMPARE(run.captured["aggregates"][key], loop->get_aggregated_result());
            } else if (auto* threads = qgraphicsitem_cast<MultithreadNodeItem*>(item)) {
                const std::string key = "thread_result_" + std::to_string(_index(scene, threads));
                QCOMPARE(run.captured["aggregates"][key], threads->get_aggregated_result());
            }
        }
    }

private Q_SLOTS:
    // The working folder is temporary and the exported scripts run with the test interpreter.
    void initTestCase() {
        enter_temporary_working_dir();
        use_test_interpreter();
    }

    void layout_of_the_deciding_cases() {
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem();
        scene.addItem(loop);
        // A lone range loop is a valid export. Being the only item, it has index 0, so its
        // collected list is loop_result_0, and the range uses its default of 0 to 10 in steps of
        // 1.
        const QString script = _export(scene);
        QVERIFY(script.startsWith(QStringLiteral("#!/usr/bin/env python\n# -*- coding: utf-8 -*-\n"
                                                 "\"\"\"\nTavrin 导出的工作流\n")));
        QVERIFY(script.endsWith(QStringLiteral("\nif __name__ == '__main__':\n    main()")));
        QVERIFY(script.contains(
            QStringLiteral("# ==================== 节点函数定义 ====================\n"
                           "# 无普通节点，仅包含循环节点/多线程节点\n\n")));
        QVERIFY(
            script.contains(QStringLiteral("        iterator_values = list(range(0, 10, 1))\n")));
        // Without body nodes an iteration collects its value, as the editor's run does.
        QVERIFY(script.contains(QStringLiteral("        for iterator_value in iterator_values:\n"
                                               "            # 循环内无节点：收集迭代值本身\n"
                                               "            loop_result_0.append(iterator_value)\n")));
        QVERIFY(QRegularExpression(
                    QStringLiteral("\n生成时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"))
                    .match(script)
                    .hasMatch());

        // A constant wired into the end, a node in the body, two nodes of one catalogue entry.
        SimpleNodeItem* end = builtin(scene, QStringLiteral("整数"), "3");
        const QString source =
            QStringLiteral("import os\nimport re\n\ndef twice(x):\n    return x * 2\n");
        SimpleNodeItem* body = custom(scene, QStringLiteral("加倍"), QStringLiteral("twice"),
                                      {QStringLiteral("x")}, source);
        SimpleNodeItem* after = custom(scene, QStringLiteral("加倍"), QStringLiteral("twice"),
                                       {QStringLiteral("x")}, source);
        wire(end, QStringLiteral("output"), loop, QStringLiteral("最大值"));
        wire(loop, ITERATION_PORT, body, QStringLiteral("x"));
        wire(loop, ITERATION_PORT, after, QStringLiteral("x"));
        // Both indices are taken after every item has been added, because the names in the script
        // embed them.
        const QString j = QString::number(_index(scene, end));
        const QString b = QString::number(_index(scene, body));
        const QString text = _export(scene);
        QVERIFY2(text.contains(
                     QStringLiteral("list(range(0, results.get('node_%1', {}).get('result'), 1))")
                         .arg(j)),
                 qPrintable(text));
        // The function name carries the node's index, so two nodes built from the same catalogue
        // entry get separate names (twice_<b>, twice_<after>) and cannot overwrite each other.
        QVERIFY(text.contains(
            QStringLiteral("            result_%1 = twice_%1(x=iterator_value)\n").arg(b)));
        // Each node's source runs in a namespace of its own and stays as it was written.
        QVERIFY(text.contains(QStringLiteral("twice_%1 = _node_namespace('<节点 %1: 加倍>', r'''\n"
                                             "import os\nimport re\n\ndef twice(x):\n"
                                             "    return x * 2\n''')['twice']\n")
                                  .arg(b)));
        // The second copy of the same source gets a namespace and name of its own.
        QVERIFY(
            text.contains(QStringLiteral("twice_%1 = _node_namespace(").arg(_index(scene, after))));
        // The node source's top-level imports also appear at script level: os directly before the
        // project-root path block, and re after the block ending in break. Both placements are
        // pinned exactly.
        QVERIFY(text.contains(QStringLiteral("import os\n\n# 添加项目根目录到路径")));
        QVERIFY(text.contains(QStringLiteral("        break\n\nimport re\n\n\n# ====")));

        // Literal list data is written into the script unchanged as the list of iteration values.
        auto* list_loop = new ListLoopNodeItem();
        scene.addItem(list_loop);
        list_loop->set_list_data(QStringLiteral("[1, 2]").toStdString());
        QVERIFY(_export(scene).contains(QStringLiteral("        iterator_values = [1, 2]\n")));
    }

    // Opening g.py for writing leaves a plain file there, which later blocks the folder path
    // g.py/inner.py.
    void failures_are_reported_and_write_nothing() {
        QGraphicsScene scene;
        const QString path = _work.filePath(QStringLiteral("nothing.py"));
        QFile blocker(_work.filePath(QStringLiteral("g.py")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // An empty scene fails before anything is written, with a fixed message.
        QCOMPARE(export_graph_to_python(snapshot_of_scene(&scene), path),
                 ExportOutcome(false, QStringLiteral("没有可执行的节点")));
        SimpleNodeItem* node =
            custom(scene, QStringLiteral("空"), QStringLiteral("f"), {}, QStringLiteral("x = 1\n"));
        node->source_code.clear();
        const ExportOutcome outcome = export_graph_to_python(snapshot_of_scene(&scene), path);
        QVERIFY(!outcome.first);
        // The message starts with the node's name and a line break, and more detail follows.
        QVERIFY2(outcome.second.startsWith(QStringLiteral("导出失败：自定义节点 空 没有源代码\n")),
                 qPrintable(outcome.second));
        // A failed export must not leave a partial script behind.
        QVERIFY(!QFile::exists(path));
        node->source_code = QStringLiteral("x = 1\n");
        // Source that defines no function is refused, and again nothing is written.
        QVERIFY(!export_graph_to_python(snapshot_of_scene(&scene), path).first);
        QVERIFY(!QFile::exists(path));
        node->source_code = QStringLiteral("def f():\n    return 1\n");
        // A folder that cannot exist: a file stands where it would be.
        QVERIFY(!export_graph_to_python(snapshot_of_scene(&scene),
                                        _work.filePath(QStringLiteral("g.py/inner.py")))
                     .first);
    }

    // One start value feeds two branches that meet again in a diamond. " 7 " gives 7, twice gives
    // 14, and sq gives 7**40. The sum 14 + 6366805760909027985741435139224001 = ...015 exceeds 64
    // bits, so Python integers must survive the comparison intact.
    void chains_and_diamonds_agree_with_the_editor() {
        QGraphicsScene scene;
        SimpleNodeItem* start = builtin(scene, QStringLiteral("整数"), " 7 ");
        SimpleNodeItem* twice =
            custom(scene, QStringLiteral("加倍"), QStringLiteral("twice"), {QStringLiteral("x")},
                   QStringLiteral("def twice(x):\n    return x * 2\n"));
        SimpleNodeItem* square =
            custom(scene, QStringLiteral("平方"), QStringLiteral("sq"), {QStringLiteral("x")},
                   QStringLiteral("def sq(x):\n    return x ** 40\n"));
        // The name contains braces and a quote and must appear verbatim in the script's completion
        // line, which _check_parity checks.
        SimpleNodeItem* join = custom(scene, QStringLiteral("合并 {a} 'q'"), QStringLiteral("join"),
                                      {QStringLiteral("a"), QStringLiteral("b")},
                                      QStringLiteral("import json\n\ndef join(a, b):\n    return "
                                                     "{'和': a + b, 'j': json.dumps([a])}\n"));
        wire(start, QStringLiteral("output"), twice, QStringLiteral("x"));
        wire(start, QStringLiteral("output"), square, QStringLiteral("x"));
        wire(twice, QStringLiteral("output"), join, QStringLiteral("a"));
        wire(square, QStringLiteral("output"), join, QStringLiteral("b"));
        _check_parity(scene);
        QCOMPARE(join->result["和"], integer_from_decimal("6366805760909027985741435139224015"));
    }

    void builtin_nodes_with_tricky_values_agree_with_the_editor() {
        QGraphicsScene scene;
        // The constants are chosen to test the script's literals: an integer beyond 64 bits, a
        // small float, a string with quotes, braces, a backslash, a newline and a tab, false, a
        // dictionary with non-ASCII keys and null, and nested lists.
        builtin(scene, QStringLiteral("整数"), "-170141183460469231731687303715884105728");
        builtin(scene, QStringLiteral("浮点数"), "1e-7");
        builtin(scene, QStringLiteral("字符串"), "it's \"引号\" {a}\\n\n\t");
        builtin(scene, QStringLiteral("布尔"), false);
        SimpleNodeItem* dict = builtin(scene, QStringLiteral("字典"),
                                       read_json(R"({"k": [1, "二", 2.5], "中": null})").value());
        builtin(scene, QStringLiteral("列表"), read_json(R"([1, [2, [3]], "x'y"])").value());
        SimpleNodeItem* extract = add_builtin(scene, QStringLiteral("数据提取"));
        extract->param_values["path"] = "k";
        wire(dict, QStringLiteral("output"), extract, QStringLiteral("data"));
        SimpleNodeItem* regex = add_builtin(scene, QStringLiteral("正则提取"));
        regex->param_values["input_text"] = "价格 123 元";
        regex->param_values["pattern"] = "\\d+";
        SimpleNodeItem* show = add_builtin(scene, QStringLiteral("打印节点"));
        wire(extract, QStringLiteral("output"), show, QStringLiteral("data"));
        _check_parity(scene);
        // The path "k" selects the dictionary's list value, and that list passes unchanged to the
        // print node.
        QCOMPARE(extract->result, read_json(R"([1, "二", 2.5])").value());
    }

    // The range starts at 1 and its end 5 comes through a wire. The body squares 1, 2, 3 and 4, so
    // the end is exclusive and the aggregate summed by total is 1 + 4 + 9 + 16 = 30.
    void loops_fed_by_wires_agree_with_the_editor() {
        QGraphicsScene scene;
        SimpleNodeItem* end = builtin(scene, QStringLiteral("整数"), "5");
        auto* range = new RangeLoopNodeItem();
        scene.addItem(range);
        range->set_range_start(1);
        wire(end, QStringLiteral("output"), range, QStringLiteral("最大值"));
        SimpleNodeItem* square =
            custom(scene, QStringLiteral("平方"), QStringLiteral("sq"), {QStringLiteral("x")},
                   QStringLiteral("def sq(x):\n    return x * x\n"));
        wire(range, ITERATION_PORT, square, QStringLiteral("x"));
        SimpleNodeItem* total =
            custom(scene, QStringLiteral("求和"), QStringLiteral("total"), {QStringLiteral("xs")},
                   QStringLiteral("def total(xs):\n    return sum(xs)\n"));
        wire(range, AGGREGATE_PORT, total, QStringLiteral("xs"));

        SimpleNodeItem* words =
            builtin(scene, QStringLiteral("列表"), read_json(R"(["a", "乙", "c'"])").value());
        // The list loop takes its elements from a wire. The collected list keeps input order: "a"
        // → "AA", "乙" has no upper case and doubles to "乙乙", "c'" → "C'C'".
        auto* list = new ListLoopNodeItem();
        scene.addItem(list);
        wire(words, QStringLiteral("output"), list, QStringLiteral("列表数据"));
        SimpleNodeItem* upper =
            custom(scene, QStringLiteral("大写"), QStringLiteral("up"), {QStringLiteral("s")},
                   QStringLiteral("def up(s):\n    return s.upper() * 2\n"));
        wire(list, ITERATION_PORT, upper, QStringLiteral("s"));
        _check_parity(scene, {square, upper});
        QCOMPARE(total->result, Json(30));
        QCOMPARE(list->get_aggregated_result(), read_json(R"(["AA", "乙乙", "C'C'"])").value());
    }

    // The two rows cover both return orders of the thread node, passed as the strings the node
    // stores.
    void multithread_nodes_agree_with_the_editor_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("input order") << QStringLiteral("按输入顺序");
        QTest::newRow("completion order") << QStringLiteral("按完成顺序");
    }
    // With three threads, the elements 3, 1 and 2 sleep 1.2, 0.4 and 0.8 seconds and return ten
    // times their value. Input order gives "30,10,20", while completion order sorts by sleep time
    // and gives "10,20,30".
    void multithread_nodes_agree_with_the_editor() {
        QFETCH(QString, order);
        QGraphicsScene scene;
        auto* threads = new MultithreadNodeItem();
        scene.addItem(threads);
        threads->set_input_list(read_json("[3, 1, 2]").value());
        threads->set_thread_count(3);
        threads->set_return_order(order.toStdString());
        // Elements finish in the order of their values, well apart.
        SimpleNodeItem* slow =
            custom(scene, QStringLiteral("慢十倍"), QStringLiteral("slow"), {QStringLiteral("x")},
                   QStringLiteral("def slow(x):\n    import time\n    time.sleep(x * 0.4)\n"
                                  "    return x * 10\n"));
        wire(threads, ITERATION_PORT, slow, QStringLiteral("x"));
        SimpleNodeItem* listing =
            custom(scene, QStringLiteral("列出"), QStringLiteral("listing"), {QStringLiteral("xs")},
                   QStringLiteral("def listing(xs):\n    return ','.join(map(str, xs))\n"));
        wire(threads, AGGREGATE_PORT, listing, QStringLiteral("xs"));
        _check_parity(scene, {slow});
        QCOMPARE(listing->result,
                 Json(order == QStringLiteral("按输入顺序") ? "30,10,20" : "10,20,30"));
    }
};

// This file uses the full application main, unlike the guiless main of the plugin test.
QTEST_MAIN(TestPythonExporter)
#include "test_python_exporter.moc"
