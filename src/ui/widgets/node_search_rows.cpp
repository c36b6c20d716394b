/*
 * Paints a list of node names as rows of equal height inside one widget, with no child widget per
 * row. Each name has a NodeItem holding its name, its keyboard flag and its shown row, which is -1
 * while hidden. The _shown vector maps each shown row to an item index, and set_shown_rows keeps
 * it matched to every item's _shown_row. Row r starts at TOP_MARGIN + r * ROW_PITCH, and hit
 * testing reverses that. Mouse moves, leaving and refresh_hover set the hovered row, and a left
 * click on a row emits clicked with its name.
 */
#include "ui/widgets/node_search_rows.h"

#include "utils/theme_manager.h"

#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace orvane {

namespace {

constexpr int TEXT_LEFT_MARGIN = 24;
constexpr int TEXT_RIGHT_MARGIN = 12;
constexpr int ROW_PITCH = NodeRowList::ROW_HEIGHT + NodeRowList::ROW_SPACING;

} // namespace

void NodeItem::set_keyboard_selected(bool selected) {
    if (_keyboard_selected == selected)
        return;
    // A hidden item keeps the flag but repaints nothing; it shows the flag once it is shown again.
    _keyboard_selected = selected;
    if (is_shown())
        _rows->update(rect());
}

QRect NodeItem::rect() const {
    return is_shown() ? _rows->row_rect(_shown_row) : QRect();
}

// The colours are read from the theme once, when the list is built.
NodeRowList::NodeRowList(const QStringList& node_names, QWidget* parent)
    : QWidget(parent), _text_color(theme_manager().get_qcolor("text_primary")),
      _hover_bg(theme_manager().get_qcolor("hover_bg")),
      _keyboard_bg(theme_manager().get_qcolor("primary")) {
    setObjectName(QStringLiteral("node_rows"));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont name_font = font();
    name_font.setPixelSize(12);
    setFont(name_font);

    _items.reserve(node_names.size());
    _shown.reserve(size_t(node_names.size()));
    for (const QString& name : node_names) {
        // At first every name is shown in the given order, so item i sits in row i.
        auto* item = new NodeItem(name, this);
        item->_shown_row = int(_shown.size());
        _shown.push_back(int(_items.size()));
        _items.append(item);
    }
}

NodeRowList::~NodeRowList() {
    // The list owns its items and deletes them with itself.
    qDeleteAll(_items);
}

// Item i is shown when shown[i] is true, and items past the vector's end count as hidden. With 4
// items and {true, false, true} the rows are [0, 2]: item 0 takes row 0, item 2 takes row 1, and
// items 1 and 3 get -1.
void NodeRowList::set_shown_rows(const std::vector<bool>& shown) {
    std::vector<int> rows;
    rows.reserve(size_t(_items.size()));
    for (qsizetype i = 0; i < _items.size(); ++i)
        if (size_t(i) < shown.size() && shown[size_t(i)])
            rows.push_back(int(i));
    if (rows == _shown)
        return;
    for (NodeItem* item : std::as_const(_items))
        item->_shown_row = -1;
    for (size_t row = 0; row < rows.size(); ++row)
        _items.at(rows[row])->_shown_row = int(row);
    _shown = std::move(rows);
    // The mouse has not moved onto whatever row now lies under it.
    _hover_row = -1;
    // The height hint depends on the number of shown rows, so the layout must ask again.
    updateGeometry();
    update();
}

QList<NodeItem*> NodeRowList::shown_items() const {
    QList<NodeItem*> shown;
    shown.reserve(qsizetype(_shown.size()));
    for (int index : _shown)
        shown.append(_items.at(index));
    return shown;
}

NodeItem* NodeRowList::item_at(const QPoint& position) const {
    if (position.x() < 0 || position.x() >= width())
        return nullptr;
    const int row = _shown_row_at(position.y());
    return row < 0 ? nullptr : _item_in_row(row);
}

NodeItem* NodeRowList::hovered_item() const {
    return _hover_row < 0 ? nullptr : _item_in_row(_hover_row);
}

QRect NodeRowList::row_rect(int shown_row) const {
    return QRect(0, TOP_MARGIN + shown_row * ROW_PITCH, width(), ROW_HEIGHT);
}

QSize NodeRowList::sizeHint() const {
    const int rows = int(_shown.size());
    // For n rows there are n row heights and n - 1 gaps; the width hint only covers the margins.
    const int height =
        TOP_MARGIN + BOTTOM_MARGIN + (rows > 0 ? rows * ROW_HEIGHT + (rows - 1) * ROW_SPACING : 0);
    return QSize(TEXT_LEFT_MARGIN + TEXT_RIGHT_MARGIN, height);
}

int NodeRowList::_shown_row_at(int y) const {
    const int offset = y - TOP_MARGIN;
    if (offset < 0)
        return -1;
    const int row = offset / ROW_PITCH;
    // A y inside the spacing between two rows, where offset % ROW_PITCH is at least ROW_HEIGHT,
    // belongs to no row.
    if (row >= int(_shown.size()) || offset % ROW_PITCH >= ROW_HEIGHT)
        return -1;
    return row;
}

bool NodeRowList::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // A name cut short in its row is shown whole in a tool tip.
    auto* help = static_cast<QHelpEvent*>(event);
    const NodeItem* item = item_at(help->pos());
    const int room = width() - TEXT_LEFT_MARGIN - TEXT_RIGHT_MARGIN;
    if (item && fontMetrics().horizontalAdvance(item->node_name) > room)
        QToolTip::showText(help->globalPos(), item->node_name, this, item->rect());
    else
        QToolTip::hideText();
    // The tool-tip event is taken in both cases, so the default tool tip never shows.
    return true;
}

void NodeRowList::paintEvent(QPaintEvent* event) {
    if (_shown.empty())
        return;
    const QRect exposed = event->rect();
    // Only the rows meeting the exposed rectangle are painted; the first is held at 0 and the last
    // at the final shown row.
    const int first = std::max(0, (exposed.top() - TOP_MARGIN) / ROW_PITCH);
    const int last = std::min(int(_shown.size()) - 1, (exposed.bottom() - TOP_MARGIN) / ROW_PITCH);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    for (int row = first; row <= last; ++row) {
        const NodeItem& item = *_item_in_row(row);
        const QRect rect = row_rect(row);
        // The keyboard highlight takes the colour when a row is both highlighted and hovered.
        if (item.keyboard_selected() || row == _hover_row) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(item.keyboard_selected() ? _keyboard_bg : _hover_bg);
            painter.drawRoundedRect(QRectF(rect), 3, 3);
        }
        const QRect text_rect = rect.adjusted(TEXT_LEFT_MARGIN, 0, -TEXT_RIGHT_MARGIN, 0);
        painter.setPen(_text_color);
        painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(item.node_name, Qt::ElideRight, text_rect.width()));
    }
}

void NodeRowList::mousePressEvent(QMouseEvent* event) {
    // Presses other than left ones, or presses in a gap or margin, go to the base class.
    const NodeItem* item =
        event->button() == Qt::LeftButton ? item_at(event->position().toPoint()) : nullptr;
    if (!item) {
        QWidget::mousePressEvent(event);
        return;
    }
    Q_EMIT clicked(item->node_name);
}

void NodeRowList::mouseMoveEvent(QMouseEvent* event) {
    _set_hover_row(_shown_row_at(event->position().toPoint().y()));
    QWidget::mouseMoveEvent(event);
}

void NodeRowList::leaveEvent(QEvent* event) {
    _set_hover_row(-1);
    QWidget::leaveEvent(event);
}

void NodeRowList::refresh_hover() {
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    // The part of the list that the scroll area shows; rows scrolled out of it are not under
    // the pointer whatever their place.
    const bool inside = isVisible() && visibleRegion().contains(pointer);
    // Passing false keeps entered from firing, because the pointer did not move and the keyboard
    // highlight should stay.
    _set_hover_row(inside ? _shown_row_at(pointer.y()) : -1, false);
}

void NodeRowList::_set_hover_row(int shown_row, bool announce) {
    if (shown_row == _hover_row)
        return;
    // Only the old and new rows are repainted, and entered fires only when the mouse moves onto a
    // row, not off one.
    if (_hover_row >= 0)
        update(row_rect(_hover_row));
    _hover_row = shown_row;
    if (_hover_row < 0)
        return;
    update(row_rect(_hover_row));
    if (announce)
        Q_EMIT entered();
}

} // namespace orvane
