/*
 * Runs the editable name in a container's header. The constructor sets the font, the centring and
 * always-on editing, then shows the name through set_name_text. Every document change that
 * set_name_text did not cause, and every loss of focus, goes through _report. _report drops
 * reports while the text still equals the shortened form; otherwise it hands the trimmed text to
 * the callback.
 */
#include "core/graphics/container_name_editor.h"

#include "core/graphics/canvas_fonts.h"

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

namespace orvane {

ContainerNameEditor::ContainerNameEditor(const QString& text, QGraphicsItem* parent,
                                         NameChanged on_change)
    : QGraphicsTextItem(parent), _on_change(std::move(on_change)) {
    setFont(container_name_font());
    setFlag(QGraphicsItem::ItemIsSelectable, false);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    document()->setDocumentMargin(2);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    document()->setDefaultTextOption(option);
    set_name_text(text);
    // _setting_text stops text put in by set_name_text from being echoed back to the container.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!_setting_text)
            _report();
    });
}

QString ContainerNameEditor::shown_text(const QString& name) {
    if (name.size() <= MAX_SHOWN_NAME_LENGTH)
        return name;
    // Example: a 300-character name keeps its first 199 characters plus the ellipsis, 200 in all.
    // If index 198 is a high surrogate, the cut moves to 198 so that no lone half of a pair is
    // kept.
    qsizetype cut = MAX_SHOWN_NAME_LENGTH - 1;
    if (name.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return name.left(cut) + QChar(0x2026);
}

void ContainerNameEditor::set_name_text(const QString& name) {
    const QString text = shown_text(name);
    // A null _shortened marks a name that is shown whole.
    _shortened = text.size() == name.size() ? QString() : text;
    _setting_text = true;
    setPlainText(text);
    _setting_text = false;
}

void ContainerNameEditor::lay_out(qreal header_width, qreal max_width) {
    // Example: a 300-wide header with a max of 180 gives a width of min(260, 180) = 180, placed at
    // x (300 - 180) / 2 = 60.
    const qreal width = std::min(header_width - 40, max_width);
    setTextWidth(width);
    setPos((header_width - width) / 2, 4);
}

void ContainerNameEditor::start_editing() {
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setFocus(Qt::MouseFocusReason);
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
}

void ContainerNameEditor::focusOutEvent(QFocusEvent* event) {
    QGraphicsTextItem::focusOutEvent(event);
    // Losing focus reports once more. The container's callback ignores a name that has not
    // changed.
    _report();
}

void ContainerNameEditor::_report() {
    const QString text = toPlainText();
    // The shortened text stands for the whole name until it is edited.
    if (!_shortened.isNull()) {
        if (text == _shortened)
            return;
        // After the first real edit, reports flow as usual, and the edited text becomes the new
        // name.
        _shortened = QString();
    }
    if (_on_change)
        _on_change(text.trimmed());
}

} // namespace orvane
