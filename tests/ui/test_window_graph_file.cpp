#include "core/graphics/canvas_node.h"
#include "core/graphics/node_factory.h"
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

using namespace orvane;

// The toolbar's graph file commands in the real window: the dialogs, the boxes and the view.
class TestWindowGraphFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Answers the next modal dialogs: a file dialog gets `file_name`, a message box is closed
    // and its text kept.
    void answer_dialogs(const QString& file_name, QStringList* box_texts) {
        QTimer::singleShot(0, this, [=, this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file_name);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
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
        const QString chosen = dir.filePath(QStringLiteral("graph.JSON"));
        answer_dialogs(chosen, &boxes);
        window.save_to_json();
        const QString written = chosen + QStringLiteral(".json");
        QVERIFY(QFile::exists(written));
        QCOMPARE(boxes, QStringList{QStringLiteral("保存成功|图表已成功保存到:\n") + written});

        boxes.clear();
        answer_dialogs(written, &boxes);
        window.load_from_json(QStringLiteral("overwrite"));
        QCOMPARE(boxes, QStringList{QStringLiteral("加载成功|已成功加载图表，共 2 个节点")});
        QCOMPARE(get_function_nodes(window.scene).size(), 1);
    }

    void increment_load_fits_the_new_content_without_shrinking_below_half() {
        OrvaneWindow window;
        window.show();
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        const QString path = dir.filePath(QStringLiteral("wide.json"));
        ParamValue nodes = ParamValue::array();
        for (int i = 0; i < 30; ++i)
            nodes.push_back({{"id", i}, {"type", "整数"}, {"x", i * 400.0}, {"y", 0.0}});
        QString error;
        QVERIFY(write_graph_file(path, {{"nodes", nodes}}, &error));

        QVERIFY(window.load_graph_file(path, QStringLiteral("increment"), false));
        QCOMPARE(get_function_nodes(window.scene).size(), 31);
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
        window.resize(1200, 800);
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        QSet<QGraphicsItem*> before; // what stays: an overwrite load deletes it
        if (mode == QLatin1String("increment"))
            for (QGraphicsItem* item : window.scene->items())
                before.insert(item);
        if (shown_first) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QVERIFY(window.load_graph_file(path, mode, false));
        if (!shown_first) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }

        const QRectF visible =
            window.view->mapToScene(window.view->viewport()->rect()).boundingRect();
        int loaded = 0;
        for (QGraphicsItem* item : window.scene->items()) {
            if (!is_node_type(item->type()) || before.contains(item))
                continue;
            ++loaded;
            QVERIFY2(visible.contains(item->sceneBoundingRect()),
                     qPrintable(as_canvas_node(item)->display_name()));
        }
        QCOMPARE(loaded, 3);
    }

    void unreadable_file_leaves_the_canvas() {
        OrvaneWindow window;
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        QVERIFY(!window.load_graph_file(dir.filePath(QStringLiteral("missing.json")),
                                        QStringLiteral("overwrite"), false));
        QCOMPARE(get_function_nodes(window.scene).size(), 1);
    }
};

QTEST_MAIN(TestWindowGraphFile)
#include "test_window_graph_file.moc"
