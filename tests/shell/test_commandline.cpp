/*
 * Tests the command-line handler by passing argv-style lists, with the program name first, to
 * TCommandLine::Handle and checking the outcome it returns: an optional exit code, text for the
 * output and error streams, and a command for the running copy. The data rows say which of these
 * each argument list gives; a missing exit code means the program goes on to start. Options the Qt
 * application object consumes must pass through untouched, and the help must list the program's
 * own options while hiding Qt's.
 */
#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QTest>

// The command line as the parser sees it after a core application has been made from argv.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcome_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode"); // -1: the program starts
        QTest::addColumn<QString>("out");  // a part of it; the usage line names the program as started
        QTest::addColumn<QString>("err");

        QTest::newRow("none") << QStringList{} << -1 << QString() << QString();
        // Both spellings print the same version line, exit with 0 and leave the error stream
        // empty.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Fennick 2018.2\n" << QString();
        QTest::newRow("version short") << QStringList{"-v"} << 0 << "Fennick 2018.2\n" << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "[options]" << QString();
        QTest::newRow("help short") << QStringList{"-h"} << 0 << "[options]" << QString();
        // With help and version both given, the help is printed; its text mentions --version,
        // which the bare version line would not, so the row tells the two apart.
        QTest::newRow("help wins over version") << QStringList{"--version", "--help"} << 0 << "--version" << QString();
        // Qt's own options, one dash or two, with their values: left to the application object.
        QTest::newRow("qt platform") << QStringList{"-platform", "offscreen"} << -1 << QString() << QString();
        // A value joined by '=' and an option without a value are both recognised as Qt's and
        // skipped.
        QTest::newRow("qt style=") << QStringList{"--style=fusion", "-reverse"} << -1 << QString() << QString();
        QTest::newRow("qt display") << QStringList{"-display", ":1", "-name", "x"} << -1 << QString() << QString();
        // Unknown options exit with 2 and print the reason and then the usage; the name in the
        // message has its leading dashes stripped.
        QTest::newRow("unknown") << QStringList{"--record"} << 2 << QString()
                                 << "fennick: Unknown option 'record'.\nUsage: ";
        QTest::newRow("unknown short") << QStringList{"-x"} << 2 << QString()
                                       << "fennick: Unknown option 'x'.\nUsage: ";
        // A known option before an unknown one does not rescue the run: the error decides the
        // outcome, unlike help, which wins over version.
        QTest::newRow("unknown after version")
            << QStringList{"--version", "--bogus"} << 2 << QString() << "fennick: Unknown option 'bogus'.";
        // -platform needs a value, so with nothing after it the handler reports the missing value
        // itself instead of leaving it to Qt.
        QTest::newRow("missing value") << QStringList{"-platform"} << 2 << QString()
                                       << "fennick: Missing value after '-platform'.";
        // Positional arguments are never accepted.
        QTest::newRow("argument") << QStringList{"movie.gif"} << 2 << QString()
                                  << "fennick: Unexpected argument 'movie.gif'.\nUsage: ";
    }

    // Runs one row with the program name prepended as argv[0]; an absent exit code compares as -1.
    // Out is checked with contains and Err with startsWith, so only the reason and the start of
    // the usage must match exactly.
    void outcome()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const TCommandLine::TOutcome outcome = TCommandLine::Handle(QStringList{"fennick"} + arguments);
        QCOMPARE(outcome.ExitCode.value_or(-1), exitCode);
        // QVERIFY2 prints what was actually written, so a failing row shows the handler's text.
        if (out.isEmpty())
            QVERIFY2(outcome.Out.isEmpty(), qPrintable(outcome.Out));
        else
            QVERIFY2(outcome.Out.contains(out), qPrintable(outcome.Out));
        if (err.isEmpty())
            QVERIFY2(outcome.Err.isEmpty(), qPrintable(outcome.Err));
        else
            QVERIFY2(outcome.Err.startsWith(err), qPrintable(outcome.Err));
    }

    // A command for the running copy is the outcome, not an exit: main passes it on. One at a time.
    void commands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("err");
        // One row per remote command, built from its name: --start gives Command "start" and no
        // exit code, and likewise for the other three.
        for (const char* name : {"start", "pause", "stop", "toggle"})
            QTest::newRow(name) << QStringList{QStringLiteral("--") + QLatin1String(name)} << -1 << name << QString();
        // Qt options before the command neither disturb it nor end up in the outcome.
        QTest::newRow("with a Qt option")
            << QStringList{"-platform", "offscreen", "--toggle"} << -1 << "toggle" << QString();
        // Two commands together are an error with exit code 2, and the message names both.
        QTest::newRow("two commands") << QStringList{"--start", "--stop"} << 2 << QString()
                                      << "fennick: Only one of --start, --stop at a time.\nUsage: ";
        // Help beats a command: exit code 0 and no command is passed on.
        QTest::newRow("help wins") << QStringList{"--toggle", "--help"} << 0 << QString() << QString();
        QTest::newRow("with an argument")
            << QStringList{"--toggle", "now"} << 2 << QString() << "fennick: Unexpected argument 'now'.";
    }

    // Besides the outcome fields, any command returned must appear in RemoteCommands, so Handle
    // hands main no name outside that list for these rows.
    void commands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, command);
        QFETCH(QString, err);
        const TCommandLine::TOutcome outcome = TCommandLine::Handle(QStringList{"fennick"} + arguments);
        QCOMPARE(outcome.ExitCode.value_or(-1), exitCode);
        QCOMPARE(outcome.Command, command);
        QVERIFY2(err.isEmpty() ? outcome.Err.isEmpty() : outcome.Err.startsWith(err), qPrintable(outcome.Err));
        if (!command.isEmpty())
            QVERIFY(TCommandLine::RemoteCommands().contains(command));
    }

    // The help names what a user may type and hides Qt's own options.
    void helpListsOptions()
    {
        // The help is the Out of a --help run; it must name every user option and two fixed texts.
        const QString help = TCommandLine::Handle({"fennick", "--help"}).Out;
        for (const char* shown : {"--help", "--version", "--start", "--pause", "--stop", "--toggle", "animated GIF",
                                  "https://fennick.orvath.com/support"})
            QVERIFY2(help.contains(QLatin1String(shown)), shown);
        // Qt's option names must not appear anywhere in the help, not even inside other words,
        // since the check is a plain substring search.
        for (const char* hidden : {"platform", "style", "display"})
            QVERIFY2(!help.contains(QLatin1String(hidden)), hidden);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
