/*
 * Tests how a function node lays itself out and draws itself, and how wires are made with the
 * mouse. They cover port placement from a function's signature, width from its bold name, status
 * colours and the running blink read back from rendered pixels, the wiring rules and input
 * tooltips. They also check the selection outline and the running text in both themes. render_node
 * and pixel_at draw an item with a 10-unit margin into an image and map node-local points to its
 * pixels. Tests that switch theme set "dark" back before comparing, so later tests start from it.
 */
#include "canvas_fixture.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_factory.h"
#include "test_support.h"
#include "utils/theme_manager.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The default counts as present only when one is given; otherwise the value is null and the flag
// is false. An empty annotation means none.
NodeParameter parameter(const char* name, const char* annotation = "",
                        std::optional<ParamValue> default_value = std::nullopt) {
    return NodeParameter{QString::fromUtf8(name), default_value.has_value(),
                         default_value.value_or(nullptr), QString::fromUtf8(annotation)};
}

// The node as it appears on the canvas, drawn into an image at scale 1 with a margin.
QImage render_node(QGraphicsScene& scene, SimpleNodeItem* node) {
    // The 10-unit margin on every side keeps outlines drawn outside the box inside the image.
    const QRectF source = node->sceneBoundingRect().adjusted(-10, -10, 10, 10);
    QImage image(source.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The target rectangle has the same size as the source, so one scene unit is one pixel.
    scene.render(&painter, QRectF(QPointF(0, 0), source.size()), source);
    return image;
}

QColor pixel_at(const QImage& image, const SimpleNodeItem* node, QPointF node_point) {
    // Node point to scene, then offset from the bounding box's top left plus the margin. For
    // example, for a node at the origin whose bounding box began at (−5, −5), point (20, 40) lands
    // on pixel (35, 55).
    const QPointF offset =
        node->mapToScene(node_point) - node->sceneBoundingRect().topLeft() + QPointF(10, 10);
    return image.pixelColor(offset.toPoint());
}

QColor theme_color(const char* key) {
    return theme_manager().get_qcolor(QString::fromUtf8(key));
}

} // namespace

class TestCanvasItems : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { enter_temporary_working_dir(); }

    void ports_follow_the_signature_data() {
        QTest::addColumn<QList<NodeParameter>>("parameters");
        QTest::addColumn<bool>("has_return");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QList<qreal>>("input_ys");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QString>("param_values");
        QTest::addColumn<QString>("param_types");

        // Inputs are spread evenly down the box: with height 90 and two inputs they sit at 90·k/3
        // = 30 and 60. Parameters without an annotation get the type "str", and only parameters
        // with a default appear in param_values.
        QTest::newRow("two parameters, one default, no return")
            << QList<NodeParameter>{parameter("a"), parameter("b", "", 2)} << false
            << QStringList{"a", "b"} << QList<qreal>{30, 60} << qreal(90) << R"({"b":2})"
            << "a=str b=str";
        QTest::newRow("no parameters, a return") << QList<NodeParameter>{} << true << QStringList{}
                                                 << QList<qreal>{} << qreal(50) << "{}"
                                                 << "";
        // Three inputs in a box of height 115 sit at 115·k/4 = 28.75, 57.5 and 86.25.
        QTest::newRow("annotated parameters keep their defaults in order")
            << QList<NodeParameter>{parameter("items", "list", ParamValue::array({1, "x"})),
                                    parameter("n", "int"), parameter("text", "", "默认")}
            << true << QStringList{"items", "n", "text"} << QList<qreal>{28.75, 57.5, 86.25}
            << qreal(115) << R"({"items":[1,"x"],"text":"默认"})"
            << "items=list n=int text=str";
    }

    void ports_follow_the_signature() {
        QFETCH(QList<NodeParameter>, parameters);
        QFETCH(bool, has_return);
        QFETCH(QStringList, inputs);
        QFETCH(QList<qreal>, input_ys);
        QFETCH(qreal, height);
        QFETCH(QString, param_values);
        QFETCH(QString, param_types);

        QGraphicsScene scene;
        auto* node = new SimpleNodeItem(
            QStringLiteral("节点"), make_function(QStringLiteral("节点"), parameters, has_return),
            40, 30);
        scene.addItem(node);
        node->setup_ports();

        // The rectangle starts at the item's origin and is 120 wide for these short names.
        QCOMPARE(node->rect(), QRectF(0, 0, 120, height));
        QStringList names;
        QStringList types;
        for (int i = 0; i < node->input_ports.size(); ++i) {
            PortItem* port = node->input_ports.at(i);
            names << port->port_name;
            QCOMPARE(port->pos(), QPointF(0, input_ys.at(i)));
            // A port's position is its centre on the node's left edge: a node at (40, 30) puts a
            // port at y 30 at scene (40, 60).
            QCOMPARE(port->get_center_scene_pos(), QPointF(40, 30 + input_ys.at(i)));
            QCOMPARE(port->type_name(), *node->param_types.find(port->port_name));
        }
        for (const auto& [name, type] : node->param_types)
            types << name + QLatin1Char('=') + type;
        QCOMPARE(names, inputs);
        QCOMPARE(types.join(QLatin1Char(' ')), param_types);
        QCOMPARE(node->param_values, ParamValue::parse(param_values.toStdString()));
        QCOMPARE(node->output_ports.size(), has_return ? 1 : 0);
        if (has_return) {
            QCOMPARE(node->output_ports.first()->port_name, QStringLiteral("output"));
            // The single output sits on the right edge at half height, e.g. (120, 57.5) for height
            // 115.
            QCOMPARE(node->output_ports.first()->pos(), QPointF(120, height / 2));
        }
    }

    void width_comes_from_the_bold_name() {
        const QString long_name = QStringLiteral("一个名字相当长的自定义数据处理节点");
        // The width is the advance of the name in bold Arial 10 plus 20 when that exceeds 120, and
        // 120 otherwise.
        QFont font(QStringLiteral("Arial"), 10, QFont::Bold);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(long_name);
        QVERIFY(advance + 20 > 120);
        SimpleNodeItem wide(long_name, make_function(long_name, {}, false));
        SimpleNodeItem narrow(QStringLiteral("整数"),
                              make_function(QStringLiteral("整数"), {}, true));
        QCOMPARE(wide.rect().width(), advance + 20);
        QCOMPARE(narrow.rect().width(), 120.0);
    }

    void status_changes_the_look() {
        QGraphicsScene scene;
        auto* node = new SimpleNodeItem(QStringLiteral("整数"),
                                        make_function(QStringLiteral("整数"), {}, true));
        scene.addItem(node);
        node->setup_ports();
        const QPointF inside(20, 40); // clear of the name and the ports

        QCOMPARE(pixel_at(render_node(scene, node), node, inside), theme_color("node_bg"));

        // An error changes both the fill and the outline, and keeps the message given.
        node->set_status(SimpleNodeItem::STATUS_ERROR, QStringLiteral("ZeroDivisionError"));
        QCOMPARE(node->get_status(), NodeStatus::Error);
        QCOMPARE(node->get_error_message(), QStringLiteral("ZeroDivisionError"));
        QImage image = render_node(scene, node);
        QCOMPARE(pixel_at(image, node, inside), theme_color("node_error"));
        // The 3-pixel outline around the box, outside the rectangle.
        QCOMPARE(pixel_at(image, node, QPointF(60, -1.5)), theme_color("node_error_border"));

        // Selection changes the fill but keeps the error outline.
        node->setSelected(true);
        image = render_node(scene, node);
        QCOMPARE(pixel_at(image, node, inside), theme_color("node_bg_selected"));
        QCOMPARE(pixel_at(image, node, QPointF(60, -1.5)), theme_color("node_error_border"));
        node->setSelected(false);

        node->reset_status();
        QCOMPARE(node->get_status(), NodeStatus::Idle);
        QCOMPARE(node->get_error_message(), QString());
        image = render_node(scene, node);
        QCOMPARE(pixel_at(image, node, inside), theme_color("node_bg"));
        // After a reset there is no outline, so the pixel above the box keeps the image's
        // transparent fill.
        QCOMPARE(pixel_at(image, node, QPointF(60, -2)).alpha(), 0);

        // A repaint alone shows another theme.
        const QColor dark_fill = theme_color("node_bg");
        // set_theme returns true for a known theme, and a plain re-render picks up the new
        // colours.
        QVERIFY(theme_manager().set_theme(QStringLiteral("light")));
        QVERIFY(theme_color("node_bg") != dark_fill);
        QCOMPARE(pixel_at(render_node(scene, node), node, inside), theme_color("node_bg"));
        // Restores the dark theme for the tests that follow.
        theme_manager().set_theme(QStringLiteral("dark"));
    }

    void running_glow_blinks_until_another_status() {
        QGraphicsScene scene;
        auto* node = new SimpleNodeItem(QStringLiteral("整数"),
                                        make_function(QStringLiteral("整数"), {}, true));
        scene.addItem(node);
        // Running starts the blink at phase 0, which draws the glow in the full running-border
        // colour.
        node->set_status(SimpleNodeItem::STATUS_RUNNING);
        QVERIFY(node->is_animating());
        QCOMPARE(node->animation_phase(), 0);
        QColor glow = pixel_at(render_node(scene, node), node, QPointF(60, -3));
        QCOMPARE(glow, theme_color("node_running_border"));

        // The phase must advance to 1 within a second.
        QTRY_VERIFY_WITH_TIMEOUT(node->animation_phase() == 1, 1000);
        glow = pixel_at(render_node(scene, node), node, QPointF(60, -3));
        QVERIFY2(glow.alpha() < 200, "an odd phase draws the glow at half opacity");

        // Setting running again restarts the blink at phase 0.
        node->set_status(SimpleNodeItem::STATUS_RUNNING); // starts over
        QCOMPARE(node->animation_phase(), 0);
        // Any other status stops the blink, resets the phase and keeps the message passed with it.
        node->set_status(SimpleNodeItem::STATUS_SUCCESS, QStringLiteral("kept"));
        QVERIFY(!node->is_animating());
        QCOMPARE(node->animation_phase(), 0);
        QCOMPARE(node->get_error_message(), QStringLiteral("kept"));
        QCOMPARE(pixel_at(render_node(scene, node), node, QPointF(60, -3)).alpha(), 0);
    }

    void wiring_rules() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 50, 50);
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 300, 50);
        SimpleNodeItem* c = canvas.add_node(two_in_one_out(QStringLiteral("丙")), 300, 250);
        PortItem* a_out = a->output_ports.first();
        PortItem* b_out = b->output_ports.first();
        PortItem* c_out = c->output_ports.first();

        // Output to input of another node: finished, listed by both ports, printed.
        canvas.drag(canvas.at(a_out), canvas.at(b->input_ports[0]));
        QCOMPARE(a_out->connections.size(), 1);
        QCOMPARE(b->input_ports[0]->connections, a_out->connections);
        ConnectionItem* first = a_out->connections.first();
        QCOMPARE(first->end_port, b->input_ports[0]);
        QCOMPARE(first->line(),
                 QLineF(a_out->get_center_scene_pos(), b->input_ports[0]->get_center_scene_pos()));
        QCOMPARE(canvas.sink.lines.last(), QStringLiteral("已连接: 甲 -> 乙"));
        // Dragging from a port does not select the node it belongs to.
        QVERIFY(!a->isSelected());

        // Counts the wires in the whole scene, whatever ports they join.
        const auto wire_count = [&] {
            int n = 0;
            for (QGraphicsItem* item : canvas.scene.items())
                n += item->type() == ConnectionItem::Type;
            return n;
        };
        // An input that already has a wire refuses a second one; the first stays.
        canvas.drag(canvas.at(c_out), canvas.at(b->input_ports[0]));
        QCOMPARE(b->input_ports[0]->connections, QList<ConnectionItem*>{first});
        QVERIFY(c_out->connections.isEmpty());
        // A wire back into its own node is refused.
        canvas.drag(canvas.at(b_out), canvas.at(b->input_ports[1]));
        QVERIFY(b_out->connections.isEmpty());
        // Released on empty canvas: discarded.
        canvas.drag(canvas.at(b_out), canvas.at(QPointF(700, 500)));
        QCOMPARE(wire_count(), 1);
        // The refused and discarded drags printed nothing; only the first connection's line is
        // there.
        QCOMPARE(canvas.sink.lines.size(), 1);

        // An output feeds any number of inputs.
        canvas.drag(canvas.at(a_out), canvas.at(c->input_ports[0]));
        canvas.drag(canvas.at(a_out), canvas.at(c->input_ports[1]));
        // a's output now feeds b's first input and both of c's inputs.
        QCOMPARE(a_out->connections.size(), 3);
        QCOMPARE(wire_count(), 3);

        // Moving a node redraws its wires.
        a->setPos(80, 120);
        // p1 is the output end of each wire, so it follows a's moved port.
        for (ConnectionItem* wire : a_out->connections)
            QCOMPARE(wire->line().p1(), a_out->get_center_scene_pos());

        // Pressing a wired input removes its wire at once and selects nothing.
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, canvas.at(c->input_ports[0]));
        QVERIFY(c->input_ports[0]->connections.isEmpty());
        QCOMPARE(a_out->connections.size(), 2);
        QCOMPARE(wire_count(), 2);
        QVERIFY(canvas.scene.selectedItems().isEmpty());
    }

    void wire_ends_on_another_node_under_the_own_nodes_port() {
        CanvasFixture canvas;
        SimpleNodeItem* a = canvas.add_node(two_in_one_out(QStringLiteral("甲")), 50, 50);
        // b's first input sits exactly under a's own second input.
        SimpleNodeItem* b = canvas.add_node(two_in_one_out(QStringLiteral("乙")), 50, 50);
        // a is drawn above b. The drop on a's own input is refused as a self-wire, so the wire
        // goes to the port of b underneath.
        a->setZValue(1);
        canvas.drag(canvas.at(a->output_ports.first()), canvas.at(a->input_ports[0]));
        QCOMPARE(b->input_ports[0]->connections.size(), 1);
        QVERIFY(a->input_ports[0]->connections.isEmpty());
    }

    void input_tooltip_names_the_type() {
        CanvasFixture canvas;
        SimpleNodeItem* node = canvas.add_node(
            make_function(QStringLiteral("f"), {parameter("rows", "list"), parameter("x")}, true),
            100, 100);
        // Moving away first makes the next move enter the port fresh, so a new tooltip is shown.
        QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(600, 600)));
        QTest::mouseMove(canvas.viewport(), canvas.at(node->input_ports[0]));
        // The tooltip gives the input's name and its annotation; the unannotated x shows "str".
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("输入：rows\n类型：list"));
        QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(600, 600)));
        const QPoint on_port = canvas.at(node->input_ports[1]);
        QTest::mouseMove(canvas.viewport(), on_port);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("输入：x\n类型：str"));

        // The pointer rests on the port: the tool-tip event that follows keeps the tip.
        QHelpEvent rest(QEvent::ToolTip, on_port, canvas.viewport()->mapToGlobal(on_port));
        QApplication::sendEvent(canvas.viewport(), &rest);
        QTest::qWait(500); // a hidden tip fades out within 300 ms
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("输入：x\n类型：str"));

        QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(600, 600)));
        // Leaving the port hides the tooltip.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void selection_outline_stands_out_in_both_themes_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("kind");
        // Two themes times three kinds make six rows.
        for (const char* theme : {"dark", "light"})
            for (const char* kind : {"整数", "区间循环", "多线程处理"})
                QTest::addRow("%s %s", theme, kind) << theme << QString::fromUtf8(kind);
    }
    void selection_outline_stands_out_in_both_themes() {
        QFETCH(QString, theme);
        QFETCH(QString, kind);
        reset_node_library();
        // The theme is set before the item is created and drawn.
        theme_manager().set_theme(theme);
        QGraphicsScene scene;
        QGraphicsItem* item = place_library_node(&scene, kind, QPointF(0, 0));
        QVERIFY(item);
        // A function node's outline stands just outside its box, a container's on its edge.
        const QPointF on_outline =
            item->type() == SimpleNodeItem::Type ? QPointF(60, -4.5) : QPointF(10, 1.5);
        const QColor canvas = theme_color("canvas_bg");
        auto colour_on_outline = [&] {
            const QRectF source = item->sceneBoundingRect().adjusted(-10, -10, 10, 10);
            QImage image(source.size().toSize(), QImage::Format_ARGB32);
            // Filled with the canvas colour so a translucent outline is compared as it looks over
            // the canvas.
            image.fill(canvas);
            QPainter painter(&image);
            scene.render(&painter, QRectF(QPointF(0, 0), source.size()), source);
            painter.end();
            // source already includes the margin, so subtracting its top left gives the pixel
            // directly.
            return image.pixelColor((item->mapToScene(on_outline) - source.topLeft()).toPoint());
        };
        const QColor unselected = colour_on_outline();
        item->setSelected(true);
        const QColor selected = colour_on_outline();
        const QColor outline = theme_color("selection");
        // Restored before the comparisons, so a failing QCOMPARE does not leave the light theme
        // set for later tests.
        theme_manager().set_theme(QStringLiteral("dark"));

        QCOMPARE(selected, outline);
        // The outline point must also change colour when the item is selected, not merely match
        // the selection colour.
        QVERIFY(selected != unselected);
    }

    void running_text_reads_on_the_running_fill_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void running_text_reads_on_the_running_fill() {
        QFETCH(QString, theme);
        theme_manager().set_theme(theme);
        QGraphicsScene scene;
        // A long name gives a wide run of text to scan.
        auto* node = new SimpleNodeItem(QStringLiteral("整数整数整数"),
                                        make_function(QStringLiteral("整数整数整数"), {}, true));
        scene.addItem(node);
        node->set_status(SimpleNodeItem::STATUS_RUNNING);
        const QImage image = render_node(scene, node);
        // Restored before the check, so a failure leaves the dark theme in place.
        theme_manager().set_theme(QStringLiteral("dark"));

        // Both running fills are light yellows: the name must be drawn dark on them.
        int darkest = 255;
        // Scans the band y 15 to 35 inside 10-unit side margins for its darkest grey; dark text on
        // the yellow fill needs a value below 80.
        for (qreal y = 15; y < 35; ++y)
            for (qreal x = 10; x < node->rect().width() - 10; ++x)
                darkest = std::min(darkest, qGray(pixel_at(image, node, QPointF(x, y)).rgb()));
        QVERIFY2(darkest < 80,
                 qPrintable(QStringLiteral("darkest pixel of the name: %1").arg(darkest)));
    }
};

QTEST_MAIN(TestCanvasItems)
#include "test_canvas_items.moc"
