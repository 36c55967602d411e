#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's command line: --help and --version, the commands for the running copy (--start, --pause,
// --stop, --toggle), and Qt's own options passed on to the application object. Nothing here changes what
// the program does once it runs.
class TCommandLine
{
public:
    // What the command line decided: an exit code when the process ends here, with the texts for stdout
    // and stderr; no code when the program starts as usual.
    struct TOutcome
    {
        std::optional<int> ExitCode;
        QString Out;
        QString Err;
        // A command for the running copy ("start", "pause", "stop", "toggle"): this process passes it on
        // and ends, it opens no window. Empty: no command.
        QString Command;
    };

    // The names of the commands a running copy takes from a later one.
    static QStringList RemoteCommands();

    // Needs a QCoreApplication (for the program name in the usage line), not a display: --help and
    // --version work on a console. The first argument is the program as it was started.
    static TOutcome Handle(const QStringList& arguments);

    // The exit code for a command line the program does not understand.
    static constexpr int UsageExitCode = 2;
};
