#pragma once

#include "dialogs/MessageDlg.h"

#include <QString>

// What every window calls to talk to the user in a box or to open the help. The boxes are the
// localization module's message dialog, with its translated captions; before the module exists (at
// start-up) and where there is none (tests of one window) they are the same box with the built-in
// captions. Modal: each returns when the user has answered.
class TDialogs
{
public:
    TDialogs() = delete;

    // A plain message with OK and no icon.
    static void ShowMessage(const QString& text);
    // An error with OK; the text is shown as it stands.
    static void ShowError(const QString& text);
    // Yes and No; true only when the user answers Yes.
    static bool Confirm(const QString& text, TDefaultButton defaultButton);
    // Shows the program help; nothing without the localization module, which owns the help opener.
    static void OpenHelp();

    // The message dialog in use: the module's, or one with the built-in captions.
    static TMessageDlg& MessageDlg();
};
