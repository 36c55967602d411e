/*
 * Builds and runs a modal one-line input box whose OK, Cancel and Help captions come from the
 * shared message box. InputQuery assembles the dialog on the stack and hands a description of it
 * to TDialogHook. It then either takes the hook's answer or runs the dialog, and copies the edit's
 * text into value only on acceptance.
 */
#include "dialogs/InputDialog.h"

#include "dialogs/DialogHook.h"
#include "dialogs/MessageDlg.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

TInputDialog::TInputDialog(const TMessageDlg& captions, std::function<void()> onHelp, QObject* parent)
    : QObject(parent), FCaptions(captions), FOnHelp(std::move(onHelp))
{
    setObjectName(QStringLiteral("InputDialog"));
}

bool TInputDialog::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    // Parented to the active modal dialog or window. The stack dialog owns every child widget
    // created below and deletes them when the call returns.
    QDialog dialog(TMessageDlg::PopupParent());
    dialog.setWindowTitle(caption);
    TMessageDlg::MakeStayOnTop(dialog);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    auto* edit = new QLineEdit(value, &dialog);
    edit->setObjectName(QStringLiteral("InputEdit"));
    label->setBuddy(edit);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(FCaptions.ButtonCaption(QMessageBox::Ok));
    buttons->button(QDialogButtonBox::Cancel)->setText(FCaptions.ButtonCaption(QMessageBox::Cancel));
    buttons->button(QDialogButtonBox::Help)->setText(FCaptions.ButtonCaption(QMessageBox::Help));
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Help runs the callback and leaves the box open.
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog, [this] {
        if (FOnHelp)
            FOnHelp();
    });

    const TDialogRequest request{TDialogKind::Input,
                                 caption,
                                 prompt,
                                 {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Help},
                                 QMessageBox::Ok,
                                 QMessageBox::Cancel,
                                 &dialog};
    bool accepted = false;
    // A hook answer other than FromWindow decides alone, with Ok meaning accepted. FromWindow
    // makes the code read the result already set on the dialog instead of running it; without a
    // hook the dialog runs modally.
    if (const auto hooked = TDialogHook::Answer(request); hooked && *hooked != TDialogHook::FromWindow)
        accepted = *hooked == QMessageBox::Ok;
    else
        accepted = (hooked ? dialog.result() : dialog.exec()) == QDialog::Accepted;
    if (!accepted)
        return false;
    value = edit->text();
    return true;
}
