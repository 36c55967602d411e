#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TOptionsForm;
}

class TTranslator;

// The modal dialog in which the user changes the program's settings. It shows ProgramSettings as they are
// when it opens; Save copies every control back and writes the settings once, Cancel (and Esc) stores
// nothing. The language list switches the interface language at once, before and regardless of Save.
class TOptionsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TOptionsForm(QWidget* owner);
    ~TOptionsForm() override;

    void SaveButtonClick();
    // Drops the desktop portal's remembered choice of screen (Wayland).
    void ForgetScreenButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    // True when the key was the dialog's own (F1).
    bool FormKeyDown(const QKeyEvent* event);
    void FillCultureBox();
    void SelectCurrentCulture();
    void CultureBoxChange(int index);

    std::unique_ptr<Ui::TOptionsForm> FUi;
    TTranslator* Translator = nullptr;
};
