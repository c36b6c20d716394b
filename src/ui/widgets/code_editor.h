#pragma once

#include <QPlainTextEdit>

// A plain-text editor for Python source: monospace font, syntax colouring, line numbers in a
// margin on the left, and Tab inserting four spaces instead of a tab character.
namespace orvane {

class PythonHighlighter;

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int TAB_WIDTH = 4;

    explicit CodeEditor(QWidget* parent = nullptr);

    int line_number_area_width() const;
    void paint_line_numbers(QPaintEvent* event);
    PythonHighlighter* highlighter() const { return _highlighter; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _update_margin();
    void _update_line_number_area(const QRect& rect, int dy);

    QWidget* _line_number_area = nullptr;
    PythonHighlighter* _highlighter = nullptr;
};

} // namespace orvane
