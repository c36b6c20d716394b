#include "ui/main_window/wide_spin_box.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>

namespace orvane {

WideSpinBox::WideSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    connect(lineEdit(), &QLineEdit::textEdited, this, &WideSpinBox::_on_text_edited);
    // Text that never became a value is replaced by the value when editing ends.
    connect(this, &QAbstractSpinBox::editingFinished, this, &WideSpinBox::_show_value);
    _show_value();
}

void WideSpinBox::setValue(qint64 value) {
    value = std::clamp(value, _minimum, _maximum);
    const bool changed = value != _value;
    _value = value;
    _show_value();
    if (changed)
        Q_EMIT valueChanged(_value);
}

void WideSpinBox::setRange(qint64 minimum, qint64 maximum) {
    _minimum = minimum;
    _maximum = std::max(minimum, maximum);
    setValue(_value);
}

void WideSpinBox::stepBy(int steps) {
    // Saturates instead of overflowing at either end of the 64-bit range.
    qint64 target = 0;
    if (__builtin_add_overflow(_value, qint64(steps), &target))
        target =
            steps > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    setValue(target);
    selectAll();
}

QValidator::State WideSpinBox::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("+") ||
        (text == QLatin1String("-") && _minimum < 0))
        return QValidator::Intermediate;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return QValidator::Invalid;
    if (value >= _minimum && value <= _maximum)
        return QValidator::Acceptable;
    // More digits move a number away from zero: it may still reach the range, or never will.
    const bool may_reach = value >= 0 ? value < _minimum : value > _maximum;
    return may_reach ? QValidator::Intermediate : QValidator::Invalid;
}

void WideSpinBox::fixup(QString& input) const {
    input = QString::number(_value);
}

QAbstractSpinBox::StepEnabled WideSpinBox::stepEnabled() const {
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (_value < _maximum)
        enabled |= StepUpEnabled;
    if (_value > _minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

void WideSpinBox::_on_text_edited(const QString& text) {
    QString input = text;
    int pos = 0;
    if (validate(input, pos) != QValidator::Acceptable)
        return;
    const qint64 value = input.trimmed().toLongLong();
    if (value == _value)
        return;
    _value = value;
    Q_EMIT valueChanged(_value);
}

void WideSpinBox::_show_value() {
    const QString text = QString::number(_value);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

} // namespace orvane
