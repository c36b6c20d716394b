#include "ui/widgets/node_search_sections.h"

#include "utils/pinyin.h"
#include "utils/theme_manager.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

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

constexpr int ITEM_LEFT_MARGIN = 24;
constexpr int ITEM_RIGHT_MARGIN = 12;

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
    : QFrame(parent), node_name(name), _text_color(theme_manager().get_qcolor("text_primary")),
      _hover_bg(theme_manager().get_qcolor("hover_bg")),
      _keyboard_bg(theme_manager().get_qcolor("primary")) {
    setObjectName(QStringLiteral("node_item"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    QFont name_font = font();
    name_font.setPixelSize(12);
    setFont(name_font);
    _text_width = fontMetrics().horizontalAdvance(node_name);
}

void NodeItem::set_keyboard_selected(bool selected) {
    if (_keyboard_selected == selected)
        return;
    _keyboard_selected = selected;
    update();
}

QSize NodeItem::sizeHint() const {
    return QSize(_text_width + ITEM_LEFT_MARGIN + ITEM_RIGHT_MARGIN, 28);
}

void NodeItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_keyboard_selected || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_keyboard_selected ? _keyboard_bg : _hover_bg);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    const QRect text_rect = rect().adjusted(ITEM_LEFT_MARGIN, 0, -ITEM_RIGHT_MARGIN, 0);
    painter.setPen(_text_color);
    painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(node_name, Qt::ElideRight, text_rect.width()));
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
    update();
    Q_EMIT entered();
}

void NodeItem::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    update();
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
    return apply_filter(search, rows_shown_by(search));
}

std::vector<bool> CategorySection::rows_shown_by(const QString& search) const {
    const bool everything = search.trimmed().isEmpty();
    std::vector<bool> rows;
    rows.reserve(size_t(node_items.size()));
    for (const NodeItem* item : node_items)
        rows.push_back(everything || match_node(search, item->node_name).matched);
    return rows;
}

bool CategorySection::changes_rows(const std::vector<bool>& rows) const {
    for (qsizetype i = 0; i < node_items.size(); ++i)
        if (node_items.at(i)->isHidden() == rows.at(size_t(i)))
            return true;
    return false;
}

bool CategorySection::apply_filter(const QString& search, const std::vector<bool>& rows) {
    if (changes_rows(rows)) {
        // A row shown inside a shown container lays out every widget above it again and
        // looks for the widget under the mouse; shown with its hidden container it does not.
        const bool container_shown = !nodes_container->isHidden();
        if (container_shown)
            nodes_container->hide();
        for (qsizetype i = 0; i < node_items.size(); ++i)
            if (node_items.at(i)->isHidden() == rows.at(size_t(i)))
                node_items.at(i)->setVisible(rows.at(size_t(i)));
        if (container_shown)
            nodes_container->show();
    }
    if (search.trimmed().isEmpty()) {
        if (isHidden())
            show();
        return true;
    }
    const bool any = std::find(rows.begin(), rows.end(), true) != rows.end();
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
