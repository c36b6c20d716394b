#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

// The pieces of the node search pop-up's list: a category's collapsible section, its header row
// and one row per node name. Colours are the theme's at construction time.
namespace orvane {

// Whether `a` comes before `b` in Unicode code-point order (QString's own order compares UTF-16
// units, which puts characters beyond U+FFFF before U+E000 to U+FFFF).
bool code_point_less(const QString& a, const QString& b);

// The clickable title row of a category: an arrow showing whether it is expanded, and its name.
class CategoryHeader : public QFrame {
    Q_OBJECT
public:
    explicit CategoryHeader(const QString& category_name, QWidget* parent = nullptr);

    void toggle();
    void set_expanded(bool expanded);

    QString category_name;
    bool expanded = true;
    QLabel* arrow_label = nullptr;
    QLabel* name_label = nullptr;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _update_arrow();
};

// One pickable node name; it can carry the keyboard highlight. The row paints its name itself:
// a search over thousands of rows shows and hides one widget per row, not three.
class NodeItem : public QFrame {
    Q_OBJECT
public:
    explicit NodeItem(const QString& node_name, QWidget* parent = nullptr);

    void set_keyboard_selected(bool selected);
    bool keyboard_selected() const { return _keyboard_selected; }
    QSize sizeHint() const override;

    QString node_name;

Q_SIGNALS:
    void clicked(const QString& node_name);
    void entered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _keyboard_selected = false;
    int _text_width = 0;
    QColor _text_color;
    QColor _hover_bg;
    QColor _keyboard_bg;
};

// A category's header above its node rows, sorted by code point; filtering hides the rows that
// do not match and the whole section when none does.
class CategorySection : public QWidget {
    Q_OBJECT
public:
    CategorySection(const QString& category_name, const QStringList& node_names,
                    QWidget* parent = nullptr);

    // Shows the matching rows (every row for a blank search); whether any row is shown.
    bool filter_nodes(const QString& search);
    // filter_nodes in two steps, so that a caller can prepare for the change: the rows a search
    // shows, whether that changes which rows are shown, and showing them.
    std::vector<bool> rows_shown_by(const QString& search) const;
    bool changes_rows(const std::vector<bool>& rows) const;
    bool apply_filter(const QString& search, const std::vector<bool>& rows);
    QList<NodeItem*> get_visible_node_items() const;
    void set_expanded(bool expanded);
    bool is_expanded() const { return header->expanded; }

    QString category_name;
    QStringList node_names;
    QList<NodeItem*> node_items;
    CategoryHeader* header = nullptr;
    QWidget* nodes_container = nullptr;

Q_SIGNALS:
    void node_selected(const QString& node_name);

private:
    void _on_header_clicked();
};

} // namespace orvane
