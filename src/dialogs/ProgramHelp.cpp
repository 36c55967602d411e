/*
 * Finds the compiled help file beside the executable and shows the active culture's page in one
 * help window shared by the whole program. The window is created on the first request and reused
 * while it exists.
 */
#include "dialogs/ProgramHelp.h"

#include "dialogs/HelpWindow.h"
#include "dialogs/I18nModule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// One help window for the whole program: a second request shows the page in it again.
QPointer<THelpWindow> HelpWindow;

} // namespace

bool TProgramHelp::Open()
{
    return Open(QCoreApplication::applicationFilePath());
}

bool TProgramHelp::Open(const QString& executablePath)
{
    const QString helpFile = HelpFilePathFor(executablePath);
    if (!QFileInfo(helpFile).isFile())
        return false;
    // A window created by this call is deleted again if the page fails to load, so a failed first
    // request leaves no empty window behind; a window that already existed is kept.
    const bool fresh = HelpWindow.isNull();
    if (fresh) {
        // The QPointer clears itself when the window is deleted, so the next request creates a new
        // one.
        HelpWindow = new THelpWindow();
        // Gone before the application object, with its help engine.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, HelpWindow,
                         [window = HelpWindow.data()] { delete window; });
    }
    if (!HelpWindow->Load(helpFile, PageName())) {
        if (fresh)
            delete HelpWindow.data();
        return false;
    }
    HelpWindow->show();
    HelpWindow->raise();
    HelpWindow->activateWindow();
    return true;
}

QString TProgramHelp::HelpFilePathFor(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    // completeBaseName drops only the last suffix, so "/opt/tool/app.v2.exe" gives
    // "/opt/tool/Help/app.v2.qch".
    return executable.absoluteDir().filePath(QStringLiteral("Help/") + executable.completeBaseName() +
                                             QStringLiteral(".qch"));
}

QString TProgramHelp::PageName()
{
    // With no module or no active culture the English page is used; with culture "de-DE" the page
    // is "de-DE.html".
    const QString culture =
        I18nModule && I18nModule->Localizer->HasCulture() ? I18nModule->Localizer->CultureName() : QString();
    return (culture.isEmpty() ? QStringLiteral("en-US") : culture) + QStringLiteral(".html");
}
