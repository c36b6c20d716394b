/*
 * Shows Python source in a monospace, non-wrapping editor with a column of line numbers on its
 * left. The constructor hooks a syntax highlighter to the document and creates the gutter as a
 * child widget. The gutter does no work of its own: it takes its width from the editor and passes
 * its painting back to it. The editor keeps room for the gutter through the viewport's left
 * margin, which is recomputed when the block count changes. The gutter is scrolled or repainted on
 * each updateRequest and placed again on each resize.
 */
#include "ui/widgets/code_editor.h"

#include "ui/widgets/python_highlighter.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

namespace orvane {

namespace {

class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(CodeEditor* editor) : QWidget(editor), _editor(editor) {}
    // The height is ignored because resizeEvent sets the gutter's geometry; only the width counts.
    QSize sizeHint() const override { return QSize(_editor->line_number_area_width(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { _editor->paint_line_numbers(event); }

private:
    CodeEditor* _editor;
};

} // namespace

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Consolas"), font.family()});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // A tab character is drawn as wide as TAB_WIDTH spaces, so it lines up with the spaces that
    // Tab inserts.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * TAB_WIDTH);
    _highlighter = new PythonHighlighter(document());
    _line_number_area = new LineNumberArea(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::_update_margin);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::_update_line_number_area);
    // Sets the margin once up front, because blockCountChanged fires only when the count changes.
    _update_margin();
}

// The width fits the digits of the highest line number, with room for at least two. For 120
// blocks, n goes 120, 12, 1, so digits is 3 and the width is 8 plus three widths of '9'.
int CodeEditor::line_number_area_width() const {
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(2, digits);
}

void CodeEditor::_update_margin() {
    setViewportMargins(line_number_area_width(), 0, 0, 0);
}

void CodeEditor::_update_line_number_area(const QRect& rect, int dy) {
    // A non-zero dy means the text scrolled, so the numbers move by the same pixels; otherwise
    // only the changed strip is repainted.
    if (dy != 0)
        _line_number_area->scroll(0, dy);
    else
        _line_number_area->update(0, rect.y(), _line_number_area->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        _update_margin();
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Uses contentsRect, not the viewport, so the gutter sits in the margin to the viewport's
    // left.
    const QRect area = contentsRect();
    _line_number_area->setGeometry(
        QRect(area.left(), area.top(), line_number_area_width(), area.height()));
}

void CodeEditor::paint_line_numbers(QPaintEvent* event) {
    QPainter painter(_line_number_area);
    painter.fillRect(event->rect(), QColor(0x31, 0x33, 0x35));
    painter.setPen(QColor(0x60, 0x63, 0x66));
    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; adding contentOffset moves it into the
    // viewport's, which the gutter shares.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int width = _line_number_area->width() - 4;
    while (block.isValid() && top <= event->rect().bottom()) {
        // Blocks that are not visible get no number, and blocks outside the exposed strip are
        // skipped.
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, width, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    // Python code indents with spaces; a tab character would mix with pasted code.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        insertPlainText(QString(TAB_WIDTH, QLatin1Char(' ')));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace orvane
