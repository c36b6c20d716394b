/*
 * Test support for the canvas tests. CaptureSink stores every printed line under a mutex.
 * make_function and two_in_one_out build function descriptions, and CanvasFixture owns a scene, a
 * shown 1000×700 view over it and the sink. Construction order matters: the view must be exposed
 * before any point is mapped, and the sink is installed last and removed in the destructor so that
 * later prints never reach a destroyed sink. Tests place nodes with add_node, turn scene points,
 * ports or items into viewport points with at and center_of, and drive the mouse with drag.
 */
#pragma once

#include "core/graphics/node_graphics_view.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QMutex>
#include <QTest>

// A real scene in a real, shown view with scene point (0, 0) at its top left, and printed lines
// captured.
namespace orvane::testing {

class CaptureSink : public PrintSink {
public:
    // Strips one trailing newline so each call is stored as one entry, e.g. "x\n" is stored as
    // "x". The second argument is ignored, and the lock keeps concurrent writes from interleaving
    // in lines.
    void write(const QString& text, const QString&) override {
        QMutexLocker lock(&_mutex);
        lines << (text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    }
    // Tests read this list directly, without taking the mutex.
    QStringList lines;

private:
    QMutex _mutex;
};

inline NodeFunctionPtr make_function(const QString& name, const QList<NodeParameter>& parameters,
                                     bool has_return) {
    auto function = std::make_shared<NodeFunction>();
    function->name = name;
    // func_name is the same for every function built here; only name varies, and add_node uses it
    // as the node's title.
    function->func_name = QStringLiteral("f");
    function->parameters = parameters;
    function->has_return = has_return;
    // The return annotation is "int" exactly when has_return is set, and empty otherwise.
    function->return_annotation = has_return ? QStringLiteral("int") : QString();
    return function;
}

// Two inputs "a" and "b", one output.
inline NodeFunctionPtr two_in_one_out(const QString& name) {
    // Neither parameter has a default: the flag is false and the value is null.
    return make_function(name,
                         {NodeParameter{QStringLiteral("a"), false, nullptr, QString()},
                          NodeParameter{QStringLiteral("b"), false, nullptr, QString()}},
                         true);
}

struct CanvasFixture {
    QGraphicsScene scene;
    // Declared after scene so the scene already exists when the view takes its address; members
    // are destroyed in reverse order, so the view goes before the scene.
    NodeGraphicsView view{&scene};
    CaptureSink sink;

    CanvasFixture() {
        view.resize(1000, 700);
        view.show();
        // Mapping scene points and QTest mouse events both need a visible, laid-out viewport, so
        // this waits until the window is exposed.
        QTest::qWaitForWindowExposed(&view);
        // The view starts centred on the origin; these tests lay items out from the top left.
        view.centerOn(QPointF(view.viewport()->width(), view.viewport()->height()) / 2);
        set_print_sink(&sink);
    }
    // Unhooks the sink while its member still exists.
    ~CanvasFixture() { set_print_sink(nullptr); }

    SimpleNodeItem* add_node(const NodeFunctionPtr& function, qreal x, qreal y) {
        // The node is created with function->name as its title. setup_ports runs only after
        // addItem, so the node is already in the scene when its ports are built.
        auto* node = new SimpleNodeItem(function->name, function, x, y);
        scene.addItem(node);
        node->setup_ports();
        return node;
    }
    QPoint at(const QPointF& scene_pos) const { return view.mapFromScene(scene_pos); }
    // Uses the port's centre in scene coordinates, so presses land in the middle of the port.
    QPoint at(const PortItem* port) const { return at(port->get_center_scene_pos()); }
    QPoint center_of(const QGraphicsItem* item) const {
        return at(item->sceneBoundingRect().center());
    }
    QWidget* viewport() const { return view.viewport(); }

    // A left-button drag on the viewport, in three moves.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, from);
        // The midpoint move gives the view an intermediate position between press and target, so
        // the gesture is seen as a drag before it reaches the end point.
        QTest::mouseEvent(QTest::MouseMove, viewport(), Qt::NoButton, modifiers, (from + to) / 2);
        QTest::mouseEvent(QTest::MouseMove, viewport(), Qt::NoButton, modifiers, to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, modifiers, to);
    }
};

} // namespace orvane::testing
