#pragma once

#include <QStandardPaths>
#include <QString>

// Operating-system helpers; never instantiated.
class TSysUtils
{
public:
    TSysUtils() = delete;

    // "1.5 KB", "2.86 MB", "500 bytes": at most two fraction digits, trailing zeros dropped, the decimal
    // separator of the current locale. Units switch only above 1024, 2^20 and 2^30 bytes.
    static QString FormatByteSize(qint64 Bytes);

    // Opens a file, a web address or a mailto address with the desktop's default application. Text with a
    // scheme ("https:", "mailto:") is an address, anything else a file name; a file that is not there is not
    // opened. On failure, returns false and, when asked, a text for the user.
    static bool ShellOpen(const QString& FilePath, QString* errorText = nullptr);

    // The user's desktop folder, always ending with the system's path separator (a lone separator when the
    // folder is unknown).
    static QString GetUserDesktopDirPath();

    // The current location of a standard folder, or an empty text.
    static QString GetShellFolderPath(QStandardPaths::StandardLocation folder);
};
