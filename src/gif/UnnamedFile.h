#pragma once

#include <QString>
#include <QtGlobal>

// Files that hold a process's overflow (frames past a memory budget): private, nameless, read and written at
// offsets. Below every floor that spills, so each takes them from here. Any thread.
class TUnnamedFile
{
public:
    TUnnamedFile() = delete;

    // A file in `folder` for this user alone (0600) that has no name, so nothing is left of it once its
    // descriptor closes, crash or not, and no other file can stand in its way. Made nameless where the file
    // system can (O_TMPFILE); elsewhere made under `fallbackName` with its XXXXXX made unique (O_EXCL) and
    // unlinked at once. `nameless` false takes that second way, as on such a file system.
    // The descriptor (close-on-exec), or -1 with errno set.
    static int Create(const QString& folder, const QString& fallbackName, bool nameless = true);
    // Every byte at `offset`, or false with errno saying why. Unbuffered: what returns true is in the file.
    static bool WriteAll(int file, const char* bytes, qint64 size, qint64 offset);
    // Every byte from `offset`, or false: the file ends before (errno 0: it was cut), or cannot be read.
    static bool ReadAll(int file, char* bytes, qint64 size, qint64 offset);
};
