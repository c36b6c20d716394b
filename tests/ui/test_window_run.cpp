// The toolbar's run and stop commands in the real main window.

#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"

#include <QAction>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace orvane;

class TestWindowRun : public QObject {
    Q_OBJECT

    QTemporaryDir _work;

    static QString _console_text(OrvaneWindow& window) {
        auto* console = window.findChild<QTextEdit*>(QStringLiteral("console"));
        return console ? console->toPlainText() : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        // The node interpreter: a folder of our own pointing at the system's Python.
        const QString interpreter = _work.filePath(QStringLiteral("embedded/bin/python3"));
        QDir().mkpath(QFileInfo(interpreter).absolutePath());
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/python3"), interpreter));
        qputenv("TAVRIN_EMBEDDED", interpreter.toUtf8());
        reset_executor();
        reset_batch_executor();
    }

    void run_and_stop_from_the_toolbar() {
        reset_node_library();
        OrvaneWindow window;
        QVERIFY(window.run_action->isEnabled());
        QVERIFY(window.stop_action->isEnabled());
        auto* number = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("整数"), QPointF(0, 0)));
        auto* printer = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(window.scene, QStringLiteral("打印节点"), QPointF(300, 0)));
        QVERIFY(number && printer);
        number->param_values["value"] = "42";
        connect_ports(number->output_ports.first(), printer->input_ports.first());

        window.run_action->trigger();
        QCOMPARE(number->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(printer->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(number->result, ParamValue(42));
        // Printed text reaches the console through the event loop.
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("运行完成！")));
        const QString console = _console_text(window);
        QVERIFY(console.contains(QStringLiteral("执行顺序：['整数', '打印节点']")));
        QVERIFY(console.contains(QStringLiteral("节点 '整数' 结果：42")));

        // A node that raises ends red with its message; the others keep their results.
        auto func = std::make_shared<NodeFunction>();
        func->name = QStringLiteral("出错节点");
        func->source = QStringLiteral("def fail(x):\n    raise RuntimeError('故意出错')\n");
        func->is_custom = true;
        func->parameters << NodeParameter{QStringLiteral("x")};
        auto* failing = new SimpleNodeItem(func->name, func, 300, 200);
        window.scene->addItem(failing);
        failing->setup_ports();
        connect_ports(number->output_ports.first(), failing->input_ports.first());

        window.run_action->trigger();
        QCOMPARE(failing->get_status(), SimpleNodeItem::STATUS_ERROR);
        QCOMPARE(failing->get_error_message(), QStringLiteral("节点 出错节点 执行出错: 故意出错"));
        QCOMPARE(number->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QTRY_VERIFY(_console_text(window).contains(QStringLiteral("运行完成（有错误）")));
        QVERIFY(_console_text(window).contains(
            QStringLiteral("❌ 节点 '出错节点' 执行出错：节点 出错节点 执行出错: 故意出错")));

        window.stop_action->trigger();
        QTRY_VERIFY(_console_text(window).trimmed().endsWith(QStringLiteral("已发送停止信号。")));
        QCOMPARE(failing->get_status(), SimpleNodeItem::STATUS_ERROR);
    }
};

QTEST_MAIN(TestWindowRun)
#include "test_window_run.moc"
