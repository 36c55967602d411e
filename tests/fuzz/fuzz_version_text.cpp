// Any bytes as the update server's version text ("2018.2 (12/11/2017)"), read by
// TUpdateAnnouncement::ReadVersionText. What must hold: a date or a failure, never both; a date lies in the
// years 1 to 9999 and reads back from its own "(month/day/year)"; a text without "(" names nothing; whatever
// stands before the first "(" (a version number) changes nothing; a failure is one of the two kinds there are.

#include "FuzzSupport.h"
#include "dialogs/UpdateAnnouncement.h"

#include <QByteArray>
#include <QString>

namespace {

using FuzzSupport::Require;

bool Same(const TUpdateAnnouncement::TVersionText& a, const TUpdateAnnouncement::TVersionText& b)
{
    return a.ReleaseDate == b.ReleaseDate && a.Failure == b.Failure;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TUpdateAnnouncement::TVersionText read = TUpdateAnnouncement::ReadVersionText(bytes);

    Require(!(read.ReleaseDate.isValid() && !read.Failure.isEmpty()), "a date beside a failure");
    Require(read.ReleaseDate.isNull() || read.ReleaseDate.isValid(), "a date that is neither null nor valid");
    if (!bytes.contains('('))
        Require(read.ReleaseDate.isNull() && read.Failure.isEmpty(), "a text without \"(\" named something");

    if (read.ReleaseDate.isValid()) {
        const QDate date = read.ReleaseDate;
        Require(date.year() >= 1 && date.year() <= 9999, "a year out of range");
        const QByteArray own =
            QStringLiteral("(%1/%2/%3)").arg(date.month()).arg(date.day()).arg(date.year()).toLatin1();
        Require(TUpdateAnnouncement::ReadVersionText(own).ReleaseDate == date, "the date does not read back");
    }
    if (!read.Failure.isEmpty())
        Require(read.Failure.endsWith(QLatin1String(" is not a valid integer value")) ||
                    read.Failure.endsWith(QLatin1String(" is not a valid date")),
                "a failure of an unknown kind");

    // A version number before the text: the date is read after the first "(" alone.
    Require(Same(TUpdateAnnouncement::ReadVersionText("2018.2 " + bytes), read), "the text before \"(\" was read");
    return 0;
}
