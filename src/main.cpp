#include "capture/FrameStore.h"
#include "capture/MainForm.h"
#include "dialogs/Dialogs.h"
#include "dialogs/ProgramHint.h"
#include "platform/SingleInstance.h"
#include "shell/I18nModule.h"
#include "shell/ProgramConfig.h"
#include "shell/Version.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramVersion::ProductName);
    QApplication::setOrganizationName(QStringLiteral("Orvath"));
    QGuiApplication::setDesktopFileName(QStringLiteral("fennick"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/fennick.svg")));

    // One copy per user: a second start brings the first copy's frame window forward and ends at once,
    // before it reads or writes any setting.
    TSingleInstance instance(ProgramVersion::ProductName + u' ' + QString(ProgramVersion::WebDomain).remove(u'.'));
    if (instance.HandOverToRunningCopy())
        return 0;

    try {
        TProgramConfig::Load();
    } catch (const EProgramConfigError& e) {
        std::fprintf(stderr, "fennick: %s\n", e.what());
        // Before the localization module: the box has its built-in captions.
        TDialogs::ShowError(QString::fromStdString(e.what()));
        return 1;
    }

    // Frames a crashed copy left in the cache folder: nobody will read them again.
    TFrameStore::RemoveStaleFiles();
    TProgramHint::Install(app);
    I18nModule = new TI18nModule(&app);
    MainForm = new TMainForm;
    instance.SetHolderWindow(MainForm);
    MainForm->show();
    const int code = app.exec();
    delete MainForm;
    return code;
}
