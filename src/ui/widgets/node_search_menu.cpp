/*
 * Runs a pop-up that holds a search field above a scrolling list with one CategorySection per
 * non-empty category, placed in code-point order of the names. Key presses in the field pass
 * through eventFilter to _handle_key, so Escape, Return and the arrows act on the pop-up while the
 * field keeps focus. Every text change filters each section and highlights the first shown row.
 * The keyboard highlight is an index into visible_node_items plus a pointer to its row, and both
 * are reset whenever the sections are rebuilt or the mouse enters a row list. A click or Return
 * ends in _on_node_selected, which emits node_selected at most once and closes the pop-up, and the
 * pop-up then deletes itself.
 */
#include "ui/widgets/node_search_menu.h"

#include "ui/widgets/node_search_sections.h"
#include "utils/pinyin.h"
#include "utils/theme_manager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Space kept above or below a highlighted row scrolled into view.
constexpr int ROW_SCROLL_MARGIN = 10;

} // namespace

// The Qt::Popup flag makes a top-level pop-up window, which Qt closes when the user clicks outside
// it.
NodeSearchMenu::NodeSearchMenu(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("node_search_menu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFixedWidth(260);

    ThemeManager& theme = theme_manager();
    setStyleSheet(QStringLiteral("#node_search_menu { background: %1; border: 1px solid %2; "
                                 "border-radius: 6px; }")
                      .arg(theme.get_color(QStringLiteral("menu_bg")),
                           theme.get_color(QStringLiteral("border"))));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    search_edit = new QLineEdit(this);
    search_edit->setPlaceholderText(QStringLiteral("搜索节点..."));
    search_edit->setFixedHeight(32);
    search_edit->setAttribute(Qt::WA_InputMethodEnabled);
    search_edit->setFocusPolicy(Qt::StrongFocus);
    search_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                       "padding: 4px 8px; border-radius: 4px; font-size: 13px; }"
                       "QLineEdit:focus { border: 1px solid %4; }")
            .arg(theme.get_color(QStringLiteral("input_bg")),
                 theme.get_color(QStringLiteral("input_text")),
                 theme.get_color(QStringLiteral("border")),
                 theme.get_color(QStringLiteral("primary"))));
    // Lets _handle_key see the field's key presses before the field does; keys it declines still
    // reach the field.
    search_edit->installEventFilter(this);
    connect(search_edit, &QLineEdit::textChanged, this, &NodeSearchMenu::_on_search_changed);
    layout->addWidget(search_edit);
    // The pop-up hands the keyboard to the field as soon as it opens.
    setFocusProxy(search_edit);
    search_edit->setFocus();

    scroll_area = new QScrollArea(this);
    scroll_area->setWidgetResizable(true);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_area->setFrameShape(QFrame::NoFrame);
    // A click on a header or between rows leaves the keyboard with the search field.
    scroll_area->setFocusPolicy(Qt::NoFocus);
    scroll_area->setMaximumHeight(400);
    scroll_area->setMinimumWidth(220);
    // A window style sheet may paint every widget; the list shows the pop-up's own background.
    scroll_area->setStyleSheet(QStringLiteral(
        "QScrollArea, #node_search_content, #node_search_content QWidget { background: "
        "transparent; }"));
    scroll_area->viewport()->setAutoFillBackground(false);

    // Has no parent here; setWidget hands it to the scroll area, which then owns it.
    content_widget = new QWidget();
    content_widget->setObjectName(QStringLiteral("node_search_content"));
    content_layout = new QVBoxLayout(content_widget);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(4);
    // The trailing stretch keeps the sections packed at the top, and each section is inserted
    // before it at count() - 1.
    content_layout->addStretch();
    scroll_area->setWidget(content_widget);
    // Scrolling moves rows under a still pointer with no mouse-move event, so each row list works
    // out its hover row again from the cursor.
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        for (const QPointer<CategorySection>& section : _ordered_sections)
            if (section)
                section->nodes_container->refresh_hover();
    });
    layout->addWidget(scroll_area);
}

void NodeSearchMenu::load_categories(const OrderedMap<CategoryNodes>& categories) {
    // Done first because the highlighted row belongs to a section that is about to be removed.
    _clear_keyboard_selection();
    // Later, not now: this may run from inside a section's own signal.
    for (const QPointer<CategorySection>& section : _ordered_sections) {
        if (!section)
            continue;
        // Hiding and taking the section out of the layout makes it vanish now, although deletion
        // waits.
        section->hide();
        content_layout->removeWidget(section);
        section->deleteLater();
    }
    _ordered_sections.clear();
    category_sections.clear();

    QStringList names = categories.keys();
    // Sorting here keeps the section order, and so the keyboard order, independent of the map's
    // order.
    std::sort(names.begin(), names.end(), code_point_less);
    for (const QString& name : std::as_const(names)) {
        const CategoryNodes* nodes = categories.find(name);
        // Skips missing or empty categories, so no header is shown without rows.
        if (!nodes || nodes->isEmpty())
            continue;
        auto* section = new CategorySection(name, nodes->keys(), content_widget);
        connect(section, &CategorySection::node_selected, this, &NodeSearchMenu::_on_node_selected);
        // When the mouse enters a row list the keyboard highlight is dropped, so only one row is
        // highlighted at a time.
        connect(section->nodes_container, &NodeRowList::entered, this,
                &NodeSearchMenu::_clear_keyboard_selection);
        section->set_expanded(true);
        content_layout->insertWidget(content_layout->count() - 1, section);
        category_sections.insert(name, section);
        _ordered_sections.emplace_back(section);
    }
}

void NodeSearchMenu::show_at(const QPoint& global_position) {
    move(global_position);
    show();
    raise();
    activateWindow();
    // Focus is set again after a short delay, once the window is active; the field as context
    // object means the call is dropped if the field is deleted first.
    QTimer::singleShot(10, search_edit, [edit = search_edit] { edit->setFocus(); });
}

QList<NodeItem*> NodeSearchMenu::visible_node_items() const {
    QList<NodeItem*> items;
    for (const QPointer<CategorySection>& section : _ordered_sections)
        if (section)
            items += section->get_visible_node_items();
    return items;
}

QString NodeSearchMenu::get_first_visible_node() const {
    const QString search = search_edit->text();
    // Text made only of spaces counts as no search, and then the first shown row is returned
    // whatever its name.
    const bool searching = !search.trimmed().isEmpty();
    for (const NodeItem* item : visible_node_items())
        if (!searching || match_node(search, item->node_name).matched)
            return item->node_name;
    return QString();
}

bool NodeSearchMenu::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the search field are taken; returning true keeps them from reaching the
    // field.
    if (watched == search_edit && event->type() == QEvent::KeyPress &&
        _handle_key(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QFrame::eventFilter(watched, event);
}

void NodeSearchMenu::keyPressEvent(QKeyEvent* event) {
    if (_handle_key(event->key()))
        event->accept();
    else
        QFrame::keyPressEvent(event);
}

void NodeSearchMenu::closeEvent(QCloseEvent* event) {
    // Marks the pop-up finished, so closing by Escape or by a click outside announces nothing
    // later.
    _finished = true;
    QFrame::closeEvent(event);
}

bool NodeSearchMenu::_handle_key(int key) {
    switch (key) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _pick_highlighted_or_first();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // The highlight wraps at both ends. With 5 rows and nothing highlighted (-1), Down gives 0
        // and Up gives -2, which wraps to 4; Down from 4 gives 5, which wraps to 0.
        const qsizetype count = visible_node_items().size();
        if (count == 0)
            return true;
        int index = _keyboard_selected_idx + (key == Qt::Key_Down ? 1 : -1);
        if (index >= count)
            index = 0;
        else if (index < 0)
            index = int(count - 1);
        _move_keyboard_selection(index);
        return true;
    }
    default:
        return false;
    }
}

void NodeSearchMenu::_pick_highlighted_or_first() {
    const QList<NodeItem*> items = visible_node_items();
    // The highlighted row wins; without one the first matching row is used, and with neither
    // nothing happens and the pop-up stays open.
    if (_keyboard_selected_idx >= 0 && _keyboard_selected_idx < items.size()) {
        _on_node_selected(items.at(_keyboard_selected_idx)->node_name);
        return;
    }
    const QString first = get_first_visible_node();
    if (!first.isEmpty())
        _on_node_selected(first);
}

void NodeSearchMenu::_on_search_changed(const QString& text) {
    for (const QPointer<CategorySection>& section : _ordered_sections)
        if (section)
            section->filter_nodes(text);
    // Clearing first sets the index to -1, so moving to 0 never hits the early return and always
    // scrolls the first row into view.
    _clear_keyboard_selection();
    _move_keyboard_selection(0);
}

void NodeSearchMenu::_on_node_selected(const QString& node_name) {
    // Blocks a second announcement, such as a click and a Return in the same moment.
    if (_finished)
        return;
    _finished = true;
    // A receiver may delete the pop-up at once.
    QPointer<NodeSearchMenu> self(this);
    Q_EMIT node_selected(node_name);
    // The guard keeps close() from running on a pop-up that a receiver has already deleted.
    if (self)
        close();
}

void NodeSearchMenu::_move_keyboard_selection(int index) {
    const QList<NodeItem*> items = visible_node_items();
    if (items.isEmpty()) {
        _clear_keyboard_selection();
        return;
    }
    // Brings the index into range, so 7 with 3 rows shown becomes 2.
    index = std::clamp(index, 0, int(items.size() - 1));
    NodeItem* item = items.at(index);
    // The item is compared as well because filtering can put a different row at the same index.
    if (index == _keyboard_selected_idx && item == _highlighted_item)
        return;
    if (_highlighted_item)
        _highlighted_item->set_keyboard_selected(false);
    item->set_keyboard_selected(true);
    _highlighted_item = item;
    _keyboard_selected_idx = index;
    _scroll_into_view(item);
}

void NodeSearchMenu::_scroll_into_view(const NodeItem* item) {
    // Rows just shown or hidden have their places, and the list its scroll range, only after
    // the pending layouts run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QEvent layout_request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_area, &layout_request);

    const QRect row = item->rect();
    // Moves the row's rectangle from its row list's coordinates into those of the content widget.
    const QRect wanted(item->rows()->mapTo(content_widget, row.topLeft()), row.size());
    // The visible window in content coordinates; the content widget sits at minus the scroll
    // offset.
    const QRect shown(-content_widget->pos(), scroll_area->viewport()->size());
    if (shown.contains(wanted))
        return;
    QScrollBar* bar = scroll_area->verticalScrollBar();
    // Scrolls with 10 pixels to spare: a row taller than the view is centred, a row below is lined
    // up with the bottom and a row above with the top. A row at y 320 of height 24 in a 300-pixel
    // view at 0 gives 310 to 353, so the bar goes to 353 - 300 + 1 = 54.
    const QRect with_margin = wanted.adjusted(0, -ROW_SCROLL_MARGIN, 0, ROW_SCROLL_MARGIN);
    if (with_margin.height() > shown.height())
        bar->setValue(with_margin.center().y() - shown.height() / 2);
    else if (with_margin.bottom() > shown.bottom())
        bar->setValue(with_margin.bottom() - shown.height() + 1);
    else if (with_margin.top() < shown.top())
        bar->setValue(with_margin.top());
}

void NodeSearchMenu::_clear_keyboard_selection() {
    if (_highlighted_item)
        _highlighted_item->set_keyboard_selected(false);
    _highlighted_item = nullptr;
    _keyboard_selected_idx = -1;
}

} // namespace orvane
