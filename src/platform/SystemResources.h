#pragma once

#include <QString>
#include <QtGlobal>

// What the machine has left: memory, disk space, which processes still live. Any thread.
class TSystemResources
{
public:
    TSystemResources() = delete;

    // Bytes of physical memory; 0 where the system does not say.
    static qint64 PhysicalMemory();
    // Bytes free for an ordinary user on the file system that holds `path`; -1 where it cannot be told.
    static qint64 FreeSpace(const QString& path);
    // Whether a process of this id still runs (or runs under another user).
    static bool ProcessAlive(qint64 pid);
    static qint64 CurrentProcessId();
    // A file in `folder` for this user alone (0600) that has no name, so nothing is left of it once its
    // descriptor closes, crash or not, and no other file can stand in its way. Made nameless where the file
    // system can (O_TMPFILE); elsewhere made under `fallbackName` with its XXXXXX made unique (O_EXCL) and
    // unlinked at once. `nameless` false takes that second way, as on such a file system.
    // The descriptor (close-on-exec), or -1 with errno set.
    static int CreateUnnamedFile(const QString& folder, const QString& fallbackName, bool nameless = true);
};
