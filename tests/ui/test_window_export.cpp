// "📄 导出 .py 文件" in the real main window: the save dialog, the name rule, the boxes and the
// console lines.

#include "core/graphics/node_factory.h"
#include "core/graphics/simple_node_item.h"
#include "modal_answerer.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace orvane;
using namespace orvane::testing;

// Drives the window's export action. Each test queues the action's trigger so that the dialogs and
// boxes it opens are met by the ModalAnswerer while QTRY_VERIFY spins the event loop. _work keeps
// the written scripts apart from the working directory.
class TestWindowExport : public QObject {
    Q_OBJECT
    QTemporaryDir _work;

    static void _answer_file(ModalAnswerer& answerer, const QString& path) {
        // The step claims only the export dialog, matched by its title, and returns false for any
        // other modal.
        answerer.add([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return false;
            if (dialog->windowTitle() != QStringLiteral("导出图表为 Python 文件"))
                return false;
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // Accepting through the queue lets the dialog's exec return after this step has
            // returned.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        });
    }

    static QString _console(OrvaneWindow& window) {
        // Without a child named "console", the empty string makes the later contains() checks fail
        // instead of crashing.
        auto* console = window.findChild<QTextEdit*>(QStringLiteral("console"));
        return console ? console->toPlainText() : QString();
    }

private Q_SLOTS:
    void initTestCase() { enter_temporary_working_dir(); }

    void empty_canvas_only_warns() {
        OrvaneWindow window;
        window.show();
        ModalAnswerer answerer;
        answerer.box();
        // The trigger is queued so it runs inside QTRY_VERIFY's event loop, after the answerer has
        // been set up.
        QMetaObject::invokeMethod(window.export_script_action, "trigger", Qt::QueuedConnection);
        QTRY_VERIFY(answerer.done());
        // No file step is added: the warning must be the only box shown.
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("警告|画布中没有节点可导出。")});
    }

    void the_name_gets_py_and_the_script_is_written() {
        OrvaneWindow window;
        window.show();
        place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0));
        // The chosen name has no extension, so ".../graph" is written as ".../graph.py".
        const QString path = _work.filePath(QStringLiteral("graph"));
        ModalAnswerer answerer;
        _answer_file(answerer, path);
        answerer.box();
        QMetaObject::invokeMethod(window.export_script_action, "trigger", Qt::QueuedConnection);
        QTRY_VERIFY(answerer.done());
        const QString written = path + QStringLiteral(".py");
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("导出成功|Python 文件已导出到:\n") + written});
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("const_int_0 = _node_namespace("));
        // QTRY is used because the console line may arrive after the box has closed.
        QTRY_VERIFY(_console(window).contains(QStringLiteral("已导出 Python 文件：") + written));
    }

    void a_node_without_source_fails_with_its_reason() {
        OrvaneWindow window;
        window.show();
        auto* node = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0)));
        // A custom node with no source cannot be exported, which forces the failure path.
        node->is_custom_node = true;
        node->source_code.clear();
        ModalAnswerer answerer;
        _answer_file(answerer, _work.filePath(QStringLiteral("broken.py")));
        answerer.box();
        QMetaObject::invokeMethod(window.export_script_action, "trigger", Qt::QueuedConnection);
        QTRY_VERIFY(answerer.done());
        // startsWith is used because more text follows the reason. value(0) yields an empty string
        // if no box appeared, and that text is printed on failure.
        QVERIFY2(answerer.boxes.value(0).startsWith(QStringLiteral(
                     "导出失败|导出时出错:\n导出失败：自定义节点 整数 没有源代码\n")),
                 qPrintable(answerer.boxes.value(0)));
        // A failed export leaves no file behind.
        QVERIFY(!QFile::exists(_work.filePath(QStringLiteral("broken.py"))));
        QTRY_VERIFY(_console(window).contains(QStringLiteral("导出 Python 文件失败：导出失败：")));
    }
};

QTEST_MAIN(TestWindowExport)
#include "test_window_export.moc"
