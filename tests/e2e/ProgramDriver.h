#pragma once

// Drives the real program from outside, as a user would: commands, windows found by title, keys.
#include <QProcess>
#include <QString>
#include <QStringList>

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
