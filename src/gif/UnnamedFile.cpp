#include "gif/UnnamedFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int TUnnamedFile::Create(const QString& folder, const QString& fallbackName, bool nameless)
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

bool TUnnamedFile::WriteAll(int file, const char* bytes, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(file, bytes, size_t(size), off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        // Cut short (at a file-size limit, say): the rest is tried, and the reason shows then.
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool TUnnamedFile::ReadAll(int file, char* bytes, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t got = pread(file, bytes, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = 0;
            return false;
        }
        bytes += got;
        size -= got;
        offset += got;
    }
    return true;
}
