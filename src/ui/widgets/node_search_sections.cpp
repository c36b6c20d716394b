#include "ui/widgets/node_search_sections.h"

#include "utils/pinyin.h"
#include "utils/theme_manager.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Maps a UTF-16 unit so that unit order equals code-point order: surrogates (which encode
// U+10000 and above) move past U+E000 to U+FFFF.
char16_t code_point_rank(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char16_t(unit + 0x2000);
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    return unit;
}

QString colour(const char* key) {
    return theme_manager().get_color(QString::fromLatin1(key));
}

} // namespace

bool code_point_less(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return code_point_rank(x) < code_point_rank(y);
    }
    return a.size() < b.size();
}

CategoryHeader::CategoryHeader(const QString& name, QWidget* parent)
    : QFrame(parent), category_name(name) {
    setObjectName(QStringLiteral("category_header"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);

    arrow_label = new QLabel(this);
    arrow_label->setFixedWidth(16);
    arrow_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;")
            .arg(colour("text_secondary")));
    layout->addWidget(arrow_label);

    name_label = new QLabel(category_name, this);
    name_label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 13px; background: transparent;")
            .arg(colour("text_primary")));
    layout->addWidget(name_label);
    layout->addStretch();

    setStyleSheet(QStringLiteral("#category_header { background: transparent; border-radius: 4px; }"
                                 "#category_header:hover { background: %1; }")
                      .arg(colour("hover_bg")));
    _update_arrow();
}

void CategoryHeader::toggle() {
    set_expanded(!expanded);
}

void CategoryHeader::set_expanded(bool value) {
    expanded = value;
    _update_arrow();
}

void CategoryHeader::_update_arrow() {
    arrow_label->setText(expanded ? QStringLiteral("▼") : QStringLiteral("▶"));
}

void CategoryHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    toggle();
    Q_EMIT clicked();
}

NodeItem::NodeItem(const QString& name, QWidget* parent)
    : QFrame(parent), node_name(name), _hover_bg(colour("hover_bg")),
      _keyboard_bg(colour("primary")) {
    setObjectName(QStringLiteral("node_item"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 12, 0);
    layout->setSpacing(0);
    name_label = new QLabel(node_name, this);
    name_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                                  .arg(colour("text_primary")));
    layout->addWidget(name_label);
    layout->addStretch();

    set_keyboard_selected(false);
}

void NodeItem::set_keyboard_selected(bool selected) {
    _keyboard_selected = selected;
    const QString& background = selected ? _keyboard_bg : _hover_bg;
    const QString resting = selected ? _keyboard_bg : QStringLiteral("transparent");
    setStyleSheet(QStringLiteral("#node_item { background: %1; border-radius: 3px; }"
                                 "#node_item:hover { background: %2; }")
                      .arg(resting, background));
}

void NodeItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    Q_EMIT clicked(node_name);
}

void NodeItem::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    Q_EMIT entered();
}

CategorySection::CategorySection(const QString& name, const QStringList& names, QWidget* parent)
    : QWidget(parent), category_name(name), node_names(names) {
    std::sort(node_names.begin(), node_names.end(), code_point_less);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    header = new CategoryHeader(category_name, this);
    connect(header, &CategoryHeader::clicked, this, &CategorySection::_on_header_clicked);
    layout->addWidget(header);

    nodes_container = new QWidget(this);
    auto* nodes_layout = new QVBoxLayout(nodes_container);
    nodes_layout->setContentsMargins(0, 2, 0, 4);
    nodes_layout->setSpacing(1);
    node_items.reserve(node_names.size());
    for (const QString& node_name : std::as_const(node_names)) {
        auto* item = new NodeItem(node_name, nodes_container);
        connect(item, &NodeItem::clicked, this, &CategorySection::node_selected);
        nodes_layout->addWidget(item);
        node_items.append(item);
    }
    nodes_layout->addStretch();
    layout->addWidget(nodes_container);
}

bool CategorySection::filter_nodes(const QString& search) {
    if (search.trimmed().isEmpty()) {
        for (NodeItem* item : std::as_const(node_items))
            if (item->isHidden())
                item->show();
        if (isHidden())
            show();
        return true;
    }
    bool any = false;
    for (NodeItem* item : std::as_const(node_items)) {
        const bool matched = match_node(search, item->node_name).matched;
        // Only changes cost: a keystroke touches thousands of rows.
        if (item->isHidden() == matched)
            item->setVisible(matched);
        any = any || matched;
    }
    if (any)
        set_expanded(true);
    if (isHidden() == any)
        setVisible(any);
    return any;
}

QList<NodeItem*> CategorySection::get_visible_node_items() const {
    QList<NodeItem*> visible;
    if (isHidden() || nodes_container->isHidden())
        return visible;
    for (NodeItem* item : node_items)
        if (!item->isHidden())
            visible.append(item);
    return visible;
}

void CategorySection::set_expanded(bool expanded) {
    header->set_expanded(expanded);
    nodes_container->setVisible(expanded);
}

void CategorySection::_on_header_clicked() {
    nodes_container->setVisible(header->expanded);
}

} // namespace orvane
