#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

// Colours Python source: keywords, built-in constants, decorators, numbers, strings (single,
// double and triple quoted, also across lines) and comments.
namespace orvane {

class PythonHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Kind { Keyword, Constant, Decorator, Number, String, Comment };

    explicit PythonHighlighter(QTextDocument* document);

    QTextCharFormat format_of(Kind kind) const { return _formats.value(int(kind)); }

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule {
        QRegularExpression pattern;
        Kind kind;
    };
    QVector<Rule> _rules;
    QHash<int, QTextCharFormat> _formats;
};

} // namespace orvane
