/*
 * An integer spin box that keeps its value only as the text of its line edit. Value parses that
 * text, CheckValue clamps it into the bounds given to SetBounds (or into the int range without
 * bounds), and SetValue writes the clamped number back. Typing and pasting are held to digits,
 * signs and the decimal point. Stepping and losing the focus both rewrite the text into range.
 */
#include "dialogs/SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <limits>

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    lineEdit()->setText(QStringLiteral("0"));
}

void TSpinEdit::SetBounds(int minValue, int maxValue)
{
    FMinValue = minValue;
    FMaxValue = maxValue;
    // Re-clamps the shown value at once: 150 under bounds 10..100 becomes 100.
    SetValue(Value());
}

int TSpinEdit::CheckValue(qint64 value) const
{
    if (HasBounds())
        return int(std::clamp<qint64>(value, FMinValue, FMaxValue));
    // Even without bounds, a parsed 64-bit value is squeezed into int, so "99999999999" reads as
    // 2147483647.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int TSpinEdit::Value() const
{
    bool isNumber = false;
    const qint64 value = text().trimmed().toLongLong(&isNumber, 10);
    // Text that is no whole number, such as "", "-" or "1.5", reads as FMinValue, clamped.
    return CheckValue(isNumber ? value : FMinValue);
}

void TSpinEdit::SetValue(int value)
{
    const QString text = QString::number(CheckValue(value));
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps)
{
    // The sum is taken in 64 bits, so a step at the int limit cannot overflow before the clamp.
    SetValue(CheckValue(qint64(Value()) + steps));
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (!HasBounds())
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    // An arrow is offered only while the value can still move that way: at 100 in 10..100, only
    // down is enabled.
    if (Value() < FMaxValue)
        enabled |= StepUpEnabled;
    if (Value() > FMinValue)
        enabled |= StepDownEnabled;
    return enabled;
}

bool TSpinEdit::IsAccepted(QChar c) const
{
    return c.isDigit() || c == u'+' || c == u'-' || locale().decimalPoint().contains(c);
}

QValidator::State TSpinEdit::validate(QString& input, int&) const
{
    // What a paste brings in is held to the same characters as typing.
    return std::all_of(input.cbegin(), input.cend(), [this](QChar c) { return IsAccepted(c); }) ? QValidator::Acceptable
                                                                                                : QValidator::Invalid;
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Printable characters outside the accepted set are refused. Control keys such as the arrows
    // and Backspace pass on.
    const bool isRefusedCharacter = !typed.isEmpty() && typed.at(0).isPrint() && !IsAccepted(typed.at(0));
    if (isEnter || isRefusedCharacter) {
        QApplication::beep();
        // An accepted event goes no further, so Enter does not reach the dialog's default button
        // either.
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Whatever was typed is rewritten as its clamped number, so the text shown matches Value
    // afterwards.
    SetValue(Value());
    QAbstractSpinBox::focusOutEvent(event);
}

QSize TSpinEdit::sizeHint() const
{
    // Room for a signed five-digit number beside the buttons.
    QSize hint = QAbstractSpinBox::sizeHint();
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("-99999"));
    hint.setWidth(std::max(hint.width(), digits + 24));
    return hint;
}
