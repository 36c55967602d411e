// The process operations of TSysUtils.
#include "helpers/SysUtils.h"

#include <QProcess>
#include <QStringDecoder>

#include <unistd.h>

namespace {

// The program and its arguments of a command line; false for a blank line.
bool SplitCommandLine(const QString& commandLine, QProcess& process)
{
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return false;
    process.setProgram(words.takeFirst());
    process.setArguments(words);
    return true;
}

} // namespace

bool TSysUtils::ExecAndWait(const QString& CommandLine)
{
    QProcess process;
    if (!SplitCommandLine(CommandLine, process))
        return false;
    // Hidden: nothing to read from, and what it prints goes nowhere (never into a buffer that grows).
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TSysUtils::ExecCmd(const QString& CMD, bool Wait)
{
    QProcess process;
    if (!SplitCommandLine(CMD, process))
        return;
    // Its own process group: a Ctrl+C or a hang-up meant for this program's group does not reach it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setStandardInputFile(QProcess::nullDevice());
    if (!Wait) {
        process.startDetached();
        return;
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (process.waitForStarted(-1))
        process.waitForFinished(-1);
}

QString TSysUtils::GetDosOutput(const QString& CommandLine, const QString& Work)
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), CommandLine});
    if (!Work.isEmpty())
        process.setWorkingDirectory(Work);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1))
        return QString();

    // One decoder for the whole stream: it keeps the first bytes of a character that a chunk ends in
    // until the next chunk brings the rest.
    QStringDecoder decoder(QStringDecoder::System);
    QString text;
    for (;;) {
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(-1))
            break; // finished and drained
        while (process.bytesAvailable() > 0)
            text += decoder.decode(process.read(255));
    }
    process.waitForFinished(-1);
    text += decoder.decode(process.readAll());
    return text;
}
