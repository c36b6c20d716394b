#pragma once

#include <QAbstractSpinBox>

// A spin box for 64-bit integers. The loop range settings are 64-bit, and a setting read from a
// graph file must be shown as it is stored, which QSpinBox (int only) cannot do. Typing reports
// every acceptable value at once, as QSpinBox does with keyboard tracking.
namespace orvane {

class WideSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit WideSpinBox(QWidget* parent = nullptr);

    qint64 value() const { return _value; }
    // Clamped into the range; emits valueChanged when the value changes.
    void setValue(qint64 value);
    qint64 minimum() const { return _minimum; }
    qint64 maximum() const { return _maximum; }
    void setRange(qint64 minimum, qint64 maximum);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

Q_SIGNALS:
    void valueChanged(qint64 value);

protected:
    StepEnabled stepEnabled() const override;

private:
    void _on_text_edited(const QString& text);
    void _show_value();

    qint64 _value = 0;
    qint64 _minimum = 0;
    qint64 _maximum = 99;
};

// A spin box for integers of any size, as Python has them: the value is its decimal text, so a
// number such as 2**100 typed or stored is kept digit for digit. Only an optional sign and
// digits can be typed; the arrows step by one at any size.
class IntegerSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit IntegerSpinBox(QWidget* parent = nullptr);

    // The value as decimal text without leading zeros or a plus sign ("-12", "0").
    QString decimal() const { return _decimal; }
    // Takes an integer's decimal text (a sign and digits); anything else is ignored. Emits
    // decimalChanged when the value changes.
    void setDecimal(const QString& decimal);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

Q_SIGNALS:
    void decimalChanged(const QString& decimal);

protected:
    StepEnabled stepEnabled() const override;

private:
    void _on_text_edited(const QString& text);
    void _show_value();

    QString _decimal = QStringLiteral("0");
};

// The decimal text of an integer written as an optional sign and ASCII digits, normalised
// ("+007" gives "7", "-0" gives "0"); empty for any other text.
QString normalised_integer(const QString& text);

// The sum of an integer's decimal text and a small step, exactly.
QString add_to_integer(const QString& decimal, int step);

} // namespace orvane
