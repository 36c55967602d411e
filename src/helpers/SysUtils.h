#pragma once

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QFont;
class QImage;

// A file that RemoveUTFBoomFromFile cannot open, read or write; what() names the file.
class EFileStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Operating-system helpers; never instantiated.
class TSysUtils
{
public:
    TSysUtils() = delete;

    // "1.5 KB", "2.86 MB", "500 bytes": at most two fraction digits, trailing zeros dropped, the decimal
    // separator of the current locale. Units switch only above 1024, 2^20 and 2^30 bytes.
    static QString FormatByteSize(qint64 Bytes);
    // The same with the units' names given, for a translated text: bytes, KB, MB and GB, in that order (four
    // names; fewer leave the rest as above).
    static QString FormatByteSize(qint64 Bytes, const QStringList& units);

    // Opens a file, a web address or a mailto address with the desktop's default application. Text with a
    // scheme ("https:", "mailto:") is an address, anything else a file name; a file that is not there is not
    // opened. On failure, returns false and, when asked, a text for the user.
    static bool ShellOpen(const QString& FilePath, QString* errorText = nullptr);

    // The user's desktop folder, always ending with the system's path separator (a lone separator when the
    // folder is unknown).
    static QString GetUserDesktopDirPath();

    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // The current location of a standard folder, or an empty text.
    static QString GetShellFolderPath(QStandardPaths::StandardLocation folder);

    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Each folder below ends with the path separator; an unknown one is a lone separator.
    // Roaming application data: the user's configuration folder ($XDG_CONFIG_HOME, ~/.config).
    static QString GetUserAppDataDirPath();
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Local application data: the user's data folder ($XDG_DATA_HOME, ~/.local/share).
    static QString GetLocalAppDataDirPath();
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // The programs folder: the folder this program's executable is installed in.
    static QString GetProgramFilesDirPath();

    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // An executable (a path or a name on PATH) starts detached with Arguments split as a command line; else ShellOpen.
    static bool ShellExec(const QString& FilePath, const QString& Arguments);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // FileManager1.ShowItems on the session bus selects the item, else its folder opens; false for a missing item.
    static bool ShellExplore(const QString& FilePath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // The first installed of kolourpaint, pinta, drawing, mtpaint, gnome-paint opens the file; none: nothing.
    static void EditWithMSPaint(const QString& FilePath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // A new copy starts once this process has ended; the event loop ends without closing the windows.
    static void RestartApplication();
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Program and arguments without a shell, no input, output discarded; true for a normal exit with code 0.
    static bool ExecAndWait(const QString& CommandLine);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Program and arguments without a shell, in a process group of its own, its output ours; waits when Wait.
    static void ExecCmd(const QString& CMD, bool Wait);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // /bin/sh -c in Work (else ours): standard output and error together, decoded as UTF-8; empty if not started.
    static QString GetDosOutput(const QString& CommandLine, const QString& Work);

    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // One file to ToPath or into the folder ToPath, replacing without asking, written whole or not at all.
    static bool CopyFile(const QString& FromPath, const QString& ToPath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // As "cp -r": to a new ToDirPath or into an existing one; links copied as links; false into itself.
    static bool CopyDirectory(const QString& FromDirPath, const QString& ToDirPath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Deletes a folder recursively (or a file) for good; a symbolic link goes as a link, never followed.
    static bool DeleteDirectory(const QString& DirPath);
    // The size in bytes, 64-bit, through symbolic links; 0 for a folder, -1 when nothing is there.
    static qint64 GetSizeOfFile(const QString& FilePath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Full paths of RootDir's entries matching the wildcard mask (case ignored), folders first when asked; one level.
    static void GetDirectoryFiles(const QString& RootDir, bool IncludeDirs, QStringList& FileList,
                                  const QString& FileMask);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // A name a new file could take: not empty, no NUL, components <= 255 bytes, <= 4095 bytes, nothing there yet.
    static bool IsValidFilePath(const QString& FileName);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // FileName made absolute against BaseDir, "." and ".." removed as text (links not resolved).
    static QString ExpandFileNameRelBaseDir(const QString& FileName, const QString& BaseDir);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // A symbolic link's absolute target, or a .desktop file's Exec program (a Link entry's URL); else empty.
    static QString GetLnkFilePath(const QString& LnkFilePath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Drops a leading UTF-8 mark through a temporary file and a rename; EFileStreamError when unreadable or < 3 bytes.
    static void RemoveUTFBoomFromFile(const QString& FilePath);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // An .ico's first image, a desktop entry's Icon, or the icon theme's icon for the file's type; false: untouched.
    static bool ExtractExeIcon(const QString& FilePath, QImage& Bitmap);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // The width in pixels of Str on one line in AFont, as drawn on the screen.
    static int TrueFontWidth(const QFont& AFont, const QString& Str);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // A synthetic press and release of a Windows virtual-key code's key through the X test extension (XTEST).
    static void PressKey(int VirtualKey);
};
