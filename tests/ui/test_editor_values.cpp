// Values at the edges of their types typed into the property panel's JSON editors (数据提取's
// data, a list loop's list data, a multithread node's input list): numbers beyond the range of
// a double and integers past 64 bits are read as Python's json reads them, and no text of any
// kind can make an editor's handler fail.

#include "config/settings.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "core/nodes/python_literal.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "utils/printing.h"

#include <QLineEdit>
#include <QTextEdit>

using namespace orvane;

namespace {

class Silence : public PrintSink {
public:
    void write(const QString&, const QString&) override {}
};

const QString DIGITS_309 = QString(309, QLatin1Char('9'));

} // namespace

class TestEditorValues : public QObject {
    Q_OBJECT

    std::unique_ptr<OrvaneWindow> window;
    Silence silence;

    QGraphicsItem* place_and_select(const QString& name) {
        QGraphicsItem* item = place_library_node(window->scene, name, QPointF(0, 0));
        window->scene->clearSelection();
        item->setSelected(true);
        return item;
    }
    // Types the text key by key (every prefix passes through the handler), after clearing.
    static void type_into(QWidget* editor, const QString& text) {
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
    }

private Q_SLOTS:
    void initTestCase() { testing::enter_temporary_working_dir(); }
    void init() {
        reset_node_library();
        // Deleting without the question the window asks by default (that question is tested
        // with the settings' effects).
        settings().set(QStringLiteral("nodes.confirm_node_deletion"), false);
        window = std::make_unique<OrvaneWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        set_print_sink(&silence);
    }
    void cleanup() {
        set_print_sink(nullptr);
        window.reset();
    }

    void typed_edge_numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // the stored value as Python shows it
        QTest::newRow("1e400") << "[1e400]"
                               << "[inf]";
        QTest::newRow("-1e999") << "[-1e999, 1e-400]"
                                << "[-inf, 0.0]";
        QTest::newRow("309-digit integer") << "[" + DIGITS_309 + "]"
                                           << "[" + DIGITS_309 + "]";
        QTest::newRow("past 64 bits") << "[18446744073709551616, -9223372036854775809]"
                                      << "[18446744073709551616, -9223372036854775809]";
        QTest::newRow("Python's words") << "[NaN, Infinity]"
                                        << "[nan, inf]";
    }

    void typed_edge_numbers() {
        QFETCH(QString, text);
        QFETCH(QString, shown);

        // 数据提取's data takes a map: the list goes inside one.
        auto* extract =
            qgraphicsitem_cast<SimpleNodeItem*>(place_and_select(QStringLiteral("数据提取")));
        QVERIFY(extract);
        auto* data_field = window->property_panel->param_area->findChild<QLineEdit*>();
        QVERIFY(data_field);
        type_into(data_field, QStringLiteral("{\"v\": %1}").arg(text));
        QCOMPARE(to_python_display(extract->param_values["data"]),
                 QStringLiteral("{'v': %1}").arg(shown));

        auto* loop =
            qgraphicsitem_cast<LoopNodeItem*>(place_and_select(QStringLiteral("List 循环")));
        QVERIFY(loop);
        auto* list_field = window->property_panel->param_area->findChild<QTextEdit*>();
        QVERIFY(list_field);
        type_into(list_field, text);
        QCOMPARE(loop->list_data(), text);
        QCOMPARE(to_python_display(loop->get_iterator_values()), shown);

        auto* threads = qgraphicsitem_cast<MultithreadNodeItem*>(
            place_and_select(QStringLiteral("多线程处理")));
        QVERIFY(threads);
        auto* input_field = window->property_panel->param_area->findChild<QTextEdit*>();
        QVERIFY(input_field);
        type_into(input_field, text);
        QCOMPARE(threads->input_list(), text);
    }
};

QTEST_MAIN(TestEditorValues)
#include "test_editor_values.moc"
