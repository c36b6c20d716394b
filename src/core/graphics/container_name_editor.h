#pragma once

#include <QGraphicsTextItem>
#include <functional>

// The editable name in the header of a loop or multithread container: a child text item that
// is always editable and hands every change of its text, with surrounding blanks removed, to
// its container at once and once more when it loses focus.
//
// Laying out text costs more than linear time in its length, so a name longer than
// MAX_SHOWN_NAME_LENGTH is shown cut short with an ellipsis; the container keeps the whole name
// (and saves it) until the user actually edits the shortened text.
namespace orvane {

class ContainerNameEditor : public QGraphicsTextItem {
    Q_OBJECT
public:
    using NameChanged = std::function<void(const QString&)>;
    static constexpr qsizetype MAX_SHOWN_NAME_LENGTH = 200;

    // The text shown for a name: the name itself, or its start and "…" when it is too long.
    static QString shown_text(const QString& name);

    ContainerNameEditor(const QString& text, QGraphicsItem* parent, NameChanged on_change);

    // Puts a name into the editor without reporting it back to the container.
    void set_name_text(const QString& name);
    // Centres the editor in a header of the given width: min(width - 40, max_width) wide,
    // 4 down from the top.
    void lay_out(qreal header_width, qreal max_width);
    // Focuses the editor and selects its whole text.
    void start_editing();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _report();

    NameChanged _on_change;
    bool _setting_text = false;
    // The shortened text on show while the name is too long to show whole; null otherwise.
    QString _shortened;
};

} // namespace orvane
