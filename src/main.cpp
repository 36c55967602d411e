#include "ProgramVersion.h"
#include "capture/FrameStore.h"
#include "capture/MainForm.h"
#include "dialogs/Dialogs.h"
#include "dialogs/I18nModule.h"
#include "dialogs/ProgramHint.h"
#include "platform/PlatformLoader.h"
#include "platform/SingleInstance.h"
#include "shell/CommandLine.h"
#include "shell/ProgramConfig.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The single-instance channel's name: one per product, user and display.
QString InstanceId()
{
    return ProgramVersion::ProductName + u' ' + QString(ProgramVersion::WebDomain).remove(u'.');
}

// --help, --version and a wrong option end the process here, before anything needs a display and before
// the running copy or the settings are touched. A core application serves the parser and is gone before
// the real one is made.
std::optional<int> HandleCommandLine(int argc, char* argv[])
{
    // A copy: the core application may take arguments out, and the real one wants them all.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    int count = argc;
    const QCoreApplication core(count, arguments.data());
    const TCommandLine::TOutcome outcome = TCommandLine::Handle(QCoreApplication::arguments());
    std::fputs(outcome.Out.toLocal8Bit().constData(), stdout);
    std::fputs(outcome.Err.toLocal8Bit().constData(), stderr);
    if (outcome.ExitCode || outcome.Command.isEmpty())
        return outcome.ExitCode;
    // A command for the running copy: this process never opens a window, needs no display of its own, and
    // touches no setting.
    QString problem;
    const TSingleInstance::TSendResult result = TSingleInstance::SendCommand(InstanceId(), outcome.Command, &problem);
    if (result == TSingleInstance::TSendResult::Taken)
        return 0;
    std::fprintf(stderr, "fennick: --%s not passed on: %s\n", qUtf8Printable(outcome.Command), qUtf8Printable(problem));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> code = HandleCommandLine(argc, argv))
        return *code;

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramVersion::ProductName);
    QApplication::setOrganizationName(QStringLiteral("Orvath"));
    QGuiApplication::setDesktopFileName(QStringLiteral("fennick"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/fennick.svg")));

    // One copy per user: a second start brings the first copy's frame window forward and ends at once,
    // before it reads or writes any setting.
    TSingleInstance instance(InstanceId());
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

    // The screen cast permission of a Wayland session outlives the run, so the user is asked once.
    TPlatformLoader::SetScreenCastTokenStore(&TProgramConfig::LoadScreenCastToken,
                                             &TProgramConfig::SaveScreenCastToken);

    // Frames a crashed copy left in the cache folder: nobody will read them again.
    TFrameStore::RemoveStaleFiles();
    TProgramHint::Install(app);
    I18nModule = new TI18nModule(&app);
    MainForm = new TMainForm;
    instance.SetHolderWindow(MainForm);
    instance.SetAcceptedCommands(TCommandLine::RemoteCommands());
    QObject::connect(&instance, &TSingleInstance::CommandReceived, MainForm, &TMainForm::ExecuteCommand);
    MainForm->show();
    const int code = app.exec();
    delete MainForm;
    return code;
}
