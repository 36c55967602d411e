/*
 * Shows the progress of processing a stopped capture. The caller sets the maximum and then calls
 * SetProgress for each frame. The full text is kept and cut to the label's width, and it is cut
 * again on every resize. Any close runs the close callback before the dialog closes. Escape is
 * swallowed so it cannot end the processing, and F1 emits HelpRequested.
 */
#include "capture/ProcessForm.h"

#include "helpers/VclUtils.h"
#include "shell/Translator.h"
#include "ui_ProcessForm.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>

TProcessForm::TProcessForm(QWidget* owner) : QDialog(owner), FUi(std::make_unique<Ui::TProcessForm>())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("ProcessForm"));
    setFont(TVclUtils::FormFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(false);
    FUi->CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FUi->CancelButton->setFocus();
    connect(FUi->CancelButton, &QPushButton::clicked, this, &TProcessForm::CancelButtonClick);
    // Translations are looked up under owner "ProcessForm": the window caption, the button's
    // caption and hint, and the info text.
    new TTranslator(this, QStringLiteral("ProcessForm"),
                    {QStringLiteral(".Caption"), QStringLiteral("CancelButton.Caption"),
                     QStringLiteral("CancelButton.Hint"), QStringLiteral("InfoStaticText.Caption")});
}

TProcessForm::~TProcessForm() = default;

QProgressBar* TProcessForm::ProgressBar() const
{
    return FUi->ProgressBar;
}

QLabel* TProcessForm::ProgressLabel() const
{
    return FUi->ProgressLabel;
}

QPushButton* TProcessForm::CancelButton() const
{
    return FUi->CancelButton;
}

void TProcessForm::SetMaximum(int maximum)
{
    FUi->ProgressBar->setMaximum(maximum);
}

// The bar takes the value directly, while the text is kept whole in FProgressText so that a later
// resize can cut it again from the full text.
void TProcessForm::SetProgress(int index, const QString& text)
{
    FUi->ProgressBar->setValue(index);
    FProgressText = text;
    ElideProgressText();
}

void TProcessForm::ElideProgressText()
{
    // A null text means SetProgress has not been called yet; a resize before then leaves the
    // label's designed text alone.
    if (FProgressText.isNull())
        return;
    QLabel* label = FUi->ProgressLabel;
    // Laid out first, so the text is cut to the width the label really gets.
    layout()->activate();
    // Text wider than the label's contents is cut at the right and ends in an ellipsis.
    label->setText(
        QFontMetrics(label->font()).elidedText(FProgressText, Qt::ElideRight, label->contentsRect().width()));
}

void TProcessForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A translation can widen the dialog, and with it the room for the progress text.
    ElideProgressText();
}

void TProcessForm::CancelButtonClick()
{
    // close() goes through closeEvent, so the button stops the processing the same way the close
    // box does.
    close();
}

void TProcessForm::closeEvent(QCloseEvent* event)
{
    // With no callback set, the dialog still closes; nothing is asked to stop.
    if (FOnClose)
        FOnClose();
    QDialog::closeEvent(event);
}

void TProcessForm::keyPressEvent(QKeyEvent* event)
{
    // Escape must not cancel the processing (QDialog would reject on it); F1 opens the help.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        Q_EMIT HelpRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}
