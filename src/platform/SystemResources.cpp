#include "platform/SystemResources.h"

#include <QCoreApplication>
#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

qint64 TSystemResources::PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

qint64 TSystemResources::FreeSpace(const QString& path)
{
    const QStorageInfo storage(path);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

bool TSystemResources::ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: it lives, under another user.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

qint64 TSystemResources::CurrentProcessId()
{
    return QCoreApplication::applicationPid();
}

int TSystemResources::CreateUnnamedFile(const QString& folder, const QString& fallbackName, bool nameless)
{
    const QByteArray where = QFile::encodeName(folder);
    if (nameless) {
        // O_EXCL: it can never be given a name afterwards either.
        const int file = open(where.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        // EISDIR: a kernel that does not know O_TMPFILE took it for opening the folder.
        if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
            return file;
    }
    QByteArray name = where + '/' + QFile::encodeName(fallbackName);
    const qsizetype unique = name.lastIndexOf("XXXXXX");
    if (unique < where.size()) {
        errno = EINVAL;
        return -1;
    }
    const int file = mkostemps(name.data(), int(name.size() - unique - 6), O_CLOEXEC);
    if (file < 0)
        return -1;
    // ENOENT: someone else's clean-up took the name first, which is as good.
    if (unlink(name.constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        close(file);
        errno = error;
        return -1;
    }
    return file;
}
