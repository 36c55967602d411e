#include "helpers/SysUtils.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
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

} // namespace

QString TSysUtils::FormatByteSize(qint64 Bytes)
{
    constexpr qint64 KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (Bytes > GB)
        return FormatPicture(Bytes, GB) + QStringLiteral(" GB");
    if (Bytes > MB)
        return FormatPicture(Bytes, MB) + QStringLiteral(" MB");
    if (Bytes > KB)
        return FormatPicture(Bytes, KB) + QStringLiteral(" KB");
    return FormatPicture(Bytes, 1) + QStringLiteral(" bytes");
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
    QString path = QDir::toNativeSeparators(GetShellFolderPath(QStandardPaths::DesktopLocation));
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}
