/*
 * Passes each box to the message dialog in use: the localization module's when I18nModule is set,
 * or else a built-in one.
 */
#include "dialogs/Dialogs.h"

#include "dialogs/I18nModule.h"

void TDialogs::ShowMessage(const QString& text)
{
    MessageDlg().ShowMessage(text);
}

void TDialogs::ShowError(const QString& text)
{
    MessageDlg().ShowError(text);
}

bool TDialogs::Confirm(const QString& text, TDefaultButton defaultButton)
{
    return MessageDlg().Confirm(text, defaultButton);
}

void TDialogs::OpenHelp()
{
    if (I18nModule)
        I18nModule->OpenProgramHelp();
}

TMessageDlg& TDialogs::MessageDlg()
{
    if (I18nModule)
        return *I18nModule->MessageDlg;
    // Built on the first call without the module, then kept for the rest of the run.
    static TMessageDlg builtIn;
    return builtIn;
}
