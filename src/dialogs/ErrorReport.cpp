/*
 * Shows a failed command's exception text, decoded as UTF-8, in an error box.
 */
#include "dialogs/ErrorReport.h"

#include "dialogs/Dialogs.h"

void ReportApplicationError(const std::exception& error)
{
    TDialogs::ShowError(QString::fromUtf8(error.what()));
}
