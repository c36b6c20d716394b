#include "ui/main_window/orvane_window.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/graphics_types.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"
#include "storage/graph_file.h"
#include "utils/printing.h"

#include <QFileDialog>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QSet>

namespace orvane {

namespace {

const QString JSON_FILTER = QStringLiteral("JSON Files (*.json);;All Files (*)");

// The canvas nodes of a scene: function nodes, loops and multithread nodes.
QSet<QGraphicsItem*> canvas_nodes(const QGraphicsScene* scene) {
    QSet<QGraphicsItem*> nodes;
    for (QGraphicsItem* item : scene->items())
        if (is_node_type(item->type()))
            nodes.insert(item);
    return nodes;
}

// Shows what a load created, whatever kinds of node it holds: fit it into the view, but never
// zoom out below half size.
void show_loaded_content(NodeGraphicsView* view, const QSet<QGraphicsItem*>& before,
                         const GraphLoadResult& result) {
    QRectF area = result.created_groups_rect;
    for (QGraphicsItem* item : canvas_nodes(view->scene()))
        if (!before.contains(item))
            area =
                area.isNull() ? item->sceneBoundingRect() : area.united(item->sceneBoundingRect());
    if (area.isNull())
        return;
    view->frame_rect(area.adjusted(-50, -50, 50, 50), true);
}

} // namespace

bool OrvaneWindow::save_to_json() {
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图表为 JSON"),
                                                QStringLiteral("flow_chart.json"), JSON_FILTER);
    if (path.isEmpty())
        return false;
    if (!path.endsWith(QLatin1String(".json")))
        path += QLatin1String(".json");
    QString error;
    if (!write_graph_file(path, build_graph_document(scene), &error)) {
        QMessageBox::critical(this, QStringLiteral("保存失败"),
                              QStringLiteral("保存文件时出错:\n") + error);
        print(QStringLiteral("保存图表失败: ") + error);
        return false;
    }
    mark_saved();
    remove_recovery_file();
    print(QStringLiteral("图表已保存到: ") + path);
    QMessageBox::information(this, QStringLiteral("保存成功"),
                             QStringLiteral("图表已成功保存到:\n") + path);
    return true;
}

void OrvaneWindow::load_from_json(GraphLoadMode mode) {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("加载 JSON 文件"),
                                                      QString(), JSON_FILTER);
    if (path.isEmpty())
        return;
    // An overwrite load replaces the canvas and starts a fresh history: unsaved work is asked
    // about first, as when closing.
    if (mode != GraphLoadMode::Increment &&
        !_confirm_close(QStringLiteral("画布有未保存的更改，是否在加载前保存？")))
        return;
    load_graph_file(path, mode, true);
}

bool OrvaneWindow::load_graph_file(const QString& path, GraphLoadMode load_mode, bool interactive) {
    const bool increment = load_mode == GraphLoadMode::Increment;
    auto report_failure = [this, interactive](const QString& error) {
        if (interactive)
            QMessageBox::critical(this, QStringLiteral("加载失败"),
                                  QStringLiteral("加载 JSON 文件失败:\n") + error);
        print(QStringLiteral("加载图表失败: ") + error);
        return false;
    };

    // Items from before the load that stay (increment mode) are not part of the view's fit.
    const QSet<QGraphicsItem*> before = increment ? canvas_nodes(scene) : QSet<QGraphicsItem*>();
    GraphLoadResult result;
    QString error;
    if (!orvane::load_graph_file(scene, path, load_mode, &result, &error))
        return report_failure(error);
    show_loaded_content(view, before, result);
    if (increment) {
        // What the load added is one command, whatever kinds of item it made.
        QList<QGraphicsItem*> added;
        for (QGraphicsItem* item : canvas_nodes(scene))
            if (!before.contains(item))
                added << item;
        record_added_nodes(scene, added, QStringLiteral("增量加载"));
    } else {
        // The canvas is the file now: a fresh history starts from it.
        history->clear();
        mark_saved();
    }

    print(graph_loaded_line(path, load_mode));
    const QStringList warnings = graph_load_warnings(result);
    for (const QString& line : warnings)
        colored_print(line, QStringLiteral("warning"));
    const QString summary = graph_loaded_summary(result);
    if (interactive && !result.missing_types.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("加载不完整"),
                             summary + QStringLiteral("\n\n缺少的节点类型：") +
                                 missing_types_text(result));
    } else if (interactive) {
        QMessageBox::information(this, QStringLiteral("加载成功"), summary);
    } else {
        colored_print(summary, result.missing_types.isEmpty() ? QStringLiteral("normal")
                                                              : QStringLiteral("warning"));
    }
    return true;
}

} // namespace orvane
