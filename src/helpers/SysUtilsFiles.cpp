// The file operations of TSysUtils.
#include "helpers/SysUtils.h"

#include "helpers/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace {

// Writes source's bytes to target through a temporary file that replaces it only when complete.
bool CopyFileContents(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0)
            return false; // out is discarded, the target stays as it was
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got)
            return false;
    }
    return out.commit() && QFile::setPermissions(target, in.permissions());
}

// A symbolic link copied as a link with the same stored target (a relative one stays relative), replacing
// a file or link at target.
bool CopyLink(const QString& link, const QString& target)
{
    QByteArray stored(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), stored.data(), size_t(stored.size()));
    if (length < 0 || length >= stored.size())
        return false;
    stored.truncate(length);
    const QFileInfo there(target);
    if (there.isSymLink() || there.isFile()) {
        if (!QFile::remove(target))
            return false;
    }
    return ::symlink(stored.constData(), QFile::encodeName(target).constData()) == 0;
}

bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QFileInfo& entry : QDir(from).entryInfoList(all)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isSymLink())
            ok = CopyLink(entry.filePath(), target) && ok;
        else if (entry.isDir())
            ok = CopyTree(entry.filePath(), target) && ok;
        else
            ok = CopyFileContents(entry.filePath(), target) && ok;
    }
    return ok;
}

} // namespace

bool TSysUtils::CopyFile(const QString& FromPath, const QString& ToPath)
{
    // The shell's copy without confirmation: a file there is replaced, missing folders are made, and the
    // copy keeps the source's permissions. A folder is no file: CopyDirectory copies those.
    const QFileInfo source(FromPath);
    if (!source.isFile())
        return false;
    QFileInfo target(ToPath);
    if (target.isDir())
        target = QFileInfo(QDir(ToPath).filePath(source.fileName()));
    // Onto itself the copy would gain nothing and, written in place, could lose the file.
    if (target.exists() && target.canonicalFilePath() == source.canonicalFilePath())
        return false;
    if (!QDir().mkpath(target.absolutePath()))
        return false;
    return CopyFileContents(source.filePath(), target.filePath());
}

bool TSysUtils::CopyDirectory(const QString& FromDirPath, const QString& ToDirPath)
{
    const QFileInfo source(FromDirPath);
    if (!source.isDir())
        return false;
    QString target = QDir::cleanPath(QFileInfo(ToDirPath).absoluteFilePath());
    if (QFileInfo(ToDirPath).isDir())
        target += u'/' + QDir(source.absoluteFilePath()).dirName();
    // A copy inside its own source would copy itself without end.
    const QString from = source.canonicalFilePath();
    QString existing = target;
    while (!QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    const QString canonicalTarget =
        QFileInfo(existing).canonicalFilePath() + target.mid(existing.size()); // the part not there yet
    if (canonicalTarget == from || canonicalTarget.startsWith(from + u'/'))
        return false;
    return CopyTree(source.absoluteFilePath(), target);
}

bool TSysUtils::DeleteDirectory(const QString& DirPath)
{
    const QFileInfo item(DirPath);
    if (DirPath.isEmpty() || (!item.exists() && !item.isSymLink()))
        return false;
    // A link, even one to a folder, goes as a link; removeRecursively() deletes a link inside the folder
    // without entering it.
    if (item.isSymLink() || !item.isDir())
        return QFile::remove(DirPath);
    return QDir(DirPath).removeRecursively();
}

qint64 TSysUtils::GetSizeOfFile(const QString& FilePath)
{
    const QFileInfo info(FilePath);
    if (FilePath.isEmpty() || !info.exists())
        return -1;
    return info.isDir() ? 0 : info.size();
}

void TSysUtils::GetDirectoryFiles(const QString& RootDir, bool IncludeDirs, QStringList& FileList,
                                  const QString& FileMask)
{
    FileList.clear();
    // Hidden entries count, as the system's search lists them; an empty mask matches nothing, as there.
    if (RootDir.isEmpty() || !QFileInfo(RootDir).isDir() || FileMask.isEmpty())
        return;
    // "*.*" is every name to a Windows mask, not only those with a dot.
    const QString mask = FileMask == u"*.*" ? QStringLiteral("*") : FileMask;
    const QDir root(RootDir);
    const QDir::Filters common = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (IncludeDirs) {
        for (const QString& name : root.entryList({mask}, QDir::Dirs | common, QDir::Unsorted))
            FileList.append(root.filePath(name));
    }
    for (const QString& name : root.entryList({mask}, QDir::Files | common, QDir::Unsorted))
        FileList.append(root.filePath(name));
}

bool TSysUtils::IsValidFilePath(const QString& FileName)
{
    if (FileName.isEmpty() || FileName.contains(QChar(0)))
        return false;
    const QByteArray bytes = QFile::encodeName(FileName);
    if (bytes.size() > 4095) // PATH_MAX less its terminator
        return false;
    for (const QByteArray& component : bytes.split('/')) {
        if (component.size() > 255) // NAME_MAX
            return false;
    }
    const QFileInfo item(FileName);
    return !item.exists() && !item.isSymLink();
}

QString TSysUtils::ExpandFileNameRelBaseDir(const QString& FileName, const QString& BaseDir)
{
    QString path = FileName;
    if (QDir::isRelativePath(FileName)) {
        path = BaseDir;
        if (!path.endsWith(u'/'))
            path += u'/';
        path += FileName;
    }
    const bool folder = path.endsWith(u'/');
    QString clean = QDir::cleanPath(path);
    // cleanPath() keeps ".." above the root ("/../a"); there is nothing above the root.
    while (clean.startsWith(u"/../") || clean == u"/..")
        clean.remove(0, 3);
    if (clean.isEmpty())
        clean = QStringLiteral("/");
    if (folder && !clean.endsWith(u'/'))
        clean += u'/';
    return clean;
}

QString TSysUtils::GetLnkFilePath(const QString& LnkFilePath)
{
    const QFileInfo link(LnkFilePath);
    if (link.isSymLink())
        return link.symLinkTarget();
    if (!link.isFile() || link.suffix() != u"desktop")
        return QString();
    // A Link entry points at an address; an application entry at its program, as Exec writes it.
    if (TDesktopEntry::Value(LnkFilePath, u"Type") == u"Link")
        return TDesktopEntry::Value(LnkFilePath, u"URL");
    return TDesktopEntry::ExecProgram(TDesktopEntry::Value(LnkFilePath, u"Exec"));
}

void TSysUtils::RemoveUTFBoomFromFile(const QString& FilePath)
{
    QFile file(FilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileStreamError("Cannot open file \"" + FilePath.toStdString() +
                               "\": " + file.errorString().toStdString());
    const QByteArray head = file.read(3);
    if (head.size() < 3)
        throw EFileStreamError("Stream read error in \"" + FilePath.toStdString() + "\"");
    if (head != QByteArrayLiteral("\xEF\xBB\xBF"))
        return;
    // QSaveFile writes beside the file and renames over it: a full disk or a crash leaves the old file.
    QSaveFile out(FilePath);
    if (!out.open(QIODevice::WriteOnly))
        throw EFileStreamError("Cannot write file \"" + FilePath.toStdString() +
                               "\": " + out.errorString().toStdString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            throw EFileStreamError("Stream read error in \"" + FilePath.toStdString() + "\"");
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got)
            break; // commit() reports it
    }
    if (!out.commit())
        throw EFileStreamError("Cannot write file \"" + FilePath.toStdString() +
                               "\": " + out.errorString().toStdString());
}
