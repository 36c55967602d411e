// Any bytes as the release announcement, read by TUpdateAnnouncement::ReadAnnouncement. What must hold: a
// refusal with empty fields, or fields without one; taken fields are in their ranges (a date, a file name, a
// size from 1 byte to the cap, 32 bytes of hash), each stands in the text as a line of its own, and written
// again in the release script's form they read back the same; a text over the cap, one with a byte that is not
// printable ASCII or a line end, and one whose first line is changed are refused.

#include "FuzzSupport.h"
#include "dialogs/UpdateAnnouncement.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

namespace {

using FuzzSupport::Require;

QByteArray Written(const TUpdateAnnouncement::TAnnouncement& fields)
{
    return TUpdateAnnouncement::FirstLine + "\nrelease-date: " + fields.ReleaseDate.toString(Qt::ISODate).toLatin1() +
           "\ninstaller: " + fields.Installer.toLatin1() +
           "\ninstaller-size: " + QByteArray::number(fields.InstallerSize) +
           "\ninstaller-sha256: " + fields.InstallerSha256.toHex() + "\n";
}

bool Same(const TUpdateAnnouncement::TAnnouncement& a, const TUpdateAnnouncement::TAnnouncement& b)
{
    return a.ReleaseDate == b.ReleaseDate && a.Installer == b.Installer && a.InstallerSize == b.InstallerSize &&
           a.InstallerSha256 == b.InstallerSha256 && a.Refusal == b.Refusal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TUpdateAnnouncement::TAnnouncement read = TUpdateAnnouncement::ReadAnnouncement(bytes);

    const bool printable = std::all_of(bytes.cbegin(), bytes.cend(),
                                       [](char c) { return (c >= 0x20 && c <= 0x7e) || c == '\n' || c == '\r'; });
    if (bytes.size() > TUpdateAnnouncement::MaxAnnouncementSize || !printable)
        Require(!read.Refusal.isEmpty(), "taken, though too large or not printable ASCII");

    if (!read.Refusal.isEmpty()) {
        Require(read.ReleaseDate.isNull() && read.Installer.isEmpty() && read.InstallerSize == 0 &&
                    read.InstallerSha256.isEmpty(),
                "fields beside a refusal");
        return 0;
    }

    Require(read.ReleaseDate.isValid() && read.ReleaseDate.year() >= 1, "no date");
    Require(!read.Installer.isEmpty() && !read.Installer.contains(u'/') && read.Installer != u"." &&
                read.Installer != u"..",
            "no file name");
    Require(read.InstallerSize >= 1 && read.InstallerSize <= TUpdateAnnouncement::MaxInstallerSize,
            "a size out of range");
    Require(read.InstallerSha256.size() == 32, "a hash that is not 32 bytes");

    // Every field stands in the text as a line of its own, written as the release script writes it.
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    Require(lines.first() == TUpdateAnnouncement::FirstLine, "taken without the format's first line");
    const QList<QByteArray> written = Written(read).split('\n');
    for (const QByteArray& line : written) {
        if (!line.isEmpty())
            Require(lines.contains(line), "a field that is not a line of the text");
    }
    Require(Same(TUpdateAnnouncement::ReadAnnouncement(Written(read)), read), "the fields do not read back");

    QByteArray changed = bytes;
    changed[0] = char(changed[0] ^ 0x20);
    Require(!TUpdateAnnouncement::ReadAnnouncement(changed).Refusal.isEmpty(), "taken with another first line");
    return 0;
}
