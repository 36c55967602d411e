/*
 * Shows an exception's message in the shared module's error box once that exists, otherwise in a
 * plain Qt critical box.
 */
#include "shell/ErrorReport.h"

#include "shell/I18nModule.h"

#include <QMessageBox>

void ReportApplicationError(const std::exception& error)
{
    const QString text = QString::fromUtf8(error.what());
    if (I18nModule)
        I18nModule->MessageDlg->ShowError(text);
    else
        QMessageBox::critical(nullptr, QStringLiteral("Fennick"), text);
}
