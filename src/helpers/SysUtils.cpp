#include "helpers/SysUtils.h"

#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Bytes / unit in the number picture "#.##": every integer digit, up to two rounded fraction digits without
// trailing zeros, no digit at all for zero and none before the separator below one. Whole numbers, so
// every digit of every 64-bit size is exact and nothing overflows, down to the smallest negative one.
QString FormatPicture(qint64 bytes, quint64 unit)
{
    const quint64 magnitude = bytes < 0 ? 0 - static_cast<quint64>(bytes) : static_cast<quint64>(bytes);
    quint64 whole = magnitude / unit;
    // The remainder is below 2^30, so the hundredths fit; a half rounds away from zero.
    quint64 hundredths = (magnitude % unit * 200 + unit) / (2 * unit);
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }
    QString text = bytes < 0 && (whole != 0 || hundredths != 0) ? QStringLiteral("-") : QString();
    if (whole != 0)
        text += QString::number(whole);
    if (hundredths != 0) {
        QString digits = QStringLiteral("%1").arg(hundredths, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(u'0'))
            digits.chop(1);
        text += QLocale().decimalPoint() + digits;
    }
    return text;
}

QString WithSeparator(const QString& folder)
{
    QString path = QDir::toNativeSeparators(folder);
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}

} // namespace

QString TSysUtils::FormatByteSize(qint64 Bytes)
{
    return FormatByteSize(Bytes, {});
}

QString TSysUtils::FormatByteSize(qint64 Bytes, const QStringList& units)
{
    const auto unit = [&units](int i, const char* name) {
        return u' ' + (i < units.size() ? units[i] : QString::fromLatin1(name));
    };
    constexpr qint64 KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (Bytes > GB)
        return FormatPicture(Bytes, GB) + unit(3, "GB");
    if (Bytes > MB)
        return FormatPicture(Bytes, MB) + unit(2, "MB");
    if (Bytes > KB)
        return FormatPicture(Bytes, KB) + unit(1, "KB");
    return FormatPicture(Bytes, 1) + unit(0, "bytes");
}

bool TSysUtils::ShellOpen(const QString& FilePath, QString* errorText)
{
    // A path that exists is a file, whatever it looks like. Otherwise only text with a scheme ("https:",
    // "mailto:", "file:") is an address; a single letter before the colon is a Windows drive, not a scheme.
    // Anything else names a file that is not there: guessed as a web address it would open a browser at
    // "http://fennick.exe".
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    QUrl url;
    if (QFileInfo::exists(FilePath)) {
        url = QUrl::fromLocalFile(QFileInfo(FilePath).absoluteFilePath());
    } else if (scheme.match(FilePath).hasMatch()) {
        url = QUrl(FilePath);
    } else {
        if (errorText)
            *errorText = QStringLiteral("The file \"%1\" was not found.").arg(FilePath);
        return false;
    }
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    if (errorText)
        *errorText = QStringLiteral("No application could open \"%1\".").arg(FilePath);
    return false;
}

QString TSysUtils::GetShellFolderPath(QStandardPaths::StandardLocation folder)
{
    return QStandardPaths::writableLocation(folder);
}

QString TSysUtils::GetUserDesktopDirPath()
{
    return WithSeparator(GetShellFolderPath(QStandardPaths::DesktopLocation));
}

QString TSysUtils::GetUserAppDataDirPath()
{
    return WithSeparator(GetShellFolderPath(QStandardPaths::GenericConfigLocation));
}

QString TSysUtils::GetLocalAppDataDirPath()
{
    return WithSeparator(GetShellFolderPath(QStandardPaths::GenericDataLocation));
}

QString TSysUtils::GetProgramFilesDirPath()
{
    // Empty before the application object exists.
    return WithSeparator(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

bool TSysUtils::ShellExec(const QString& FilePath, const QString& Arguments)
{
    // A bare name is looked up on PATH, as the shell looks a program up; a path is taken as it is.
    const QString program = FilePath.contains(u'/') ? FilePath : QStandardPaths::findExecutable(FilePath);
    const QFileInfo info(program);
    if (!program.isEmpty() && info.isFile() && info.isExecutable())
        return QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(Arguments));
    return ShellOpen(FilePath);
}

bool TSysUtils::ShellExplore(const QString& FilePath)
{
    const QFileInfo item(FilePath);
    if (FilePath.isEmpty() || (!item.exists() && !item.isSymLink()))
        return false;
    const QString path = QDir::cleanPath(item.absoluteFilePath());
    if (TFileManager::ShowItems({QUrl::fromLocalFile(path)}))
        return true;
    return ShellOpen(QFileInfo(path).absolutePath());
}

void TSysUtils::EditWithMSPaint(const QString& FilePath)
{
    for (const char* name : {"kolourpaint", "pinta", "drawing", "mtpaint", "gnome-paint"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty()) {
            // The path as one argument, whatever blanks or quotes it holds.
            QProcess::startDetached(program, {FilePath});
            return;
        }
    }
}

void TSysUtils::RestartApplication()
{
    // The new copy would find this one still holding the single-instance guard and end at once, so a
    // small shell waits for this process to be gone and then becomes the new copy.
    const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.05; done; exec \"$0\"");
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), script, QCoreApplication::applicationFilePath(),
                             QString::number(QCoreApplication::applicationPid())});
    QCoreApplication::exit(0);
}
