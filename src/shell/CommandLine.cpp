/*
 * Builds one QCommandLineParser that knows the help and version options, the four commands for the
 * running copy and Qt's own options, then turns the parse into a TOutcome. A usage error gives
 * UsageExitCode and the help on stderr, help or version gives exit code 0 with text for stdout,
 * and otherwise at most one command is returned with no exit code. RemoteCommands repeats the four
 * command names that Handle declares, so the two lists have to be changed together.
 */
#include "shell/CommandLine.h"

#include "ProgramVersion.h"

#include <QCommandLineParser>

namespace {

// The options QGuiApplication and QApplication take out of argv when they are created. They are parsed
// here only so that they are not refused; the application object acts on them. With or without a value.
struct TQtOption
{
    const char* Name;
    bool HasValue;
};
// HasValue decides whether the parser takes the next argument as the option's value, so a wrong
// entry here would either swallow the argument after a flag or refuse a valued option.
constexpr TQtOption QtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

} // namespace

TCommandLine::TOutcome TCommandLine::Handle(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's own options are written with one dash (-platform xcb); the parser takes them whole.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Records a rectangle of the screen into an animated GIF.\n"
                                                    "Report problems at ") +
                                     ProgramVersion::SupportAddress);
    // Our own, not addHelpOption(): that one adds --help-all, which only QCommandLineParser::process() serves.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the program's name and version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    // Each command has a single name and no value; that name is what Handle hands back in
    // TOutcome::Command.
    const QList<QCommandLineOption> commands{
        {QStringLiteral("start"), QStringLiteral("Start recording in the running copy.")},
        {QStringLiteral("pause"), QStringLiteral("Pause the running copy's recording, or resume it.")},
        {QStringLiteral("stop"), QStringLiteral("Stop the running copy's recording and open it in the editor.")},
        {QStringLiteral("toggle"), QStringLiteral("Start recording in the running copy when it is idle, stop it\n"
                                                  "when it records or is paused. Bind this to a key of the\n"
                                                  "desktop where the program cannot take keys itself (Wayland).\n"
                                                  "Each of these exits 0 when the running copy took the\n"
                                                  "command, 1 when no copy runs.")},
    };
    for (const QCommandLineOption& command : commands)
        parser.addOption(command);
    for (const TQtOption& qt : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.Name));
        if (qt.HasValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    TOutcome outcome;
    QString error;
    QStringList given;
    // parse() rather than process(), which would print and exit on its own; here every result goes
    // through the outcome.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    } else {
        for (const QCommandLineOption& command : commands) {
            if (parser.isSet(command))
                given += command.names().constFirst();
        }
        // For example "--start --stop" gives "Only one of --start, --stop at a time." with the
        // usage exit code.
        if (given.size() > 1)
            error = QStringLiteral("Only one of --%1 at a time.").arg(given.join(QStringLiteral(", --")));
    }
    // An error wins over help and version, so "--help --bogus" still ends with exit code 2; help
    // is checked before version when both are given.
    if (!error.isEmpty()) {
        outcome.ExitCode = UsageExitCode;
        outcome.Err = QStringLiteral("fennick: ") + error + u'\n' + parser.helpText();
    } else if (parser.isSet(help)) {
        outcome.ExitCode = 0;
        outcome.Out = parser.helpText();
    } else if (parser.isSet(version)) {
        outcome.ExitCode = 0;
        outcome.Out = ProgramVersion::ProductName + u' ' + ProgramVersion::Version + u'\n';
    } else if (!given.isEmpty()) {
        outcome.Command = given.constFirst();
    }
    return outcome;
}

QStringList TCommandLine::RemoteCommands()
{
    return {QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("stop"), QStringLiteral("toggle")};
}
