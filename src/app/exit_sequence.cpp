/*
 * Runs the custom node and settings saves at most once per process and gathers one line for each
 * save that failed. g_done is set before any save starts, so a second call returns an empty list.
 */
#include "app/exit_sequence.h"

#include "config/settings.h"
#include "storage/custom_node_storage.h"
#include "utils/printing.h"

namespace orvane {

namespace {
bool g_done = false;
} // namespace

QStringList cleanup_application() {
    if (g_done)
        return {};
    g_done = true;
    QStringList failures;
    print(QStringLiteral("正在清理应用程序..."));
    // When the setting is absent it counts as true; any stored value other than JSON true skips
    // the custom node save.
    if (settings().get(QStringLiteral("nodes.auto_save_custom_nodes"), true) == Json(true)) {
        print(QStringLiteral("正在保存自定义节点..."));
        const CustomNodeSave saved = save_custom_nodes();
        if (!saved)
            failures << QStringLiteral("自定义节点: ") + saved.error;
    }
    print(QStringLiteral("正在保存设置..."));
    QString error;
    if (!settings().save(&error))
        failures << QStringLiteral("设置: ") + error;
    print(QStringLiteral("应用程序清理完成"));
    print(QString(50, QLatin1Char('=')));
    return failures;
}

bool cleanup_application_done() {
    return g_done;
}

} // namespace orvane
