#pragma once

#include "ui/widgets/node_search_rows.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

// The pieces of the node search pop-up's list: a category's collapsible section and its header
// row above the category's node rows. Colours are the theme's at construction time.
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

// A category's header above its node rows, sorted by code point; filtering hides the rows that
// do not match and the whole section when none does.
class CategorySection : public QWidget {
    Q_OBJECT
public:
    CategorySection(const QString& category_name, const QStringList& node_names,
                    QWidget* parent = nullptr);

    // Shows the matching rows (every row for a blank search); whether any row is shown.
    bool filter_nodes(const QString& search);
    QList<NodeItem*> get_visible_node_items() const;
    void set_expanded(bool expanded);
    bool is_expanded() const { return header->expanded; }

    QString category_name;
    QStringList node_names;
    QList<NodeItem*> node_items;
    CategoryHeader* header = nullptr;
    NodeRowList* nodes_container = nullptr;

Q_SIGNALS:
    void node_selected(const QString& node_name);

private:
    void _on_header_clicked();
};

} // namespace orvane
