#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

// The node rows of one category in the node search pop-up. One widget draws all rows of a
// category: a catalogue of thousands of names is filtered on every keystroke, and showing or
// hiding one widget per name costs more than a frame.
namespace orvane {

class NodeRowList;

// One pickable node name: whether the current search shows it, and whether it carries the
// keyboard highlight. Its row list draws it.
class NodeItem {
public:
    NodeItem(const QString& name, NodeRowList* rows) : node_name(name), _rows(rows) {}
    NodeItem(const NodeItem&) = delete;
    NodeItem& operator=(const NodeItem&) = delete;

    void set_keyboard_selected(bool selected);
    bool keyboard_selected() const { return _keyboard_selected; }
    // Shown by the current search (its section may still be collapsed or hidden).
    bool is_shown() const { return _shown_row >= 0; }
    NodeRowList* rows() const { return _rows; }
    // Where the row is drawn, in its row list's coordinates; empty when it is not shown.
    QRect rect() const;

    const QString node_name;

private:
    friend class NodeRowList;
    NodeRowList* _rows;
    bool _keyboard_selected = false;
    int _shown_row = -1;
};

// The column of a category's node rows: 28 pixels each, 1 apart, 2 above the first and 4 below
// the last. A click on a row announces its name; the mouse entering a row announces that too.
class NodeRowList : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 28;
    static constexpr int ROW_SPACING = 1;
    static constexpr int TOP_MARGIN = 2;
    static constexpr int BOTTOM_MARGIN = 4;

    // `node_names` in display order.
    NodeRowList(const QStringList& node_names, QWidget* parent = nullptr);
    ~NodeRowList() override;

    const QList<NodeItem*>& items() const { return _items; }
    // Shows the rows whose flag is set (one flag per item).
    void set_shown_rows(const std::vector<bool>& shown);
    QList<NodeItem*> shown_items() const;
    // The row under `position`, or null.
    NodeItem* item_at(const QPoint& position) const;
    // The row with the mouse's hover colour, or null.
    NodeItem* hovered_item() const;
    QRect row_rect(int shown_row) const;
    // Marks the row under the mouse pointer after the list moved under a resting pointer; a
    // pointer that did not move announces no entering.
    void refresh_hover();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void clicked(const QString& node_name);
    void entered();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class NodeItem;
    int _shown_row_at(int y) const;
    NodeItem* _item_in_row(int shown_row) const { return _items.at(_shown[size_t(shown_row)]); }
    void _set_hover_row(int shown_row, bool announce = true);

    // Owned; in display order.
    QList<NodeItem*> _items;
    // Indices into the items of the shown rows, top to bottom.
    std::vector<int> _shown;
    int _hover_row = -1;
    QColor _text_color;
    QColor _hover_bg;
    QColor _keyboard_bg;
};

} // namespace orvane
