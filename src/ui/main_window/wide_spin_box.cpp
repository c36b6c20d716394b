/*
 * Two spin boxes built on QAbstractSpinBox that keep their own value instead of an int.
 * WideSpinBox holds a qint64 clamped to its range; IntegerSpinBox holds an integer of any size as
 * normalised decimal text. In both, an edit that validates as a full value updates the value at
 * once and emits the change signal. editingFinished then rewrites the field from the stored value,
 * so any leftover partial text disappears. Stepping goes through setValue or setDecimal, which
 * emit only on a real change; IntegerSpinBox steps with the string arithmetic of add_to_integer
 * and the magnitude helpers.
 */
#include "ui/main_window/wide_spin_box.h"

#include <QLineEdit>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orvane {

WideSpinBox::WideSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    connect(lineEdit(), &QLineEdit::textEdited, this, &WideSpinBox::_on_text_edited);
    // Text that never became a value is replaced by the value when editing ends.
    connect(this, &QAbstractSpinBox::editingFinished, this, &WideSpinBox::_show_value);
    _show_value();
}

void WideSpinBox::setValue(qint64 value) {
    // std::clamp needs _minimum <= _maximum, which setRange keeps.
    value = std::clamp(value, _minimum, _maximum);
    const bool changed = value != _value;
    _value = value;
    _show_value();
    if (changed)
        Q_EMIT valueChanged(_value);
}

void WideSpinBox::setRange(qint64 minimum, qint64 maximum) {
    _minimum = minimum;
    // A reversed range collapses to its minimum: setRange(5, 2) gives 5..5. The current value is
    // then clamped again and may emit valueChanged.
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
    // Selecting the new text lets the next keypress replace it.
    selectAll();
}

QValidator::State WideSpinBox::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    // An empty field or a lone sign is Intermediate, so typing can begin. A lone "-" counts only
    // when negative values are allowed.
    if (text.isEmpty() || text == QLatin1String("+") ||
        (text == QLatin1String("-") && _minimum < 0))
        return QValidator::Intermediate;
    bool ok = false;
    // toLongLong fails on any non-digit text and on numbers beyond 64 bits, and both cases are
    // rejected outright.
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
    // Text the validator would not accept is replaced by the current value.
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
    // Intermediate text leaves the value and signal untouched until it forms an in-range number.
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
    // Comparing first skips a setText when nothing changed, so the text and cursor are not reset
    // needlessly.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

namespace {

// Magnitudes are digit strings without leading zeros ("0" for zero).
int compare_magnitudes(const QString& a, const QString& b) {
    // A longer digit string is larger. At equal length, character order matches numeric order,
    // which holds only because neither string has leading zeros.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

QString strip_zeros(QString digits) {
    qsizetype start = 0;
    // At least one digit is always kept, so "000" becomes "0".
    while (start + 1 < digits.size() && digits[start] == QLatin1Char('0'))
        ++start;
    return digits.mid(start);
}

QString add_magnitudes(const QString& a, const QString& b) {
    QString sum;
    int carry = 0;
    // The loop runs while either operand has digits or a carry is left. For "95" + "7": 5+7=12
    // writes 2 and carries 1; 9+1=10 writes 0 and carries 1; the final carry writes 1, giving
    // "102".
    for (qsizetype i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int digit = carry;
        if (i < a.size())
            digit += a[a.size() - 1 - i].digitValue();
        if (i < b.size())
            digit += b[b.size() - 1 - i].digitValue();
        sum.prepend(QChar(u'0' + digit % 10));
        carry = digit / 10;
    }
    return strip_zeros(sum);
}

// a - b for a >= b.
QString subtract_magnitudes(const QString& a, const QString& b) {
    QString difference;
    int borrow = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        int digit = a[a.size() - 1 - i].digitValue() - borrow;
        if (i < b.size())
            digit -= b[b.size() - 1 - i].digitValue();
        borrow = digit < 0 ? 1 : 0;
        // A negative digit borrows ten. For "100" - "1": 0-1 gives 9 with a borrow, 0-1 gives 9
        // with a borrow, 1-1 gives 0, so "099" is stripped to "99".
        difference.prepend(QChar(u'0' + digit + 10 * borrow));
    }
    return strip_zeros(difference);
}

} // namespace

QString normalised_integer(const QString& text) {
    QString digits = text.trimmed();
    bool negative = false;
    // One leading sign is accepted. " 007 " gives "7", "-0" gives "0", and "+" alone leaves no
    // digits and returns empty, which callers read as not an integer.
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return QString();
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    digits = strip_zeros(digits);
    return negative && digits != QLatin1String("0") ? QLatin1Char('-') + digits : digits;
}

// decimal must already be normalised. The step is widened to qint64 before std::abs, so even the
// lowest int has a magnitude.
QString add_to_integer(const QString& decimal, int step) {
    const bool negative = decimal.startsWith(QLatin1Char('-'));
    const QString magnitude = negative ? decimal.mid(1) : decimal;
    const QString step_magnitude = QString::number(std::abs(qint64(step)));
    QString result;
    // With equal signs the magnitudes add: "-5" stepped by -3 gives "-8".
    if (negative == (step < 0)) {
        result = add_magnitudes(magnitude, step_magnitude);
        return negative ? QLatin1Char('-') + result : result;
    }
    // Opposite signs: the larger magnitude keeps its sign.
    if (compare_magnitudes(magnitude, step_magnitude) >= 0) {
        result = subtract_magnitudes(magnitude, step_magnitude);
        return negative && result != QLatin1String("0") ? QLatin1Char('-') + result : result;
    }
    result = subtract_magnitudes(step_magnitude, magnitude);
    return step < 0 ? QLatin1Char('-') + result : result;
}

IntegerSpinBox::IntegerSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    connect(lineEdit(), &QLineEdit::textEdited, this, &IntegerSpinBox::_on_text_edited);
    connect(this, &QAbstractSpinBox::editingFinished, this, &IntegerSpinBox::_show_value);
    _show_value();
}

void IntegerSpinBox::setDecimal(const QString& decimal) {
    const QString value = normalised_integer(decimal);
    // Text that is not an integer is ignored and the value stays as it was.
    if (value.isEmpty())
        return;
    const bool changed = value != _decimal;
    _decimal = value;
    _show_value();
    if (changed)
        Q_EMIT decimalChanged(_decimal);
}

void IntegerSpinBox::stepBy(int steps) {
    setDecimal(add_to_integer(_decimal, steps));
    selectAll();
}

QValidator::State IntegerSpinBox::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    // There is no range here, so a lone "-" is always Intermediate and any integer text is
    // Acceptable.
    if (text.isEmpty() || text == QLatin1String("+") || text == QLatin1String("-"))
        return QValidator::Intermediate;
    return normalised_integer(text).isEmpty() ? QValidator::Invalid : QValidator::Acceptable;
}

void IntegerSpinBox::fixup(QString& input) const {
    input = _decimal;
}

QAbstractSpinBox::StepEnabled IntegerSpinBox::stepEnabled() const {
    // With no bounds, both step directions stay enabled unless the box is read-only.
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

void IntegerSpinBox::_on_text_edited(const QString& text) {
    const QString value = normalised_integer(text);
    // Partial text such as "-" or "12a" leaves the value unchanged. The field is restored from
    // _decimal when editing finishes.
    if (value.isEmpty() || value == _decimal)
        return;
    _decimal = value;
    Q_EMIT decimalChanged(_decimal);
}

void IntegerSpinBox::_show_value() {
    if (lineEdit()->text() != _decimal)
        lineEdit()->setText(_decimal);
}

} // namespace orvane
