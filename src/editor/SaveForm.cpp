/*
 * A modal progress box for a long-running job: the owner gives it a cancel callback, feeds it
 * permille through SetProgress, and calls Finish once its worker stops. Until Finish, Cancel, Esc
 * and the close box only request a cancel, so the box stays open and exec returns only after
 * Finish.
 */
#include "editor/SaveForm.h"

#include "shell/Translator.h"
#include "ui_SaveForm.h"

#include <QCloseEvent>
#include <QStyle>

TSaveForm::TSaveForm(QWidget* owner) : QDialog(owner), FUi(std::make_unique<Ui::TSaveForm>())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("SaveForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    FUi->CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FUi->CancelButton->setFocus();
    connect(FUi->CancelButton, &QPushButton::clicked, this, &TSaveForm::RequestCancel);
    new TTranslator(this, QStringLiteral("SaveForm"),
                    {QStringLiteral(".Caption"), QStringLiteral("InfoStaticText.Caption"),
                     QStringLiteral("CancelButton.Caption"), QStringLiteral("CancelButton.Hint")});
}

TSaveForm::~TSaveForm() = default;

QProgressBar* TSaveForm::ProgressBar() const
{
    return FUi->ProgressBar;
}

QPushButton* TSaveForm::CancelButton() const
{
    return FUi->CancelButton;
}

void TSaveForm::SetProgress(int permille)
{
    FUi->ProgressBar->setValue(permille);
}

// Accepting here ends the box's exec, and the finished flag lets later rejects and closes go
// through.
void TSaveForm::Finish()
{
    FFinished = true;
    accept();
}

void TSaveForm::RequestCancel()
{
    // The callback runs at most once, and never after the job has finished.
    if (FCancelRequested || FFinished)
        return;
    FCancelRequested = true;
    // The worker stops before its next frame; until then the dialog stays, so the editor stays locked.
    FUi->CancelButton->setEnabled(false);
    if (FOnCancel)
        FOnCancel();
}

// Esc and the owner's own reject land here too.
void TSaveForm::reject()
{
    if (FFinished)
        QDialog::reject();
    else
        RequestCancel();
}

// Ignoring the event keeps the box open until Finish.
void TSaveForm::closeEvent(QCloseEvent* event)
{
    if (FFinished)
        return QDialog::closeEvent(event);
    RequestCancel();
    event->ignore();
}
