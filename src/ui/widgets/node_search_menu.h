#pragma once

#include "core/nodes/node_library.h"

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QString>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The pop-up that picks a node to create on the canvas: a search field over the catalogue's
// categories. Typing filters the names (pinyin-aware), the arrow keys move a highlight through
// the shown names, and Return, Enter or a click announces one name once and closes the pop-up.
// It copies the names when loaded, so the catalogue may change while it is open, and it
// deletes itself when closed.
namespace orvane {

class CategorySection;
class NodeItem;

class NodeSearchMenu : public QFrame {
    Q_OBJECT
public:
    explicit NodeSearchMenu(QWidget* parent = nullptr);

    void load_categories(const OrderedMap<CategoryNodes>& categories);
    // Opens with the top-left corner at `global_position`; the search field takes the keyboard
    // a moment later, once the window is active.
    void show_at(const QPoint& global_position);
    // The first shown name that matches the search; empty when there is none.
    QString get_first_visible_node() const;
    // The shown names in keyboard order (sections by name, rows in display order).
    QList<NodeItem*> visible_node_items() const;
    int keyboard_selected_index() const { return _keyboard_selected_idx; }

    QMap<QString, CategorySection*> category_sections;
    QLineEdit* search_edit = nullptr;
    QScrollArea* scroll_area = nullptr;
    QWidget* content_widget = nullptr;
    QVBoxLayout* content_layout = nullptr;

Q_SIGNALS:
    void node_selected(const QString& node_name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Handles the pop-up's own keys; false for keys that belong to the search field.
    bool _handle_key(int key);
    void _on_search_changed(const QString& text);
    void _on_node_selected(const QString& node_name);
    void _move_keyboard_selection(int index);
    void _scroll_into_view(const NodeItem* item);
    void _clear_keyboard_selection();
    void _pick_highlighted_or_first();

    // The sections in code-point order of their names.
    std::vector<QPointer<CategorySection>> _ordered_sections;
    int _keyboard_selected_idx = -1;
    // Cleared before the sections that own it are taken down.
    NodeItem* _highlighted_item = nullptr;
    // Set once a name is announced or the pop-up closes: nothing is announced after that.
    bool _finished = false;
};

} // namespace orvane
