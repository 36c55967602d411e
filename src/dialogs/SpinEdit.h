#pragma once

#include <QAbstractSpinBox>

// A whole-number box with up and down buttons. Its value is its text read as a decimal integer; text that is
// no number counts as the minimum. With a minimum below the maximum the value is brought into those bounds
// whenever it is set and when the box loses the focus; equal bounds mean none, and any integer stands as
// typed. Typing takes only digits, the signs and the decimal separator; anything else, Enter too, is refused
// with a beep (so Enter never reaches the dialog's buttons).
class TSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    void SetBounds(int minValue, int maxValue);

    int Value() const;
    void SetValue(int value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    QSize sizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool HasBounds() const { return FMinValue != FMaxValue; }
    bool IsAccepted(QChar c) const;
    int CheckValue(qint64 value) const;

    int FMinValue = 0;
    int FMaxValue = 0;
};
