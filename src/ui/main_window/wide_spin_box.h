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

} // namespace orvane
