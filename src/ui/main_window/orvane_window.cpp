#include "ui/main_window/orvane_window.h"

#include "core/graphics/node_factory.h"
#include "core/graphics/node_graphics_view.h"
#include "core/nodes/node_library.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/printing.h"
#include "utils/version.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

OrvaneWindow::OrvaneWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Orvane v") + QString::fromLatin1(VERSION));
    resize(1000, 700);

    _build_console_dock();

    scene = new QGraphicsScene(this);
    view = new NodeGraphicsView(scene, this);
    setCentralWidget(view);

    _build_toolbar();
    _build_left_dock();
    _build_right_dock();
}

OrvaneWindow::~OrvaneWindow() {
    // Printed text must never reach a console that is being destroyed.
    set_print_sink(nullptr);
}

void OrvaneWindow::_build_console_dock() {
    console_dock = new QDockWidget(QStringLiteral("💻 运行控制台"), this);
    console_dock->setWidget(new QWidget(console_dock));
    addDockWidget(Qt::BottomDockWidgetArea, console_dock);
}

void OrvaneWindow::_build_left_dock() {
    library_dock = new QDockWidget(QStringLiteral("📦 本地节点库"), this);
    auto* container = new QWidget(library_dock);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* buttons = new QHBoxLayout();
    auto* new_category = new QPushButton(QStringLiteral("+ 新建分类"), container);
    new_category->setObjectName(QStringLiteral("btn_secondary"));
    auto* custom_node = new QPushButton(QStringLiteral("+ 自定义节点"), container);
    custom_node->setObjectName(QStringLiteral("btn_warning"));
    auto* ai_template = new QPushButton(QStringLiteral("🤖 AI模板"), container);
    ai_template->setObjectName(QStringLiteral("btn_ai"));
    // The custom node editor, categories and AI prompt builder are not part of this build yet.
    for (QPushButton* button : {new_category, custom_node, ai_template}) {
        button->setEnabled(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    node_tree = new DraggableNodeTree(container);
    layout->addWidget(node_tree);
    library_dock->setWidget(container);
    addDockWidget(Qt::LeftDockWidgetArea, library_dock);

    connect(node_tree, &QTreeWidget::itemDoubleClicked, this,
            &OrvaneWindow::_on_tree_double_click);
    _refresh_node_tree();
}

void OrvaneWindow::_build_right_dock() {
    property_dock = new QDockWidget(QStringLiteral("📝 节点属性"), this);
    property_dock->setWidget(new QWidget(property_dock));
    addDockWidget(Qt::RightDockWidgetArea, property_dock);
}

void OrvaneWindow::_refresh_node_tree() {
    node_tree->clear();
    const NodeCatalogue& catalogue = node_catalogue();
    node_tree->set_custom_categories(catalogue.CUSTOM_CATEGORIES);
    for (const auto& [category, nodes] : catalogue.NODE_LIBRARY_CATEGORIZED) {
        auto* category_item = new QTreeWidgetItem(node_tree, QStringList{category});
        category_item->setFlags(category_item->flags() & ~Qt::ItemIsDragEnabled);
        for (const auto& [name, function] : nodes) {
            auto* node_item = new QTreeWidgetItem(category_item, QStringList{name});
            node_item->setData(0, Qt::UserRole, name);
        }
        category_item->setExpanded(true);
    }
}

void OrvaneWindow::_on_tree_double_click(QTreeWidgetItem* item, int) {
    const QString name = DraggableNodeTree::node_name_of(item);
    if (name.isEmpty() || !node_catalogue().LOCAL_NODE_LIBRARY.contains(name))
        return;
    place_library_node(scene, name, QPointF(0, 0));
}

void OrvaneWindow::closeEvent(QCloseEvent* event) {
    set_print_sink(nullptr);
    QMainWindow::closeEvent(event);
}

} // namespace orvane
