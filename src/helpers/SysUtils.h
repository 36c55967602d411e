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

    // Opens a file, a web address or a mailto address with the desktop's default application. Text with a
    // scheme ("https:", "mailto:") is an address, anything else a file name; a file that is not there is not
    // opened. On failure, returns false and, when asked, a text for the user.
    static bool ShellOpen(const QString& FilePath, QString* errorText = nullptr);

    // The user's desktop folder, always ending with the system's path separator (a lone separator when the
    // folder is unknown).
    static QString GetUserDesktopDirPath();

    // The current location of a standard folder, or an empty text.
    static QString GetShellFolderPath(QStandardPaths::StandardLocation folder);

    // Folders, each ending with the path separator (a lone separator when unknown), like GetUserDesktopDirPath.
    // Roaming application data: the user's configuration folder ($XDG_CONFIG_HOME, ~/.config).
    static QString GetUserAppDataDirPath();
    // Local application data: the user's data folder ($XDG_DATA_HOME, ~/.local/share).
    static QString GetLocalAppDataDirPath();
    // The programs folder: the folder this program's executable is installed in.
    static QString GetProgramFilesDirPath();

    // Runs an executable file (a path, or a name found on PATH) detached with Arguments split as a command
    // line ("double quotes" keep blanks); anything else is opened as ShellOpen opens it, without arguments.
    static bool ShellExec(const QString& FilePath, const QString& Arguments);
    // Shows an existing file or folder in the desktop's file manager, selected (FileManager1.ShowItems on the
    // session bus); without such a file manager, opens the folder that holds it. False for a missing item.
    static bool ShellExplore(const QString& FilePath);
    // Opens FilePath in the first simple paint program installed (kolourpaint, pinta, drawing, mtpaint,
    // gnome-paint, found on PATH); nothing when none is.
    static void EditWithMSPaint(const QString& FilePath);
    // Starts a new copy of this program once this process has ended (so that the single-instance guard lets it
    // run), then ends the event loop without closing the windows.
    static void RestartApplication();
    // Runs a command line (program and arguments, no shell) with no input and its output discarded; waits
    // without limit. True only when it started and exited normally with code 0.
    static bool ExecAndWait(const QString& CommandLine);
    // Runs a command line (no shell) in a process group of its own, its output going where this program's
    // goes; waits for it to end only when Wait. A command that cannot start is ignored.
    static void ExecCmd(const QString& CMD, bool Wait);
    // Runs CommandLine through /bin/sh -c in the folder Work (this process's own when empty) and returns its
    // standard output and standard error together, decoded as the locale's 8-bit encoding (UTF-8); empty when
    // it printed nothing or could not start.
    static QString GetDosOutput(const QString& CommandLine, const QString& Work);

    // Copies one file to ToPath (into it, under the same name, when ToPath is a folder), replacing a file
    // there without asking and creating missing folders; the file's permissions go along. A target is
    // written in full or not at all. False for a missing source, a folder, or a file copied onto itself.
    static bool CopyFile(const QString& FromPath, const QString& ToPath);
    // Copies a folder with everything in it, as "cp -r" does: to ToDirPath when that does not exist, into
    // it when it is a folder; existing files are replaced, symbolic links are copied as links, never
    // followed. False when anything could not be copied or ToDirPath lies inside FromDirPath.
    static bool CopyDirectory(const QString& FromDirPath, const QString& ToDirPath);
    // Deletes a folder and everything in it (or a single file), for good. A symbolic link is removed as a
    // link: nothing outside the folder is ever deleted through one. False when anything stays.
    static bool DeleteDirectory(const QString& DirPath);
    // The size in bytes of a file (through symbolic links), 0 for a folder, -1 when there is nothing there.
    static qint64 GetSizeOfFile(const QString& FilePath);
    // Fills FileList with the full paths of the entries directly inside RootDir whose names match FileMask
    // (wildcards * ? [..], case ignored, hidden ones included; "*.*" matches every name; an empty mask none),
    // the folders first when IncludeDirs (otherwise none), in the file system's order.
    static void GetDirectoryFiles(const QString& RootDir, bool IncludeDirs, QStringList& FileList,
                                  const QString& FileMask);
    // True when a new file could take the name: not empty, no NUL character, no component longer than 255
    // bytes, at most 4095 bytes in all, and nothing there yet.
    static bool IsValidFilePath(const QString& FileName);
    // FileName made absolute against BaseDir when relative, with "." and ".." and doubled separators
    // removed by text alone (symbolic links are not resolved); a trailing separator stays.
    static QString ExpandFileNameRelBaseDir(const QString& FileName, const QString& BaseDir);
    // The target of a link: a symbolic link's target as an absolute path; a desktop entry's program (the
    // first word of Exec, unquoted, as written) or, for a Link entry, its URL. Empty when unreadable.
    static QString GetLnkFilePath(const QString& LnkFilePath);
    // Removes a UTF-8 byte-order mark from the start of the file; any other file stays byte for byte. The
    // new content is written to a temporary file that then replaces the file, so a failure never leaves a
    // cut file. Throws EFileStreamError for a file that cannot be read, is shorter than 3 bytes, or cannot
    // be replaced.
    static void RemoveUTFBoomFromFile(const QString& FilePath);
    // Draws the icon of a file into Bitmap at the icon's size: the first image of an icon file (.ico), the
    // Icon of a desktop entry or of the desktop entry that starts an executable, otherwise the icon theme's
    // icon for the file's type (32 pixels). False, Bitmap unchanged, when none is found.
    static bool ExtractExeIcon(const QString& FilePath, QImage& Bitmap);
    // The width in pixels of Str on one line in AFont, as drawn on the screen.
    static int TrueFontWidth(const QFont& AFont, const QString& Str);
    // Presses and releases a key given by its Windows virtual-key code through the X test extension, to the
    // window that has the input focus; nothing without an X display or for a code with no key.
    static void PressKey(int VirtualKey);
};
