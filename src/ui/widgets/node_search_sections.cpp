/*
 * Builds the node search pop-up's per-category sections. Each section sorts its names by code
 * point and puts a clickable header above one NodeRowList that holds every row. A header press
 * flips the header's own expanded flag before it signals, so the section reads that flag to show
 * or hide its rows. Filtering computes one flag per item with match_node, hands all flags to the
 * row list in one call, then expands the section and shows or hides it as a whole. Colours come
 * from the theme manager once, when each widget is built.
 */
#include "ui/widgets/node_search_sections.h"

#include "utils/pinyin.h"
#include "utils/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// Maps a UTF-16 unit so that unit order equals code-point order: surrogates (which encode
// U+10000 and above) move past U+E000 to U+FFFF.
char16_t code_point_rank(char16_t unit) {
    // Worked example: high surrogate 0xD800 becomes 0xF800 and low surrogate 0xDFFF becomes
    // 0xFFFF, while 0xE000 drops to 0xD800 and 0xFFFF to 0xF7FF, so units of characters beyond
    // U+FFFF rank above every unit from U+E000 up.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char16_t(unit + 0x2000);
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    // Units below U+D800 keep their value, so only the two upper ranges are reordered.
    return unit;
}

QString colour(const char* key) {
    return theme_manager().get_color(QString::fromLatin1(key));
}

} // namespace

// The result is decided at the first differing unit, by rank rather than by raw value.
bool code_point_less(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return code_point_rank(x) < code_point_rank(y);
    }
    // When one string is a prefix of the other, the shorter comes first. Equal strings give false
    // both ways, which std::sort needs.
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

    // The hover rule is keyed to the object name set above, so only this frame's background
    // changes and its child labels are unaffected.
    setStyleSheet(QStringLiteral("#category_header { background: transparent; border-radius: 4px; }"
                                 "#category_header:hover { background: %1; }")
                      .arg(colour("hover_bg")));
    // Sets the arrow for the initial state; `expanded` defaults to true.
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

// Only a left press toggles; other buttons get QFrame's default handling. The toggle runs before
// clicked is emitted, so listeners already see the new state.
void CategoryHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    toggle();
    Q_EMIT clicked();
}

CategorySection::CategorySection(const QString& name, const QStringList& names, QWidget* parent)
    : QWidget(parent), category_name(name), node_names(names) {
    // Sorting happens before the row list is built because NodeRowList takes the names in the
    // order given as its display order.
    std::sort(node_names.begin(), node_names.end(), code_point_less);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    header = new CategoryHeader(category_name, this);
    connect(header, &CategoryHeader::clicked, this, &CategorySection::_on_header_clicked);
    layout->addWidget(header);

    nodes_container = new NodeRowList(node_names, this);
    // A copy of the item pointers only; the row list owns the items.
    node_items = nodes_container->items();
    connect(nodes_container, &NodeRowList::clicked, this, &CategorySection::node_selected);
    layout->addWidget(nodes_container);
}

bool CategorySection::filter_nodes(const QString& search) {
    // A search of only whitespace counts as blank: every row is shown, and the section's expansion
    // is left as it was.
    const bool everything = search.trimmed().isEmpty();
    std::vector<bool> rows;
    rows.reserve(size_t(node_items.size()));
    for (const NodeItem* item : std::as_const(node_items))
        rows.push_back(everything || match_node(search, item->node_name).matched);
    nodes_container->set_shown_rows(rows);
    if (everything) {
        if (isHidden())
            show();
        return true;
    }
    const bool any = std::find(rows.begin(), rows.end(), true) != rows.end();
    // Any match forces the section open, even one the user collapsed, so the matching rows can be
    // seen.
    if (any)
        set_expanded(true);
    // setVisible runs only when visibility has to change (hidden with a match, or shown with
    // none), so sections already in the right state are left alone.
    if (isHidden() == any)
        setVisible(any);
    return any;
}

QList<NodeItem*> CategorySection::get_visible_node_items() const {
    // Rows of a hidden section or of a collapsed row list count as not visible, whatever the
    // search shows.
    if (isHidden() || nodes_container->isHidden())
        return {};
    return nodes_container->shown_items();
}

void CategorySection::set_expanded(bool expanded) {
    header->set_expanded(expanded);
    nodes_container->setVisible(expanded);
}

void CategorySection::_on_header_clicked() {
    // The header has already flipped `expanded` before emitting clicked, so this copies its new
    // state onto the rows.
    nodes_container->setVisible(header->expanded);
}

} // namespace orvane
