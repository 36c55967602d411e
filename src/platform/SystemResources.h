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
};
