/*
 * Thin wrappers over POSIX calls, Qt and TUnnamedFile that report memory, free disk space and
 * process state.
 */
#include "platform/SystemResources.h"

#include "gif/UnnamedFile.h"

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
    // sysconf answers -1 when it does not know a value, so a non-positive count or page size gives
    // 0.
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
    return TUnnamedFile::Create(folder, fallbackName, nameless);
}
