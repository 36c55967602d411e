#include "helpers/SysUtils.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace {

// The number picture "#.##": every integer digit, up to two rounded fraction digits without trailing
// zeros, no digit at all for zero and none before the separator below one.
QString FormatPicture(long double value)
{
    const long long hundredths = std::llround(std::fabs(value) * 100.0L);
    const long long whole = hundredths / 100;
    int fraction = static_cast<int>(hundredths % 100);
    QString text = value < 0 && hundredths != 0 ? QStringLiteral("-") : QString();
    if (whole != 0)
        text += QString::number(whole);
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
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
        return FormatPicture(static_cast<long double>(Bytes) / GB) + QStringLiteral(" GB");
    if (Bytes > MB)
        return FormatPicture(static_cast<long double>(Bytes) / MB) + QStringLiteral(" MB");
    if (Bytes > KB)
        return FormatPicture(static_cast<long double>(Bytes) / KB) + QStringLiteral(" KB");
    return FormatPicture(static_cast<long double>(Bytes)) + QStringLiteral(" bytes");
}

bool TSysUtils::ShellOpen(const QString& FilePath, QString* errorText)
{
    // A path that exists is a file, whatever it looks like; anything else is taken as an address.
    const QUrl url = QFileInfo::exists(FilePath) ? QUrl::fromLocalFile(QFileInfo(FilePath).absoluteFilePath())
                                                 : QUrl::fromUserInput(FilePath);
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
