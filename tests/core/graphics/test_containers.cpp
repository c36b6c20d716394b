/*
 * Exercises the canvas's container nodes (range loop, list loop and multithread) under Qt Test.
 * The tests cover how their settings turn into iteration values or parameters, how ports and
 * frames are laid out, how they paint, how their name editors behave, and how they are placed,
 * dragged and deleted. Each slot builds its own scene or items, and init resets the node library
 * and the dark theme before every slot, so no slot relies on another's state. PrintCapture diverts
 * printed lines into a list so warnings can be compared exactly. Data-driven slots pair a _data
 * method that adds columns and rows with a slot that reads each row through QFETCH.
 */
#include "core/graphics/connection_item.h"
#include "core/graphics/container_factory.h"
#include "core/graphics/container_name_editor.h"
#include "core/graphics/list_loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/port_item.h"
#include "core/graphics/range_loop_node_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "ui/main_window/orvane_window.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"
#include "values/json_reader.h"

#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextCursor>

using namespace orvane;
using Json = orvane::Json;

// Registers Json with the meta-type system, which QTest::addColumn<Json> and QFETCH need to carry
// Json values through the data tables.
Q_DECLARE_METATYPE(orvane::Json)

namespace {

// Collects every printed line while it is installed.
class PrintCapture : public PrintSink {
public:
    // Installs itself as the global print sink on construction and uninstalls on destruction, so
    // it sees only lines printed while it is in scope; creating it after a setup step keeps that
    // step's output out of the comparison.
    PrintCapture() { set_print_sink(this); }
    ~PrintCapture() override { set_print_sink(nullptr); }
    // Drops the final character of each write (the line end), so captured entries compare equal to
    // bare messages.
    void write(const QString& text, const QString&) override { lines << text.chopped(1); }
    QStringList lines;
};

// Builds a library function node by name at pos, hands it to the scene (which then owns it) and
// only then creates its ports.
SimpleNodeItem* add_function_node(QGraphicsScene& scene, const QString& name, QPointF pos) {
    auto* node = new SimpleNodeItem(name, get_node_function(name), pos.x(), pos.y());
    scene.addItem(node);
    node->setup_ports();
    return node;
}

// Keeps port order, so a comparison also checks the order in which a node lays out its ports.
QStringList port_names(const QList<PortItem*>& ports) {
    QStringList names;
    for (PortItem* port : ports)
        names << port->port_name;
    return names;
}

// Renders the source rectangle onto a white image of the same size, so image pixel (x, y) shows
// scene point (source.left() + x, source.top() + y).
QImage render(QGraphicsScene& scene, const QRectF& source) {
    QImage image(source.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), source.size()), source);
    return image;
}

// A colour drawn with alpha over an opaque background.
QColor blend(const QColor& over, const QColor& under) {
    // Source-over mixing per channel: with over = (0, 0, 0, 80), a ≈ 0.314, and an under channel
    // of 0.5 becomes 0.5 × 0.686 ≈ 0.343; the result is opaque.
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                            over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// Types text that QTest::keyClicks cannot (it takes Latin-1 letters only).
void type_text(QWidget* widget, const QString& text) {
    // Each QChar becomes a press and release pair carrying it as event text with an unknown key
    // code, so the widget inserts the text as typed input.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Allows up to 2 per channel and ignores alpha, absorbing rounding from blending and
// anti-aliasing.
bool close_to(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
           qAbs(a.blue() - b.blue()) <= 2;
}

// A stand-in group: a selectable frame that counts the moves its members report.
class FakeGroup : public QGraphicsRectItem, public NodeGroupLink {
public:
    // A 50×50 frame at the origin; it is selectable so it can join a selection that moves
    // together.
    FakeGroup() : QGraphicsRectItem(0, 0, 50, 50) { setFlag(ItemIsSelectable); }
    QGraphicsItem* group_item() override { return this; }
    bool is_header_dragging() const override { return false; }
    // Counts member moves so a test can check the group was told about a drag.
    void on_node_moved(QGraphicsItem*) override { ++moves; }
    void remove_node(QGraphicsItem*) override { ++removals; }
    void disband() override {}
    int moves = 0;
    int removals = 0;
};

} // namespace

// Each private slot is one test function; a slot with a _data partner runs once per row of that
// table.
class TestContainers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs the whole suite inside a temporary working directory, so relative paths used by the
    // code under test resolve there.
    void initTestCase() { testing::enter_temporary_working_dir(); }
    // Runs before every test function and every data row, undoing the node library changes and the
    // theme switch a previous slot may have made.
    void init() {
        reset_node_library();
        theme_manager().set_theme(QStringLiteral("dark"));
    }

    // ---- iteration values ----

    void range_iteration_values_data() {
        QTest::addColumn<Json>("start");
        QTest::addColumn<Json>("end");
        QTest::addColumn<Json>("step");
        QTest::addColumn<Json>("expected");
        QTest::addColumn<QStringList>("printed");
        const QStringList none;
        // Null settings fall back to start 0, end 10 and step 1; the end is exclusive, giving 0
        // through 9.
        QTest::newRow("defaults") << Json() << Json() << Json()
                                  << Json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) << none;
        // 0, 3, 6, 9; the next value 12 is at or past the end of 10 and is not produced.
        QTest::newRow("step 3") << Json(0) << Json(10) << Json(3) << Json::array({0, 3, 6, 9})
                                << none;
        // With a negative step the end is a lower bound, still exclusive: 10, 7, 4, 1, and −2
        // would pass 0.
        QTest::newRow("counting down")
            << Json(10) << Json(0) << Json(-3) << Json::array({10, 7, 4, 1}) << none;
        QTest::newRow("down to a negative end")
            << Json(-1) << Json(-6) << Json(-2) << Json::array({-1, -3, -5}) << none;
        // A step pointing away from the end yields no values, and this is not a warning case.
        QTest::newRow("step away from the end")
            << Json(0) << Json(10) << Json(-1) << Json::array() << none;
        QTest::newRow("empty interval") << Json(5) << Json(5) << Json(1) << Json::array() << none;
        QTest::newRow("start past the end")
            << Json(8) << Json(3) << Json(2) << Json::array() << none;
        // Zero is the only step value replaced rather than refused, and it prints a warning.
        QTest::newRow("step 0 becomes 1")
            << Json(0) << Json(3) << Json(0) << Json::array({0, 1, 2})
            << QStringList{QStringLiteral("警告：区间循环步长不能为 0，已自动设置为 1")};
        // Text is trimmed before parsing, so " 0 " counts as zero and takes the same replacement
        // path.
        QTest::newRow("text step 0 becomes 1")
            << Json(2) << Json(4) << Json(" 0 ") << Json::array({2, 3})
            << QStringList{QStringLiteral("警告：区间循环步长不能为 0，已自动设置为 1")};
        // " +2 " parses as 2, 7.9 truncates to 7 and true counts as 1, giving 2 to 6.
        QTest::newRow("text, floats and booleans")
            << Json(" +2 ") << Json(7.9) << Json(true) << Json::array({2, 3, 4, 5, 6}) << none;
        // −2.9 becomes −2 (not −3) and 2.5 becomes 2, giving −2, −1, 0, 1.
        QTest::newRow("floats truncate toward zero")
            << Json(-2.9) << Json(2.5) << Json(1) << Json::array({-2, -1, 0, 1}) << none;
        // The span between the ends does not fit in 64 bits: no overflow in the count.
        QTest::newRow("whole 64-bit span")
            << Json(std::numeric_limits<qint64>::min()) << Json(std::numeric_limits<qint64>::max())
            << Json(std::numeric_limits<qint64>::max())
            << Json::array(
                   {std::numeric_limits<qint64>::min(), -1, std::numeric_limits<qint64>::max() - 1})
            << none;
        // Each unusable setting prints its own warning and keeps its default, so the result is the
        // default 0 to 9. The text "1.5" is refused, while the floating value 7.9 above is
        // truncated.
        QTest::newRow("invalid settings fall back")
            << Json("abc") << Json::array({1}) << Json("1.5")
            << Json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
            << QStringList{QStringLiteral("警告：区间循环起始值必须是整数，当前值：abc"),
                           QStringLiteral("警告：区间循环结束值必须是整数，当前值：[1]"),
                           QStringLiteral("警告：区间循环步长必须是整数，当前值：1.5")};
    }

    // The capture is created after the loop so that only setter output is compared; the second
    // comparison at the end shows the getters print nothing more.
    void range_iteration_values() {
        QFETCH(Json, start);
        QFETCH(Json, end);
        QFETCH(Json, step);
        QFETCH(Json, expected);
        QFETCH(QStringList, printed);
        RangeLoopNodeItem loop;
        PrintCapture capture;
        loop.set_range_start(start);
        loop.set_range_end(end);
        loop.set_range_step(step);
        QCOMPARE(capture.lines, printed);
        QVERIFY(loop.range_step() != 0);
        QCOMPARE(loop.get_iterator_values(), expected);
        QCOMPARE(loop.iteration_count(), qint64(expected.size()));
        // The expected prefix: at most the first two values, or fewer when the range is shorter.
        Json first = Json::array();
        for (size_t i = 0; i < std::min<size_t>(2, expected.size()); ++i)
            first.push_back(expected[i]);
        QCOMPARE(loop.first_iterator_values(2), first);
        QCOMPARE(capture.lines, printed);
    }

    // An integer beyond 64 bits is an integer: no warning when it is set. Below 2**125 in size
    // the range is expanded exactly (and the file form keeps it); beyond that it gives no
    // values and says why (a run fails on it); a later setting that fits clears it.
    void settings_beyond_64_bits_are_kept_or_refused_not_replaced() {
        // Both ends exceed the 64-bit range (about 9.2 × 10¹⁸); the exclusive end leaves exactly
        // three values.
        RangeLoopNodeItem loop;
        PrintCapture capture;
        loop.set_range_start(Json(" 99999999999999999999"));
        loop.set_range_end(*integer_from_decimal("100000000000000000002"));
        QCOMPARE(capture.lines, QStringList());
        QCOMPARE(loop.get_iterator_values(),
                 *read_json("[99999999999999999999, 100000000000000000000, "
                            "100000000000000000001]"));
        // The settings keep the big integers exactly rather than rounding them to floating point.
        QCOMPARE(loop.settings().range_start_value(), *read_json("99999999999999999999"));
        QCOMPARE(loop.settings().range_end_value(), *read_json("100000000000000000002"));
        QCOMPARE(loop.settings().range_step_value(), Json(1));

        // 1e40 is above 2¹²⁵ (about 4.25 × 10³⁷), so no values are produced, and the refusal
        // message appears only when values are asked for.
        loop.set_range_end(Json(1e40));
        QCOMPARE(loop.get_iterator_values(), Json::array());
        QCOMPARE(capture.lines,
                 QStringList{QStringLiteral("循环节点 '区间循环' 区间循环结束值超出支持的整数范围"
                                            "（绝对值须小于 2**125）：1e+40")});
        // Setting both ends to values that fit clears the earlier refusal.
        loop.set_range_start(Json(7));
        loop.set_range_end(Json(9));
        QCOMPARE(loop.get_iterator_values(), Json::array({7, 8}));
    }

    // Start 0 and step 1 with end max give max iterations: counting the values and taking the
    // first few work, but building the full list is refused.
    void huge_range_is_refused_not_built() {
        RangeLoopNodeItem loop;
        loop.set_range_end(Json(std::numeric_limits<qint64>::max()));
        QCOMPARE(loop.iteration_count(), std::numeric_limits<qint64>::max());
        QCOMPARE(loop.first_iterator_values(3), Json::array({0, 1, 2}));
        // Created only now, so the single captured line is the refusal and nothing from the count
        // or the prefix.
        PrintCapture capture;
        QCOMPARE(loop.get_iterator_values(), Json::array());
        QCOMPARE(capture.lines.size(), 1);
        QVERIFY(
            capture.lines.first().startsWith(QStringLiteral("循环节点 '区间循环' 迭代次数过多")));
    }

    void list_data_data() {
        QTest::addColumn<Json>("written");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Json>("iterated");
        QTest::addColumn<QString>("printed");
        // The stored text is the loop's own serialization, with a space after each comma and
        // colon.
        QTest::newRow("list with Chinese text")
            << Json::array({"中文", 1, Json::object({{"键", nullptr}})})
            << QStringLiteral(R"(["中文", 1, {"键": null}])")
            << Json::array({"中文", 1, Json::object({{"键", nullptr}})}) << QString();
        // Text that parses is stored verbatim, spacing included, and iterated as parsed.
        QTest::newRow("valid text kept as written")
            << Json("[1,2,  3]") << QStringLiteral("[1,2,  3]") << Json::array({1, 2, 3})
            << QString();
        QTest::newRow("a map is kept and iterated as it is")
            << Json(R"({"a": 1})") << QStringLiteral(R"({"a": 1})") << Json::object({{"a", 1}})
            << QString();
        // The printed column is only a prefix, because the parse error detail follows it; the slot
        // also checks the shared suffix.
        QTest::newRow("invalid JSON text") << Json("[1, 2") << QStringLiteral("[]") << Json::array()
                                           << QStringLiteral("警告：列表数据 JSON 格式无效：");
        QTest::newRow("a number is no list data")
            << Json(5) << QStringLiteral("[]") << Json::array()
            << QStringLiteral("警告：列表数据类型无效：int，使用默认值");
        QTest::newRow("a map value is no list data")
            << Json::object({{"a", 1}}) << QStringLiteral("[]") << Json::array()
            << QStringLiteral("警告：列表数据类型无效：dict，使用默认值");
    }

    // A fresh list loop starts with three string items, stored in the same spaced serialization.
    void list_data() {
        QFETCH(Json, written);
        QFETCH(QString, stored);
        QFETCH(Json, iterated);
        QFETCH(QString, printed);
        ListLoopNodeItem loop;
        QCOMPARE(loop.get_iterator_values(), Json::array({"item1", "item2", "item3"}));
        QCOMPARE(loop.list_data(), QStringLiteral(R"(["item1", "item2", "item3"])"));
        PrintCapture capture;
        loop.set_list_data(written);
        QCOMPARE(loop.list_data(), stored);
        // An empty printed column means no warning at all; otherwise exactly one line with the
        // given prefix and the fallback suffix.
        if (printed.isEmpty()) {
            QCOMPARE(capture.lines, QStringList());
        } else {
            QCOMPARE(capture.lines.size(), 1);
            QVERIFY2(capture.lines.first().startsWith(printed), qPrintable(capture.lines.first()));
            QVERIFY(capture.lines.first().endsWith(QStringLiteral("，使用默认值")));
        }
        QCOMPARE(loop.get_iterator_values(), iterated);
    }

    // Reset clears results and the current index but keeps the settings, so the count is
    // recomputed from 10, 0, −3: 10, 7, 4, 1 is 4 iterations.
    void reset_execution_state_counts_values() {
        RangeLoopNodeItem loop;
        loop.set_range_start(Json(10));
        loop.set_range_end(Json(0));
        loop.set_range_step(Json(-3));
        loop.add_result(Json(1));
        loop.update_iterator_display(2);
        loop.reset_execution_state();
        QCOMPARE(loop.loop_results(), Json::array());
        QCOMPARE(loop.current_index(), -1);
        QCOMPARE(loop.total_iterations(), 4);
        // Results added after a reset start a fresh list; the aggregate is the list of results in
        // the order added.
        loop.add_result(Json("a"));
        QCOMPARE(loop.get_aggregated_result(), Json::array({"a"}));
    }

    // ---- multithread settings ----

    void multithread_setters_data() {
        QTest::addColumn<Json>("input_list");
        QTest::addColumn<Json>("thread_count");
        QTest::addColumn<Json>("return_order");
        QTest::addColumn<Json>("expected");
        // Thread count text "8" parses to 8, and the list is stored as its spaced serialization.
        QTest::newRow("valid settings")
            << Json::array({"a", "中"}) << Json("8") << Json("按完成顺序")
            << Json({{"输入列表", R"(["a", "中"])"}, {"线程数量", 8}, {"返回顺序", "按完成顺序"}});
        // Broken list text falls back to "[]", zero threads rise to 1, and an unknown order
        // becomes input order; unlike the range loop, none of this prints.
        QTest::newRow("zero threads and unknown order")
            << Json("[1, 2") << Json(0) << Json("随便")
            << Json({{"输入列表", "[]"}, {"线程数量", 1}, {"返回顺序", "按输入顺序"}});
        // A negative count also becomes 1, and a non-text order value keeps the default.
        QTest::newRow("negative threads, non-list value")
            << Json(5) << Json(-5) << Json(1)
            << Json({{"输入列表", "[]"}, {"线程数量", 1}, {"返回顺序", "按输入顺序"}});
        // Text that is no integer leaves the thread count at its default of 4 instead of clamping
        // it, and a null order keeps the default.
        QTest::newRow("text that is no integer, valid JSON text kept")
            << Json(R"({"k": [1]})") << Json("四") << Json()
            << Json({{"输入列表", R"({"k": [1]})"}, {"线程数量", 4}, {"返回顺序", "按输入顺序"}});
        // Large counts are stored unchanged.
        QTest::newRow("no upper limit")
            << Json("[]") << Json(1000) << Json("按输入顺序")
            << Json({{"输入列表", "[]"}, {"线程数量", 1000}, {"返回顺序", "按输入顺序"}});
    }

    void multithread_setters() {
        QFETCH(Json, input_list);
        QFETCH(Json, thread_count);
        QFETCH(Json, return_order);
        QFETCH(Json, expected);
        MultithreadNodeItem node;
        QCOMPARE(node.param_values(),
                 Json({{"输入列表", "[]"}, {"线程数量", 4}, {"返回顺序", "按输入顺序"}}));
        PrintCapture capture;
        node.set_input_list(input_list);
        node.set_thread_count(thread_count);
        node.set_return_order(return_order);
        QCOMPARE(capture.lines, QStringList());
        QCOMPARE(node.param_values(), expected);
        // get_input_list parses the stored text, so it must match parsing the expected stored
        // form.
        QCOMPARE(node.get_input_list(), Json::parse(expected["输入列表"].get<std::string>()));
    }

    // ---- ports, members and bounds ----

    void ports_sit_on_the_edges() {
        // Ports sit on the edges at height × (i + 1) / (n + 1): three inputs on a 100-high range
        // loop sit at 25, 50 and 75, and two outputs at 100/3 and 200/3 on the right edge x = 180.
        RangeLoopNodeItem range;
        QCOMPARE(port_names(range.input_ports),
                 (QStringList{QStringLiteral("最小值"), QStringLiteral("最大值"),
                              QStringLiteral("步长")}));
        QCOMPARE(port_names(range.output_ports),
                 (QStringList{QStringLiteral("迭代值"), QStringLiteral("汇总结果")}));
        QCOMPARE(range.input_ports.at(0)->pos(), QPointF(0, 25));
        QCOMPARE(range.input_ports.at(2)->pos(), QPointF(0, 75));
        QCOMPARE(range.output_ports.at(1)->pos(), QPointF(180, 200.0 / 3));
        QCOMPARE(range.input_ports.at(0)->type_name(), QStringLiteral("int"));

        ListLoopNodeItem list;
        QCOMPARE(port_names(list.input_ports), QStringList{QStringLiteral("列表数据")});
        // A single input is centred: 100 × 1/2 = 50.
        QCOMPARE(list.input_ports.at(0)->pos(), QPointF(0, 50));
        QCOMPARE(list.input_ports.at(0)->type_name(), QStringLiteral("list"));

        MultithreadNodeItem multithread;
        QCOMPARE(multithread.rect(), QRectF(0, 0, 200, 110));
        QCOMPARE(port_names(multithread.input_ports),
                 (QStringList{QStringLiteral("输入列表"), QStringLiteral("线程数量"),
                              QStringLiteral("返回顺序")}));
        // Three inputs on the 110-high multithread frame: 110 × 3/4 = 82.5.
        QCOMPARE(multithread.input_ports.at(2)->pos(), QPointF(0, 82.5));
        QCOMPARE(multithread.output_ports.at(0)->pos(), QPointF(200, 110.0 / 3));
        QCOMPARE(multithread.input_ports.at(0)->type_name(), QStringLiteral("any"));
        // The name editor spans the frame width less 20 on each side: 200 − 40 = 160, starting at
        // x 20.
        QCOMPARE(multithread.name_editor()->pos(), QPointF(20, 4));
        QCOMPARE(multithread.name_editor()->textWidth(), 160.0);
    }

    void members_fit_the_frame() {
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem(QStringLiteral("区间循环"), 500, 500);
        scene.addItem(loop);
        SimpleNodeItem* first = add_function_node(scene, QStringLiteral("整数"), {100, 100});
        const QRectF u = first->sceneBoundingRect();

        // Adding the same node twice keeps a single entry.
        loop->add_node(first);
        loop->add_node(first);
        QCOMPARE(loop->nodes(), QList<SimpleNodeItem*>{first});
        QCOMPARE(first->_parent_loop, loop);
        // The frame refits around its members with 20 on the sides and bottom and 55 on top; e.g.
        // a 150×80 member gives a 190×155 frame, and a tiny one still gets the 180×100 minimum.
        QCOMPARE(loop->pos(), QPointF(u.left() - 20, u.top() - 55));
        QCOMPARE(loop->rect(),
                 QRectF(0, 0, std::max(180.0, u.width() + 40), std::max(100.0, u.height() + 75)));
        // Ports and the name editor follow the refit: outputs move to the new right edge, and the
        // 140-wide editor stays centred.
        QCOMPARE(loop->output_ports.at(0)->pos().x(), loop->rect().width());
        QCOMPARE(loop->name_editor()->pos(), QPointF((loop->rect().width() - 140) / 2, 4));

        // A second, far member widens the frame around both.
        SimpleNodeItem* second = add_function_node(scene, QStringLiteral("整数"), {400, 300});
        loop->add_node(second);
        const QRectF both = u.united(second->sceneBoundingRect());
        // With two members the frame covers the union of their scene rectangles plus the same
        // margins.
        QCOMPARE(loop->sceneBoundingRect(), both.adjusted(-20, -55, 20, 20));
        QCOMPARE(loop->output_ports.at(1)->scenePos().x(), both.right() + 20);

        // Removing one refits; removing the last keeps the frame.
        loop->remove_node(second);
        QCOMPARE(second->_parent_loop, nullptr);
        QCOMPARE(loop->pos(), QPointF(u.left() - 20, u.top() - 55));
        const QRectF before = loop->sceneBoundingRect();
        loop->remove_node(first);
        QVERIFY(!loop->contains_node(first));
        // Removing the last member leaves the frame where it was rather than collapsing it.
        QCOMPARE(loop->sceneBoundingRect(), before);

        // A member that is destroyed leaves the loop; a destroyed loop leaves its members.
        loop->add_node(first);
        // Deleting a member drops it from the loop, so the loop never lists a destroyed node.
        delete first;
        QCOMPARE(loop->nodes(), QList<SimpleNodeItem*>());
        loop->add_node(second);
        // The loop's destructor clears the member's back pointer; the member stays in the scene,
        // which owns it.
        delete loop;
        QCOMPARE(second->_parent_loop, nullptr);
    }

    // ---- look ----

    void painting_uses_theme_and_fixed_header_colours() {
        QGraphicsScene scene;
        auto* loop = new RangeLoopNodeItem(QStringLiteral("区间循环"), 0, 0);
        auto* multithread = new MultithreadNodeItem(QStringLiteral("多线程处理"), 300, 0);
        scene.addItem(loop);
        scene.addItem(multithread);
        // Names are cleared so no text covers the sampled pixels.
        loop->set_loop_name(QString());
        multithread->set_node_name(QString());
        // Covers both frames: the loop spans 0–180 by 0–100, the multithread 300–500 by 0–110; the
        // lambda's +10 offset undoes the area's −10 origin.
        const QRectF area(-10, -10, 520, 130);

        for (const QString theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            theme_manager().set_theme(theme);
            const QColor fill = theme_manager().get_qcolor(QStringLiteral("node_bg"));
            QImage image = render(scene, area);
            auto pixel = [&](qreal x, qreal y) { return image.pixelColor(QPoint(x + 10, y + 10)); };
            // Body, black-tinted loop header, fixed blue multithread header, plain outline.
            QVERIFY(close_to(pixel(90, 70), fill));
            // The loop header is black at alpha 80 blended over the theme fill; the multithread
            // header uses a fixed blue whatever the theme.
            QVERIFY(close_to(pixel(90, 20), blend(QColor(0, 0, 0, 80), fill)));
            QVERIFY(close_to(pixel(400, 20), blend(QColor(70, 100, 160, 120), fill)));
            // y 99 is the last row of the 100-high loop frame, where the outline is drawn.
            QVERIFY(
                close_to(pixel(90, 99), theme_manager().get_qcolor(QStringLiteral("node_border"))));
            QCOMPARE(loop->text_color(), theme_manager().get_qcolor(QStringLiteral("node_text")));
            QCOMPARE(loop->name_editor()->defaultTextColor(), loop->text_color());
        }

        // Selected: the selected fill and an outline 3 pixels wide in the selection colour.
        loop->setSelected(true);
        multithread->setSelected(true);
        QImage image = render(scene, area);
        auto pixel = [&](qreal x, qreal y) { return image.pixelColor(QPoint(x + 10, y + 10)); };
        const QColor selected_fill = theme_manager().get_qcolor(QStringLiteral("node_bg_selected"));
        const QColor outline = theme_manager().get_qcolor(QStringLiteral("selection"));
        QVERIFY(close_to(pixel(90, 70), selected_fill));
        // Rows 97 to 99 are outline and row 96 is fill, so the selected outline is exactly 3
        // pixels wide; x 499 is the multithread's right edge.
        QVERIFY(close_to(pixel(90, 99), outline));
        QVERIFY(close_to(pixel(90, 97), outline));
        QVERIFY(close_to(pixel(90, 96), selected_fill));
        QVERIFY(close_to(pixel(499, 55), outline));
        QVERIFY(close_to(pixel(400, 20), blend(QColor(70, 100, 160, 120), selected_fill)));
    }

    // ---- name editing ----

    void name_editor_stores_the_trimmed_name() {
        QGraphicsScene scene;
        NodeGraphicsView view(&scene);
        view.resize(600, 400);
        auto* loop = new ListLoopNodeItem(QStringLiteral("List 循环"), 0, 0);
        scene.addItem(loop);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.centerOn(loop);

        // A double-click in the header outside the name starts editing with the whole text.
        const QPoint header = view.mapFromScene(loop->mapToScene(QPointF(8, 17)));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, header);
        ContainerNameEditor* editor = loop->name_editor();
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("List 循环"));

        // Typing replaces the whole selected name; the editor holds "  遍历 " while the stored name
        // is trimmed.
        type_text(view.viewport(), QStringLiteral("  遍历 "));
        QCOMPARE(loop->loop_name(), QStringLiteral("遍历"));
        // Backspace edits the name; the loop stays on the canvas.
        QTest::keyClick(view.viewport(), Qt::Key_Backspace);
        QTest::keyClick(view.viewport(), Qt::Key_Backspace);
        QCOMPARE(loop->loop_name(), QStringLiteral("遍"));
        QCOMPARE(loop->scene(), &scene);

        loop->set_loop_name(QStringLiteral("新名字"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("新名字"));
        QCOMPARE(loop->loop_name(), QStringLiteral("新名字"));
    }

    // A very long name is shown cut short with an ellipsis (laying it out whole takes time
    // that grows faster than its length); the container, its saved document and what a reload
    // gives keep the whole name until the user edits the shortened text.
    void very_long_names_are_shown_short_and_kept_whole_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("length");
        // The first two rows are shortened; the third sits exactly at the limit and is shown
        // whole.
        QTest::newRow("loop, 100,000 characters") << QStringLiteral("loop") << 100000;
        QTest::newRow("multithread, 100,000 characters") << QStringLiteral("threads") << 100000;
        QTest::newRow("loop, exactly the shown length")
            << QStringLiteral("loop") << int(ContainerNameEditor::MAX_SHOWN_NAME_LENGTH);
    }
    void very_long_names_are_shown_short_and_kept_whole() {
        QFETCH(QString, kind);
        QFETCH(int, length);
        // Ends in a character outside the BMP at the cut, which must not be split.
        QString name = QStringLiteral("名\n").repeated(length / 2);
        name.replace(ContainerNameEditor::MAX_SHOWN_NAME_LENGTH - 2, 2, QStringLiteral("😀"));
        name.truncate(length);
        const bool shortened = length > ContainerNameEditor::MAX_SHOWN_NAME_LENGTH;

        QGraphicsScene scene;
        ContainerNodeItem* item = nullptr;
        if (kind == QLatin1String("loop"))
            item = new ListLoopNodeItem(name, 0, 0);
        else
            item = new MultithreadNodeItem(name, 0, 0);
        scene.addItem(item);
        // Loops keep their name as loop_name and the multithread as node_name; stored_name hides
        // the difference.
        auto stored_name = [&](const ContainerNodeItem* container) {
            if (const auto* loop = dynamic_cast<const LoopNodeItem*>(container))
                return loop->loop_name();
            return static_cast<const MultithreadNodeItem*>(container)->node_name();
        };
        ContainerNameEditor* editor = item->name_editor();
        const QString shown = editor->toPlainText();
        // When shortened, the shown text is the first MAX − 2 units plus one ellipsis, ending just
        // before the emoji instead of inside it.
        QCOMPARE(shown, shortened ? name.left(ContainerNameEditor::MAX_SHOWN_NAME_LENGTH - 2) +
                                        QChar(0x2026)
                                  : name);
        QVERIFY(shown.size() <= ContainerNameEditor::MAX_SHOWN_NAME_LENGTH);
        QCOMPARE(stored_name(item), name);

        // Focus coming and going leaves the whole name in place.
        editor->setFocus();
        editor->clearFocus();
        QCOMPARE(stored_name(item), name);

        // Saved and loaded whole.
        const ParamValue document = build_graph_document(&scene);
        QGraphicsScene reloaded;
        load_graph_document(&reloaded, document, GraphLoadMode::Overwrite);
        ContainerNodeItem* copy = nullptr;
        for (QGraphicsItem* candidate : reloaded.items())
            if (auto* container = dynamic_cast<ContainerNodeItem*>(candidate))
                copy = container;
        QVERIFY(copy);
        QCOMPARE(stored_name(copy), name);
        // The copy shortens its display the same way while keeping the whole name.
        QCOMPARE(copy->name_editor()->toPlainText(), shown);

        // Editing the shortened text makes what the user sees the name.
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("甲"));
        QCOMPARE(stored_name(item), (shown + QStringLiteral("甲")).trimmed());
    }

    // ---- joint drag ----

    void pressing_a_member_of_a_selected_group_drags_the_selection() {
        QGraphicsScene scene;
        NodeGraphicsView view(&scene);
        view.resize(800, 600);
        auto* group = new FakeGroup;
        auto* multithread = new MultithreadNodeItem(QStringLiteral("多线程处理"), 100, 100);
        scene.addItem(group);
        scene.addItem(multithread);
        // Links the member to the group directly, without going through group code.
        multithread->_parent_group = group;
        group->setSelected(true);
        multithread->setSelected(true);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.centerOn(multithread);

        // Scene point (200, 180) lies inside the multithread's 200×110 frame at (100, 100).
        const QPoint start = view.mapFromScene(QPointF(200, 180));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        QVERIFY(multithread->_dragging);
        QTest::mouseMove(view.viewport(), start + QPoint(30, 10));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, start + QPoint(30, 10));
        QVERIFY(!multithread->_dragging);
        // Converts the 30×10 pixel move into scene units through the view transform, so the check
        // holds at any zoom.
        const QPointF moved = view.transform().inverted().map(QPointF(30, 10)) -
                              view.transform().inverted().map(QPointF(0, 0));
        QCOMPARE(multithread->pos(), QPointF(100, 100) + moved);
        // The selected group moved by the same delta as the pressed member and was told of at
        // least one move.
        QCOMPARE(group->pos(), moved);
        QVERIFY(group->moves >= 1);
        QVERIFY(group->isSelected() && multithread->isSelected());
        // Takes the group out of the scene and clears the link before deleting it, so the
        // multithread never holds a pointer to a destroyed group.
        scene.removeItem(group);
        multithread->_parent_group = nullptr;
        delete group;
    }

    // ---- placement and deletion ----

    void dropping_a_container_places_it_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        // Both loop kinds share LoopNodeItem::Type; loop_type tells them apart.
        QTest::newRow("range loop") << QStringLiteral("区间循环") << int(LoopNodeItem::Type)
                                    << QStringLiteral("已添加区间循环节点：区间循环");
        QTest::newRow("list loop") << QStringLiteral("List 循环") << int(LoopNodeItem::Type)
                                   << QStringLiteral("已添加 List 循环节点：List 循环");
        QTest::newRow("multithread")
            << QStringLiteral("多线程处理") << int(MultithreadNodeItem::Type)
            << QStringLiteral("已添加多线程处理节点：多线程处理");
    }

    void dropping_a_container_places_it() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, message);
        QGraphicsScene scene;
        NodeGraphicsView view(&scene);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        PrintCapture capture;
        QMimeData mime;
        mime.setText(name);
        const QPoint drop_point(120, 80);
        // The view must accept the drag enter before it will take the drop; the mime text carries
        // the library name.
        QDragEnterEvent enter(drop_point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(drop_point), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &drop);
        QVERIFY(drop.isAccepted());

        QCOMPARE(capture.lines, QStringList{message});
        CanvasNode* node = nullptr;
        for (QGraphicsItem* item : scene.items())
            if (CanvasNode* found = as_canvas_node(item))
                node = found;
        QVERIFY(node);
        QCOMPARE(node->graphics_item()->type(), type);
        // The node lands at the scene point under the drop position, and the range loop kind is
        // chosen by name.
        QCOMPARE(node->graphics_item()->pos(), view.mapToScene(drop_point));
        QCOMPARE(node->display_name(), name);
        if (auto* loop = node_cast<LoopNodeItem>(node))
            QCOMPARE(loop->loop_type(), name == QStringLiteral("区间循环")
                                            ? LoopNodeItem::LOOP_TYPE_RANGE
                                            : LoopNodeItem::LOOP_TYPE_LIST);
    }

    void double_clicking_a_container_entry_places_it_at_the_origin_data() {
        // Uses the same rows: name, item type and printed message.
        dropping_a_container_places_it_data();
    }

    void double_clicking_a_container_entry_places_it_at_the_origin() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, message);
        OrvaneWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DraggableNodeTree* tree = window.node_tree;
        QTreeWidgetItem* entry = nullptr;
        // Looks through the second level of the tree for the entry whose library name matches.
        for (int i = 0; i < tree->topLevelItemCount() && !entry; ++i)
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
                if (DraggableNodeTree::node_name_of(tree->topLevelItem(i)->child(j)) == name)
                    entry = tree->topLevelItem(i)->child(j);
        QVERIFY(entry);
        // A click shows the entry in the property panel, which may re-lay the docks out.
        tree->scrollToItem(entry);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(entry).center());
        // Lets any dock re-layout from the click finish, and the entry's rectangle is asked for
        // again, so the double-click hits the entry where it now is.
        QApplication::processEvents();

        PrintCapture capture;
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
                           tree->visualItemRect(entry).center());
        QCOMPARE(capture.lines, QStringList{message});
        int placed = 0;
        for (QGraphicsItem* item : window.scene->items()) {
            if (!as_canvas_node(item))
                continue;
            ++placed;
            QCOMPARE(item->type(), type);
            QCOMPARE(item->pos(), QPointF(0, 0));
        }
        // Exactly one node was placed, at the scene origin.
        QCOMPARE(placed, 1);
    }

    void deleting_a_loop_frees_members_and_wires() {
        QGraphicsScene scene;
        NodeGraphicsView view(&scene);
        // place_library_node returns a plain graphics item, so the cast checks that it is a loop.
        auto* loop = qgraphicsitem_cast<LoopNodeItem*>(
            place_library_node(&scene, QStringLiteral("区间循环"), {0, 0}));
        QVERIFY(loop);
        SimpleNodeItem* member = add_function_node(scene, QStringLiteral("整数"), {40, 60});
        SimpleNodeItem* target = add_function_node(scene, QStringLiteral("打印节点"), {400, 0});
        loop->add_node(member);
        ConnectionItem* wire = connect_ports(loop->output_ports.at(0), target->input_ports.at(0));
        QVERIFY(wire);

        PrintCapture capture;
        loop->setSelected(true);
        // Deleting the loop prints one message, leaves its member in the scene with no parent
        // loop, and removes the wire from the target's input as well as from the scene.
        view.delete_selected_nodes();
        QCOMPARE(capture.lines, QStringList{QStringLiteral("已删除节点：区间循环")});
        QCOMPARE(member->scene(), &scene);
        QCOMPARE(member->_parent_loop, nullptr);
        QVERIFY(target->input_ports.at(0)->connections.isEmpty());
        for (QGraphicsItem* item : scene.items())
            QVERIFY(item->type() != LoopNodeItem::Type && item->type() != ConnectionItem::Type);
    }
};

// Generates main with the application object Qt Test needs; the moc include compiles the Q_OBJECT
// class declared in this file.
QTEST_MAIN(TestContainers)
#include "test_containers.moc"
