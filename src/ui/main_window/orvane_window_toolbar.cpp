/*
 * Builds the main window's two toolbar rows and connects each command to its window slot. Each row
 * comes from new_toolbar, which gives the toolbar its own ToolbarStyle so the overflow button is
 * 24 pixels wide. The add helper appends an action to whichever toolbar the local variable points
 * at when it is called. The second row's commands land there only because that variable is
 * reassigned after the toolbar break. Actions start disabled and are enabled in lists once they
 * are connected. The load command is also a split button whose menu chooses between overwrite and
 * incremental loading.
 */
#include "ui/main_window/orvane_window.h"

#include "storage/graph_reader.h"

#include <QApplication>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

namespace orvane {

namespace {

// The toolbars' style: the overflow button, where a narrow window needs one, is wide enough to
// be seen and clicked as a button (the platform style makes it a sliver).
class ToolbarStyle : public QProxyStyle {
public:
    // Proxies a fresh instance of the application's current style, looked up by its name, so every
    // other metric and all drawing stay as that style has them.
    ToolbarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Only the overflow extension's size is replaced; any other metric falls through to the
        // proxied style below.
        if (metric == PM_ToolBarExtensionExtent)
            return 24;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QToolBar* new_toolbar(QMainWindow* window, const QString& title, const QString& name) {
    QToolBar* toolbar = window->addToolBar(title);
    toolbar->setObjectName(name);
    // Each toolbar gets its own style object. QWidget::setStyle does not take ownership, so
    // parenting the style to the toolbar ties its deletion to the toolbar's.
    auto* style = new ToolbarStyle();
    style->setParent(toolbar);
    toolbar->setStyle(style);
    return toolbar;
}

} // namespace

void OrvaneWindow::_build_toolbar() {
    QToolBar* toolbar =
        new_toolbar(this, QStringLiteral("主工具栏"), QStringLiteral("main_toolbar"));

    // Captures the variable by reference, not the toolbar it points to now: after the reassignment
    // further down, the same helper adds to the second row.
    auto add = [&toolbar](const QString& text, const QString& tooltip) {
        QAction* action = toolbar->addAction(text);
        if (!tooltip.isEmpty())
            action->setToolTip(tooltip);
        // Shown disabled until its feature is part of the build; enabled where it is wired.
        action->setEnabled(false);
        return action;
    };

    run_action = add(QStringLiteral("▶ 运行"), QString());
    stop_action = add(QStringLiteral("⏹ 停止"), QString());
    for (QAction* action : {run_action, stop_action})
        action->setEnabled(true);
    connect(run_action, &QAction::triggered, this, &OrvaneWindow::run_graph);
    connect(stop_action, &QAction::triggered, this, &OrvaneWindow::stop_graph);
    toolbar->addSeparator();
    save_action = add(QStringLiteral("💾 保存为 JSON"), QString());
    load_action = add(QStringLiteral("📂 加载 JSON"), QString());
    auto* load_menu = new QMenu(this);
    load_overwrite_action = load_menu->addAction(QStringLiteral("覆盖加载"));
    load_overwrite_action->setToolTip(QStringLiteral("清空当前画布后加载JSON内容"));
    load_increment_action = load_menu->addAction(QStringLiteral("增量加载"));
    load_increment_action->setToolTip(QStringLiteral("保留当前画布内容，在空白位置添加JSON内容"));
    load_menu->setToolTipsVisible(true);
    // With MenuButtonPopup, the button's main part triggers load_action itself, which is connected
    // below to an overwrite load. The arrow opens the menu of the two modes.
    load_action->setMenu(load_menu);
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(load_action)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    for (QAction* action : {save_action, load_action})
        action->setEnabled(true);
    connect(save_action, &QAction::triggered, this, &OrvaneWindow::save_to_json);
    // A plain click on the button behaves the same as the overwrite entry in the menu.
    connect(load_action, &QAction::triggered, this,
            [this] { load_from_json(GraphLoadMode::Overwrite); });
    connect(load_overwrite_action, &QAction::triggered, this,
            [this] { load_from_json(GraphLoadMode::Overwrite); });
    connect(load_increment_action, &QAction::triggered, this,
            [this] { load_from_json(GraphLoadMode::Increment); });
    // The remaining commands take a second row: every command stays visible with its full
    // name at the default window width, in either theme and at larger font sizes, instead of
    // disappearing behind the overflow button. The first row's undo and redo are added with
    // the history.
    addToolBarBreak();
    // Reassigning toolbar redirects every later add call to this toolbar. The break above places
    // it on a new row below the first.
    toolbar = new_toolbar(this, QStringLiteral("工具栏"), QStringLiteral("tools_toolbar"));
    export_plugin_action =
        add(QStringLiteral("📤 导出节点插件"), QStringLiteral("将自定义节点导出为JSON格式插件包"));
    import_plugin_action =
        add(QStringLiteral("📥 导入节点插件"), QStringLiteral("导入JSON格式的节点插件包"));
    export_script_action = add(QStringLiteral("📄 导出 .py 文件"),
                               QStringLiteral("将当前画布导出为可独立运行的 Python 文件"));
    package_manager_action = add(QStringLiteral("📦 依赖管理"), QString());
    setup_environment_action = add(QStringLiteral("🔧 初始化环境"), QString());
    for (QAction* action : {export_plugin_action, import_plugin_action, export_script_action,
                            package_manager_action, setup_environment_action})
        action->setEnabled(true);
    connect(export_script_action, &QAction::triggered, this, &OrvaneWindow::export_to_python);
    connect(export_plugin_action, &QAction::triggered, this, &OrvaneWindow::_export_node_plugin);
    connect(import_plugin_action, &QAction::triggered, this, &OrvaneWindow::_import_node_plugin);
    connect(package_manager_action, &QAction::triggered, this,
            &OrvaneWindow::_open_package_manager);
    connect(setup_environment_action, &QAction::triggered, this, &OrvaneWindow::_setup_environment);
    // Separators split the second row into the export and environment commands, the theme switch,
    // and settings.
    toolbar->addSeparator();
    theme_action = add(QStringLiteral("🌙 切换主题"), QString());
    theme_action->setEnabled(true);
    connect(theme_action, &QAction::triggered, this, &OrvaneWindow::_toggle_theme);
    toolbar->addSeparator();
    settings_action = add(QStringLiteral("⚙ 设置"), QStringLiteral("打开设置对话框"));
    settings_action->setEnabled(true);
    connect(settings_action, &QAction::triggered, this, &OrvaneWindow::_open_settings);
}

} // namespace orvane
