// The property panel's buttons beside the path of "数据提取" and the pattern of "正则提取":
// the real dialogs open with the stored value, and what they hand back is stored.

#include "core/graphics/node_factory.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "modal_answerer.h"
#include "python/python_runtime.h"
#include "test_support.h"
#include "ui/dialogs/path_selector_dialog.h"
#include "ui/dialogs/regex_generator_dialog.h"
#include "ui/main_window/property_panel.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QLineEdit>
#include <QPushButton>

using namespace orvane;
using testing::ModalAnswerer;

namespace {

// Collects each printed text as one entry and ignores the second argument. Exactly one trailing
// newline is dropped, so the entries compare directly with the expected line in the data rows;
// "a\n\n" would be kept as "a\n".
class LineCollector : public PrintSink {
public:
    QStringList lines;
    void write(const QString& text, const QString&) override {
        lines << (text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    }
};

// The field of a helper dialog, whichever of the two dialogs is open.
QLineEdit* dialog_field(QWidget* modal) {
    // Any other modal yields nullptr, so the answering lambda returns false for it and does not
    // touch that window.
    if (auto* paths = qobject_cast<PathSelectorDialog*>(modal))
        return paths->path_edit;
    if (auto* regex = qobject_cast<RegexGeneratorDialog*>(modal))
        return regex->regex_edit;
    return nullptr;
}

// Callers reach this only after dialog_field found a field, so the modal is one of the two
// dialogs. confirm picks the confirm button, otherwise cancel.
QPushButton* dialog_button(QWidget* modal, bool confirm) {
    if (auto* paths = qobject_cast<PathSelectorDialog*>(modal))
        return confirm ? paths->confirm_button : paths->cancel_button;
    auto* regex = qobject_cast<RegexGeneratorDialog*>(modal);
    return confirm ? regex->confirm_button : regex->cancel_button;
}

} // namespace

class TestPropertyPanelDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        testing::enter_temporary_working_dir();
        // QVERIFY2 ends the whole test case with start_error() as the message if the interpreter
        // cannot be started.
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
        reset_node_library();
    }

    // One row per helper button. Each row holds the node, the parameter key, the button glyph and
    // tooltip, the field placeholder, the value typed into the dialog and the line expected to be
    // printed after confirming.
    void button_opens_dialog_and_stores_result_data() {
        QTest::addColumn<QString>("node_name");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("button_text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("line");
        QTest::newRow("path selector") << "数据提取"
                                       << "path"
                                       << "🔍"
                                       << "打开路径选择器"
                                       << "点击右侧按钮选择路径..."
                                       << "input.img_url[1]"
                                       << "数据提取路径已设置为: input.img_url[1]";
        QTest::newRow("regex generator") << "正则提取"
                                         << "pattern"
                                         << "🪄"
                                         << "打开正则表达式生成器"
                                         << "点击右侧按钮生成正则表达式..."
                                         << "(\\d+)_x"
                                         << "正则表达式已设置为：(\\d+)_x";
    }
    void button_opens_dialog_and_stores_result() {
        QFETCH(QString, node_name);
        QFETCH(QString, param);
        QFETCH(QString, button_text);
        QFETCH(QString, tooltip);
        QFETCH(QString, placeholder);
        QFETCH(QString, chosen);
        QFETCH(QString, line);
        QGraphicsScene scene;
        PropertyPanel panel(&scene, nullptr);
        panel.show();
        auto* node =
            qgraphicsitem_cast<SimpleNodeItem*>(place_library_node(&scene, node_name, {0, 0}));
        QVERIFY(node);
        const std::string key = param.toStdString();
        // Seeding "before" lets the test check two things: the dialog opens with the stored value,
        // and cancelling keeps it. This must come before _setup_param_inputs, which builds the
        // editors from param_values.
        node->param_values[key] = "before";
        panel._setup_param_inputs(node);
        auto* field = qobject_cast<QLineEdit*>(panel.param_editor(param));
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), placeholder);
        // findChild returns the first QPushButton under param_area, so the row's helper button has
        // to be that first one.
        QPushButton* button = panel.param_area->findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), button_text);
        QCOMPARE(button->toolTip(), tooltip);

        LineCollector printed;
        set_print_sink(&printed);
        // Cancelling changes nothing; confirming stores the choice.
        for (const bool confirm : {false, true}) {
            QString opened_with;
            ModalAnswerer answerer;
            // confirm is captured by value because it is the loop variable. opened_with and chosen
            // are captured by reference, so the checks below see what the handler wrote.
            answerer.add([&, confirm](QWidget* modal) {
                QLineEdit* edit = dialog_field(modal);
                if (!edit)
                    return false;
                opened_with = edit->text();
                edit->setText(chosen);
                dialog_button(modal, confirm)->click();
                return true;
            });
            // The button is looked up again on each pass because a confirm rebuilds the editors
            // (checked at the end), which can replace it.
            QTest::mouseClick(panel.param_area->findChild<QPushButton*>(), Qt::LeftButton);
            QVERIFY(answerer.done());
            QCOMPARE(opened_with, QStringLiteral("before"));
            if (!confirm) {
                QCOMPARE(node->param_values[key], Json("before"));
                QVERIFY(printed.lines.isEmpty());
            }
        }
        set_print_sink(nullptr);
        // After the confirming pass the stored value is the typed text as a JSON string, e.g.
        // "input.img_url[1]" for the path row.
        QCOMPARE(node->param_values[key], Json(chosen.toStdString()));
        QVERIFY(!printed.lines.isEmpty());
        QCOMPARE(printed.lines.last(), line);
        // The editors were rebuilt with the new value.
        QCOMPARE(qobject_cast<QLineEdit*>(panel.param_editor(param))->text(), chosen);
    }

    // Inside the modal, the handler removes and deletes the node, then confirms. The test passes
    // only if the panel prints nothing for the deleted node.
    void node_deleted_while_the_dialog_is_open() {
        QGraphicsScene scene;
        PropertyPanel panel(&scene, nullptr);
        panel.show();
        auto* node = qgraphicsitem_cast<SimpleNodeItem*>(
            place_library_node(&scene, QStringLiteral("数据提取"), {0, 0}));
        panel._setup_param_inputs(node);
        LineCollector printed;
        set_print_sink(&printed);
        ModalAnswerer answerer;
        answerer.add([&](QWidget* modal) {
            auto* dialog = qobject_cast<PathSelectorDialog*>(modal);
            if (!dialog)
                return false;
            dialog->path_edit->setText(QStringLiteral("a"));
            scene.removeItem(node);
            delete node;
            dialog->confirm_button->click();
            return true;
        });
        QTest::mouseClick(panel.param_area->findChild<QPushButton*>(), Qt::LeftButton);
        // The sink is cleared before the QVERIFY checks. A failing check returns early, and the
        // global sink must not be left pointing at the local collector.
        set_print_sink(nullptr);
        QVERIFY(answerer.done());
        QVERIFY(printed.lines.isEmpty());
    }
};

QTEST_MAIN(TestPropertyPanelDialogs)
#include "test_property_panel_dialogs.moc"
