#include "config/settings.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "modal_answerer.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/widgets/draggable_node_tree.h"

#include <QFile>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>

using namespace orvane;

// Unsaved changes in the real window: the title's marker, the question before closing, the
// autosaved recovery file and the offer to restore it at the next start.
class TestWindowRecovery : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    static QString base_title() { return QStringLiteral("Orvane v1.0.0"); }

    // A node placed the way the user places one (a double-click in the node tree).
    static void place_node(OrvaneWindow& window, const QString& name = QStringLiteral("整数")) {
        QTreeWidgetItem* entry =
            window.node_tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(entry);
        Q_EMIT window.node_tree->itemDoubleClicked(entry, 0);
    }

    // A step of the answerer that clicks the button with `text` of a message box.
    static testing::ModalAnswerer::Step click(const QString& text, QString* seen = nullptr) {
        return [text, seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            if (seen)
                *seen = box->windowTitle() + QLatin1Char('|') + box->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text) {
                    button->click();
                    return true;
                }
            return false;
        };
    }

    static Json file_document(const QString& path) {
        QString error;
        const std::optional<Json> document = read_graph_file(path, &error);
        return document ? *document : Json();
    }

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void init() {
        reset_node_library();
        settings() = Settings();
        QFile::remove(OrvaneWindow::recovery_path());
        QFile::remove(OrvaneWindow::discarded_recovery_path());
    }

    void title_marks_unsaved_changes_until_saved() {
        OrvaneWindow window;
        QCOMPARE(window.windowTitle(), base_title());
        place_node(window);
        QCOMPARE(window.windowTitle(), base_title() + QStringLiteral(" *"));
        window.undo();
        QCOMPARE(window.windowTitle(), base_title());
        window.redo();

        testing::ModalAnswerer answerer;
        const QString path = dir.filePath(QStringLiteral("saved.json"));
        answerer.add([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return false;
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        });
        answerer.box();
        QVERIFY(window.save_to_json());
        QCOMPARE(window.windowTitle(), base_title());
        // An undo after saving differs from the file again.
        window.undo();
        QCOMPARE(window.windowTitle(), base_title() + QStringLiteral(" *"));
    }

    void closing_with_unsaved_changes_asks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("cancel") << QStringLiteral("取消") << false;
        QTest::newRow("discard") << QStringLiteral("不保存") << true;
    }
    void closing_with_unsaved_changes_asks() {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        OrvaneWindow window;
        window.show();
        place_node(window);
        QVERIFY(window.write_recovery_file());
        testing::ModalAnswerer answerer;
        QString seen;
        answerer.add(click(answer, &seen));
        QCOMPARE(window.close(), closed);
        QCOMPARE(seen, QStringLiteral("未保存的更改|画布有未保存的更改，是否在关闭前保存？"));
        QCOMPARE(window.isVisible(), !closed);
        // Only a close that leaves nothing unsaved removes the recovery file.
        QCOMPARE(QFile::exists(OrvaneWindow::recovery_path()), !closed);
    }

    void clean_close_asks_nothing_and_removes_the_recovery_file() {
        OrvaneWindow window;
        window.show();
        QVERIFY(window.write_recovery_file());
        QVERIFY(window.close());
        QVERIFY(!QFile::exists(OrvaneWindow::recovery_path()));
    }

    // SIGINT and SIGTERM close without a question and leave the changes in the recovery file.
    void signal_close_writes_recovery_without_asking() {
        OrvaneWindow window;
        window.show();
        place_node(window);
        window.close_for_signal();
        QVERIFY(!window.isVisible());
        const Json document = file_document(OrvaneWindow::recovery_path());
        QCOMPARE(document["nodes"].size(), size_t(1));
    }

    // The timer writes the canvas while it has changes that are neither saved nor written yet.
    void autosave_writes_a_loadable_file_while_unsaved() {
        settings().set(QStringLiteral("autosave.interval_seconds"), 1);
        OrvaneWindow window;
        QVERIFY(!window.autosave()); // nothing to save
        place_node(window);
        place_node(window, QStringLiteral("区间循环"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(OrvaneWindow::recovery_path()), 10000);
        QTRY_COMPARE(file_document(OrvaneWindow::recovery_path()),
                     build_graph_document(window.scene));
        QVERIFY(!window.autosave()); // written already

        QGraphicsScene scene;
        GraphLoadResult result;
        QString error;
        QVERIFY(orvane::load_graph_file(&scene, OrvaneWindow::recovery_path(),
                                        GraphLoadMode::Overwrite, &result, &error));
        QCOMPARE(result.created_count, 2);
    }

    void autosave_interval_zero_turns_it_off() {
        settings().set(QStringLiteral("autosave.interval_seconds"), 0);
        OrvaneWindow window;
        place_node(window);
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(OrvaneWindow::recovery_path()));
        QCOMPARE(settings().get(QStringLiteral("autosave.interval_seconds")), Json(0));
        QCOMPARE(Settings::defaults()["autosave"]["interval_seconds"], Json(60));
    }

    // A window that was killed left its recovery file: the next one offers it, restores it with
    // the loader's lines and keeps it marked unsaved.
    void start_after_a_crash_restores_the_recovery_file() {
        {
            OrvaneWindow crashed;
            place_node(crashed);
            place_node(crashed, QStringLiteral("打印节点"));
            QVERIFY(crashed.write_recovery_file());
        } // destroyed without closing, as a killed process leaves it
        QVERIFY(QFile::exists(OrvaneWindow::recovery_path()));

        OrvaneWindow window;
        window.show();
        testing::ModalAnswerer answerer;
        answerer.box(); // the default button
        QVERIFY(window.offer_recovery());
        QCOMPARE(answerer.boxes.size(), 1);
        QVERIFY(answerer.boxes.first().startsWith(
            QStringLiteral("恢复未保存的图表|发现上次未保存的图表（自动保存于 ")));
        QCOMPARE(get_function_nodes(window.scene).size(), 2);
        QVERIFY(window.has_unsaved_changes());
        QCOMPARE(window.windowTitle(), base_title() + QStringLiteral(" *"));
        QCOMPARE(window.history->stack()->count(), 0);
    }

    void discarding_sets_the_recovery_file_aside() {
        QString error;
        const Json older = {{"nodes", Json::array()}};
        QVERIFY(write_graph_file(OrvaneWindow::discarded_recovery_path(), older, &error));
        const Json document = {
            {"nodes", Json::array({{{"id", 1}, {"type", "整数"}, {"x", 0.0}, {"y", 0.0}}})}};
        QVERIFY(write_graph_file(OrvaneWindow::recovery_path(), document, &error));

        OrvaneWindow window;
        window.show();
        testing::ModalAnswerer answerer;
        answerer.add(click(QStringLiteral("丢弃")));
        QVERIFY(!window.offer_recovery());
        QVERIFY(get_function_nodes(window.scene).isEmpty());
        QVERIFY(!QFile::exists(OrvaneWindow::recovery_path()));
        QCOMPARE(file_document(OrvaneWindow::discarded_recovery_path()), document);
        QVERIFY(!window.offer_recovery()); // nothing left to offer
    }
};

QTEST_MAIN(TestWindowRecovery)
#include "test_window_recovery.moc"
