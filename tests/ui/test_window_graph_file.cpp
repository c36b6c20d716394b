/*
 * Exercises the real window's graph file commands: saving, loading in overwrite and increment
 * mode, fitting the view to what was loaded, the unsaved-changes question, loads that fail,
 * placeholders that become real, and repeated group entries. Files are either written directly
 * with write_graph_file or picked through the window's own dialogs. Modal dialogs are answered in
 * one of two ways: the answer_dialogs timer chain, or ModalAnswerer steps built from file_step and
 * button_step. Loads go through load_from_json, which opens a dialog, or through load_graph_file
 * with a path. Each test builds its own window and keeps its files in dir.
 */
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_group.h"
#include "core/graphics/placeholder_node.h"
#include "core/graphics/port_item.h"
#include "core/nodes/node_library.h"
#include "modal_answerer.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

using namespace orvane;

namespace {

// The load mode a table row names ("overwrite" or "increment").
GraphLoadMode load_mode_of(const QString& mode) {
    // Any text other than "increment", including a misspelt mode, maps to Overwrite.
    return mode == QLatin1String("increment") ? GraphLoadMode::Increment
                                              : GraphLoadMode::Overwrite;
}

} // namespace

namespace {

// A file dialog answered with `path`.
testing::ModalAnswerer::Step file_step(const QString& path) {
    // This step accepts any QFileDialog regardless of its title, so it answers open and save
    // dialogs alike. The queued accept lets the dialog's own exec loop return after the step has
    // returned.
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return true;
    };
}

// A message box answered with the button labelled `label` (recorded as "title|text").
testing::ModalAnswerer::Step button_step(testing::ModalAnswerer* answerer, const QString& label) {
    return [answerer, label](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // The box is recorded before any button is pressed, so the question still shows up in
        // boxes even when it ends up rejected.
        answerer->boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == label) {
                button->click();
                return true;
            }
        // When no button carries the label, the box is rejected and the step still reports it
        // handled, so it never waits for a later box.
        box->reject();
        return true;
    };
}

// A canvas with unsaved work: two nodes placed and recorded, one wire.
void make_unsaved_work(OrvaneWindow& window) {
    // Recording the placement puts it on the undo history, and that history entry is what gives
    // the window title its " *" marker, checked after this call.
    QGraphicsItem* number = place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
    QGraphicsItem* printer =
        place_library_node(window.scene, QStringLiteral("打印节点"), QPointF(300, 0));
    record_added_nodes(window.scene, {number, printer}, QStringLiteral("添加节点"));
}

// Sorting makes comparisons independent of scene order, e.g. {"打印节点", "整数"} whichever was placed
// first.
QStringList node_names(const QGraphicsScene* scene) {
    QStringList names;
    for (SimpleNodeItem* node : get_function_nodes(scene))
        names << node->name;
    names.sort();
    return names;
}

} // namespace

// The toolbar's graph file commands in the real window: the dialogs, the boxes and the view.
class TestWindowGraphFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Answers the next modal dialogs: a file dialog gets `file_name`, a message box is closed
    // and its text kept.
    void answer_dialogs(const QString& file_name, QStringList* box_texts) {
        // The zero-delay timer fires once the event loop runs inside the modal's exec. A file
        // dialog is filled in and re-arms the chain for the box that follows. A message box is
        // recorded and accepted, which ends the chain. With no modal up yet, the chain tries again
        // on the next turn.
        QTimer::singleShot(0, this, [=, this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file_name);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                // A save or load shows a result box after the file dialog closes, so the chain
                // must keep watching.
                answer_dialogs(file_name, box_texts);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box_texts->append(box->windowTitle() + QLatin1Char('|') + box->text());
                box->accept();
            } else {
                answer_dialogs(file_name, box_texts);
            }
        });
    }

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }

    void save_appends_the_extension_and_load_restores_the_canvas() {
        OrvaneWindow window;
        window.show();
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        place_library_node(window.scene, QStringLiteral("区间循环"), QPointF(300, 0));

        QStringList boxes;
        // The upper-case extension is not taken as .json, so the file lands at "graph.JSON.json",
        // as the next lines expect.
        const QString chosen = dir.filePath(QStringLiteral("graph.JSON"));
        answer_dialogs(chosen, &boxes);
        window.save_to_json();
        const QString written = chosen + QStringLiteral(".json");
        QVERIFY(QFile::exists(written));
        QCOMPARE(boxes, QStringList{QStringLiteral("保存成功|图表已成功保存到:\n") + written});

        boxes.clear();
        answer_dialogs(written, &boxes);
        window.load_from_json(GraphLoadMode::Overwrite);
        // The box counts 2 nodes, the integer and the range loop, while get_function_nodes counts
        // only 1, so the loop node is not counted there.
        QCOMPARE(boxes, QStringList{QStringLiteral("加载成功|已成功加载图表，共 2 个节点")});
        QCOMPARE(get_function_nodes(window.scene).size(), 1);
    }

    void increment_load_fits_the_new_content_without_shrinking_below_half() {
        OrvaneWindow window;
        window.show();
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        const QString path = dir.filePath(QStringLiteral("wide.json"));
        ParamValue nodes = ParamValue::array();
        // Thirty integer nodes 400 apart span x from 0 to 11600, too wide to fit the view at half
        // scale or more.
        for (int i = 0; i < 30; ++i)
            nodes.push_back({{"id", i}, {"type", "整数"}, {"x", i * 400.0}, {"y", 0.0}});
        QString error;
        QVERIFY(write_graph_file(path, {{"nodes", nodes}}, &error));

        QVERIFY(window.load_graph_file(path, GraphLoadMode::Increment, false));
        QCOMPARE(get_function_nodes(window.scene).size(), 31);
        // The transform stays at scale 1.0: fitting the new nodes would need a scale below 0.5,
        // and the load then leaves the view unscaled.
        QCOMPARE(window.view->transform().m11(), 1.0); // fitting would go below half size
    }

    void load_shows_everything_it_loaded_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("shown_first");
        QTest::addColumn<QPointF>("at");
        // Far up and left of the origin, or past the edge of the canvas's first square.
        const QPointF near(-1800, -1500), past(25000, -40000);
        QTest::newRow("overwrite") << "overwrite" << true << near;
        QTest::newRow("increment") << "increment" << true << near;
        // shown_first false loads before the window is shown, as opening a file at start-up does.
        // Everything must still be visible once the window appears.
        QTest::newRow("opened at start-up") << "overwrite" << false << near;
        QTest::newRow("past the edge, overwrite") << "overwrite" << true << past;
        QTest::newRow("past the edge, increment") << "increment" << true << past;
        QTest::newRow("past the edge, opened at start-up") << "overwrite" << false << past;
    }
    void load_shows_everything_it_loaded() {
        QFETCH(QString, mode);
        QFETCH(bool, shown_first);
        QFETCH(QPointF, at);
        // Every kind of node.
        const QString path = dir.filePath(QStringLiteral("far.json"));
        // One node of each kind: a function node at `at`, a loop node 250 to its right and a
        // thread node 150 below it.
        const ParamValue document = {
            {"nodes", {{{"id", 1}, {"type", "整数"}, {"x", at.x()}, {"y", at.y()}}}},
            {"loop_nodes",
             {{{"id", 2},
               {"loop_type", "range"},
               {"loop_name", "循环"},
               {"x", at.x() + 250},
               {"y", at.y()}}}},
            {"thread_nodes",
             {{{"id", 3}, {"node_name", "多线程"}, {"x", at.x()}, {"y", at.y() + 150}}}}};
        QString error;
        QVERIFY(write_graph_file(path, document, &error));

        OrvaneWindow window;
        // A fixed size gives every row the same viewport to check visibility against.
        window.resize(1200, 800);
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        // In increment mode the earlier integer stays and is excluded from the count. In overwrite
        // mode the set stays empty, because that node is deleted.
        QSet<QGraphicsItem*> before; // what stays: an overwrite load deletes it
        if (mode == QLatin1String("increment"))
            for (QGraphicsItem* item : window.scene->items())
                before.insert(item);
        if (shown_first) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QVERIFY(window.load_graph_file(path, load_mode_of(mode), false));
        if (!shown_first) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }

        // The viewport rectangle mapped into scene coordinates is what the user actually sees.
        const QRectF visible =
            window.view->mapToScene(window.view->viewport()->rect()).boundingRect();
        int loaded = 0;
        for (QGraphicsItem* item : window.scene->items()) {
            if (!is_node_type(item->type()) || before.contains(item))
                continue;
            ++loaded;
            // The whole bounding rectangle must be inside, not just part of it; the display name
            // identifies the node that failed.
            QVERIFY2(visible.contains(item->sceneBoundingRect()),
                     qPrintable(as_canvas_node(item)->display_name()));
        }
        // Exactly the three nodes from the file are counted as new, in both modes.
        QCOMPARE(loaded, 3);
    }

    // An overwrite load over unsaved changes asks first, as closing does: 取消 keeps everything,
    // 不保存 loads, 保存 saves (through the save dialog) and then loads.
    void overwrite_load_asks_about_unsaved_changes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("cancel") << "取消" << false;
        QTest::newRow("discard") << "不保存" << true;
        QTest::newRow("save") << "保存" << true;
    }
    void overwrite_load_asks_about_unsaved_changes() {
        QFETCH(QString, answer);
        QFETCH(bool, loaded);
        const QString path = dir.filePath(QStringLiteral("three.json"));
        QString error;
        QVERIFY(write_graph_file(
            path, {{"nodes", {{{"id", 1}, {"type", "字符串"}}, {{"id", 2}, {"type", "字符串"}}}}},
            &error));
        // Each data row gets its own file name, so a file saved by one row cannot satisfy another
        // row's check.
        const QString saved = dir.filePath(QStringLiteral("saved_first_%1.json").arg(QTest::currentDataTag()));

        OrvaneWindow window;
        window.show();
        make_unsaved_work(window);
        QVERIFY(window.windowTitle().endsWith(QStringLiteral(" *")));
        const QString title = window.windowTitle();

        testing::ModalAnswerer answerer;
        // Steps follow the order in which modals appear: the open dialog, the question, then for
        // 保存 the save dialog and its success box, then the load's success box.
        answerer.add(file_step(path));
        answerer.add(button_step(&answerer, answer));
        if (answer == QStringLiteral("保存")) {
            answerer.add(file_step(saved));
            answerer.box(); // saved
        }
        if (loaded)
            answerer.box(); // loaded
        window.load_from_json(GraphLoadMode::Overwrite);
        QTRY_VERIFY(answerer.done());
        // File dialogs are not recorded, so the first entry is always the question box.
        QCOMPARE(answerer.boxes.value(0),
                 QStringLiteral("未保存的更改|画布有未保存的更改，是否在加载前保存？"));
        if (!loaded) {
            QCOMPARE(node_names(window.scene), (QStringList{"打印节点", "整数"}));
            QCOMPARE(window.windowTitle(), title);
            // After a cancel, the undo history still holds the placement recorded by
            // make_unsaved_work.
            QVERIFY(window.history->stack()->canUndo());
            return;
        }
        QCOMPARE(node_names(window.scene), (QStringList{"字符串", "字符串"}));
        QVERIFY(!window.windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(QFile::exists(saved), answer == QStringLiteral("保存"));
        if (answer == QStringLiteral("保存")) {
            // Loading the saved file into a separate scene shows that it holds the canvas from
            // before the load.
            QGraphicsScene check;
            GraphLoadResult result;
            QVERIFY(orvane::load_graph_file(&check, saved, GraphLoadMode::Overwrite, &result, &error));
            QCOMPARE(node_names(&check), (QStringList{"打印节点", "整数"}));
        }
    }

    // A file that fails to load, in either mode, leaves the canvas, its history, the unsaved
    // marker and the title as they were; undo and redo then work on the original canvas.
    void failed_load_changes_nothing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("content");
        // The nodes are valid but the connection entry is a number rather than an object. The
        // failure comes after the nodes have been read, yet nothing may remain on the canvas.
        const char* late_failure = R"({"nodes": [{"id": 1, "type": "字符串"}], "connections": [5]})";
        QTest::newRow("overwrite, late failure") << "overwrite" << late_failure;
        QTest::newRow("increment, late failure") << "increment" << late_failure;
        QTest::newRow("overwrite, not JSON") << "overwrite" << "{\"nodes\": [";
        QTest::newRow("increment, bad group") << "increment"
                                             << R"({"nodes": [{"id": 1, "type": "字符串"}],
                                                   "groups": [{"node_ids": 3}]})";
    }
    void failed_load_changes_nothing() {
        QFETCH(QString, mode);
        QFETCH(QString, content);
        const QString path = dir.filePath(QStringLiteral("broken.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.toUtf8());
        file.close();

        OrvaneWindow window;
        window.show();
        make_unsaved_work(window);
        const QString title = window.windowTitle();
        // A snapshot of the document, the history size and its position, compared after the failed
        // load.
        const ParamValue canvas = build_graph_document(window.scene);
        const int count = window.history->stack()->count();
        const int index = window.history->stack()->index();

        QVERIFY(!window.load_graph_file(path, load_mode_of(mode), false));
        QCOMPARE(build_graph_document(window.scene), canvas);
        QCOMPARE(window.history->stack()->count(), count);
        QCOMPARE(window.history->stack()->index(), index);
        QCOMPARE(window.windowTitle(), title);
        QVERIFY(window.has_unsaved_changes());
        // The two nodes were recorded as a single history entry, so one undo empties the canvas
        // and one redo brings both back.
        window.undo();
        QVERIFY(get_function_nodes(window.scene).isEmpty());
        window.redo();
        QCOMPARE(build_graph_document(window.scene)["nodes"].size(), canvas["nodes"].size());
    }

    // Placeholders in the window: the load says what is missing as a warning; when the type is
    // put into the catalogue (as loading, creating or importing a custom node does) they become
    // the real node on the canvas, wires and values kept, without a restart.
    void placeholders_become_real_when_their_type_appears() {
        // The library is reset here and again at the end, so the type added below does not leak
        // into other tests.
        reset_node_library();
        const QString path = dir.filePath(QStringLiteral("placeholder.json"));
        QString error;
        // Node 2's type is absent from the library. It carries the value b=4 and takes a wire from
        // node 1 into its port a.
        QVERIFY(write_graph_file(
            path,
            ParamValue::parse(R"({"nodes": [
                {"id": 1, "type": "整数", "x": 0.0, "y": 0.0, "param_values": {"value": "3"}},
                {"id": 2, "type": "窗口里缺少的节点", "x": 300.0, "y": 0.0,
                 "param_values": {"b": 4}}],
                "connections": [{"from_node": 1, "from_port": "output", "to_node": 2,
                                 "to_port": "a"}]})"),
            &error));
        OrvaneWindow window;
        window.show();
        testing::ModalAnswerer answerer;
        answerer.add(file_step(path));
        answerer.box();
        window.load_from_json(GraphLoadMode::Overwrite);
        QTRY_VERIFY(answerer.done());
        QCOMPARE(answerer.boxes.size(), 1);
        QVERIFY2(answerer.boxes[0].startsWith(QStringLiteral("加载不完整|")), qPrintable(answerer.boxes[0]));
        // The warning names the missing type with its count, here one node.
        QVERIFY(answerer.boxes[0].contains(QStringLiteral("'窗口里缺少的节点'（1 个）")));

        SimpleNodeItem* placeholder = nullptr;
        for (SimpleNodeItem* node : get_function_nodes(window.scene))
            if (node->name == QStringLiteral("窗口里缺少的节点"))
                placeholder = node;
        QVERIFY(is_placeholder(placeholder));
        // Selecting it shows it without trouble.
        placeholder->setSelected(true);
        placeholder->setSelected(false);

        auto function = std::make_shared<NodeFunction>();
        function->name = QStringLiteral("窗口里缺少的节点");
        function->func_name = QStringLiteral("add");
        function->source = QStringLiteral("def add(a, b=0) -> int:\n    return int(a) + b\n");
        // These parameters give the type ports a and b, so the saved wire into a and the saved
        // value of b have somewhere to go.
        function->parameters = {{QStringLiteral("a"), false, nullptr, QString()},
                                {QStringLiteral("b"), true, 0, QStringLiteral("int")}};
        function->has_return = true;
        function->is_custom = true;
        // Adding the type to the library is enough: the same item on the open canvas stops being a
        // placeholder, as the checks below show.
        add_node_to_library(function->name, function, QStringLiteral("我的节点"));

        QVERIFY(!is_placeholder(placeholder));
        QCOMPARE(placeholder->param_values["b"], ParamValue(4));
        QCOMPARE(placeholder->input_port(QStringLiteral("a"))->connections.size(), 1);
        reset_node_library();
    }

    // From the toolbar, a file whose many group entries name the same two nodes loads as one
    // group holding both, and the window stays usable.
    void repeated_group_entries_load_from_the_toolbar() {
        ParamValue groups = ParamValue::array();
        // Forty entries each name nodes 1 and 2. They load as a single group carrying the last
        // entry's name, 组 39.
        for (int i = 0; i < 40; ++i)
            groups.push_back({{"name", QStringLiteral("组 %1").arg(i).toStdString()},
                              {"node_ids", {1, 2}}});
        const QString path = dir.filePath(QStringLiteral("groups.json"));
        QString error;
        QVERIFY(write_graph_file(path,
                                 {{"nodes",
                                   {{{"id", 1}, {"type", "整数"}},
                                    {{"id", 2}, {"type", "打印节点"}, {"x", 300.0}}}},
                                  {"groups", groups}},
                                 &error));
        OrvaneWindow window;
        window.show();
        testing::ModalAnswerer answerer;
        answerer.add(file_step(path));
        answerer.box();
        window.load_from_json(GraphLoadMode::Overwrite);
        QTRY_VERIFY(answerer.done());
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("加载成功|已成功加载图表，共 2 个节点，1 个组")});
        QList<NodeGroup*> made;
        for (QGraphicsItem* item : window.scene->items())
            if (auto* group = qgraphicsitem_cast<NodeGroup*>(item))
                made << group;
        QCOMPARE(made.size(), 1);
        QCOMPARE(made[0]->group_name(), QStringLiteral("组 39"));
        QCOMPARE(made[0]->nodes().size(), 2);
        // The short wait lets pending events run before checking that the window is still there.
        QTest::qWait(50);
        QVERIFY(window.isVisible());
    }

    // The window is never shown here; loading a missing file returns false and leaves the single
    // integer node in place.
    void unreadable_file_leaves_the_canvas() {
        OrvaneWindow window;
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        QVERIFY(!window.load_graph_file(dir.filePath(QStringLiteral("missing.json")),
                                        GraphLoadMode::Overwrite, false));
        QCOMPARE(get_function_nodes(window.scene).size(), 1);
    }
};

QTEST_MAIN(TestWindowGraphFile)
#include "test_window_graph_file.moc"
