#pragma once

#include "core/engine/embedded_executor.h"
#include "core/engine/engine_fixtures.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_function.h"
#include "core/nodes/node_library.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

// Shared set-up of the loop and multithread run tests: a node interpreter made as a virtual
// environment of the system Python, a headless scene and custom nodes from source.
namespace orvane::testing {

// A virtual environment made once per test process; TAVRIN_EMBEDDED points at its python3, so
// the single-node executor and the batch runs both use it.
inline void use_test_interpreter() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        const QString env = dir.filePath(QStringLiteral("venv"));
        QProcess venv;
        venv.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), env});
        QVERIFY(venv.waitForFinished(120000));
        QCOMPARE(venv.exitCode(), 0);
        qputenv("TAVRIN_EMBEDDED", (env + QStringLiteral("/bin/python3")).toUtf8());
        // Generated scripts go to a folder of this process, so the checks for left-over scripts
        // never see those of a test running beside it.
        static QTemporaryDir scripts;
        qputenv("TMPDIR", scripts.path().toUtf8());
        reset_executor();
        made = true;
    }
}

// The type of the first recorded message whose text, without its line break, is `text`;
// empty when there is none.
inline QString message_type(const PrintRecorder& console, const QString& text) {
    for (const auto& [message, type] : console.messages)
        if (message.chopped(1) == text)
            return type;
    return QString();
}

// A custom node record made from source; every parameter plain, a return annotation set.
inline NodeFunctionPtr custom_function(const QString& name, const QString& func_name,
                                       const QStringList& parameters, const QString& source) {
    auto function = std::make_shared<NodeFunction>();
    function->name = name;
    function->category = QStringLiteral("测试");
    function->func_name = func_name;
    function->source = source;
    for (const QString& parameter : parameters)
        function->parameters << NodeParameter{parameter, false, nullptr, QString()};
    function->has_return = true;
    function->return_annotation = QStringLiteral("int");
    function->is_custom = true;
    return function;
}

inline SimpleNodeItem* add_node(QGraphicsScene& scene, const NodeFunctionPtr& function) {
    auto* node = new SimpleNodeItem(function->name, function);
    scene.addItem(node);
    node->setup_ports();
    return node;
}

inline SimpleNodeItem* add_builtin(QGraphicsScene& scene, const QString& name) {
    return add_node(scene, get_node_function(name));
}

inline void wire(CanvasNode* from, const QString& out, CanvasNode* to, const QString& in) {
    PortItem* start = from->output_port(out);
    PortItem* end = to->input_port(in);
    QVERIFY2(start && end, qPrintable(out + QStringLiteral(" -> ") + in));
    connect_ports(start, end);
}

} // namespace orvane::testing
