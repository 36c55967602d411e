#pragma once

#include <QDialog>
#include <QSize>

class TSpinEdit;
class TTranslator;

// The small box in which the user types the exact width and height of the frame window's opening, in
// pixels of the recording. OK takes the numbers within the bounds it was given; Cancel and Esc change nothing.
class TOpeningSizeForm : public QDialog
{
    Q_OBJECT
public:
    TOpeningSizeForm(QWidget* owner, const QSize& current, const QSize& minimum, const QSize& maximum);

    QSize OpeningSize() const;

private:
    TSpinEdit* WidthEdit = nullptr;
    TSpinEdit* HeightEdit = nullptr;
    TTranslator* Translator = nullptr;
};
