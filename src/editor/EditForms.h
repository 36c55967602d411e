#pragma once

#include <QDialog>
#include <QSize>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TTranslator;

// The small box of the editor's Timing command: a delay for the selected frames in hundredths of a second, or a
// percentage to scale theirs by. The delay box has the focus with its number selected, so typing a number and
// Enter applies it.
class TDelayForm : public QDialog
{
    Q_OBJECT

public:
    TDelayForm(QWidget* owner, int delay);

    bool ScalesDelay() const;
    int Delay() const;
    int Percent() const;

private:
    QRadioButton* FSetRadio;
    QRadioButton* FScaleRadio;
    QSpinBox* FDelay;
    QSpinBox* FPercent;
    TTranslator* Translator = nullptr;
};

// The box of the Resize command: the new size of the animation by a percentage, or in pixels (keeping the
// proportions when asked).
class TResizeForm : public QDialog
{
    Q_OBJECT

public:
    TResizeForm(QWidget* owner, QSize size);

    // The size chosen, at least 1 x 1.
    QSize Result() const;

private:
    QSize FSize;
    QRadioButton* FPercentRadio;
    QRadioButton* FSizeRadio;
    QSpinBox* FPercent;
    QSpinBox* FWidth;
    QSpinBox* FHeight;
    QCheckBox* FKeepRatio;
    TTranslator* Translator = nullptr;
};
