#pragma once

// Drives the real program from outside, as a user would: commands, windows found by title, keys.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The program under test, from the build's output folder.
inline QString ProgramPath()
{
    return qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
}

// Writes the program's settings file (in this test's own configuration folder) with just `settings`; false when
// it cannot be written.
inline bool WriteProgramSettings(const QByteArray& settings)
{
    const QString conf =
        QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/Orvath/Fennick.conf");
    QFile file(conf);
    return QDir().mkpath(QFileInfo(conf).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(settings) == settings.size();
}

// Runs a command to its end and returns what it printed; empty when it did not end in time.
inline QString RunCommand(const QStringList& command, int timeoutMs = 15000)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The id of the first visible window whose title matches, waiting up to `seconds` for it to appear.
inline QString WaitForWindow(const QString& titleRegex, int seconds = 20)
{
    return RunCommand({QStringLiteral("timeout"), QString::number(seconds), QStringLiteral("xdotool"),
                       QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), titleRegex},
                      (seconds + 5) * 1000)
        .section(u'\n', 0, 0);
}
