/*
 * Parses the update server's two answers without touching the network or a file. ReadVersionText
 * takes only the month/day/year date in parentheses from the version text. It reports an
 * unreadable date through Failure, and a missing one by leaving both fields empty.
 * ReadAnnouncement checks the key: value lines strictly and turns them into the release date, the
 * installer name, its size and its raw SHA-256. It stops at the first broken rule and returns it
 * as Refusal, with the other fields at their defaults. Both functions are static and keep no
 * state, so they can be called in any order.
 */
#include "dialogs/UpdateAnnouncement.h"

#include "helpers/StrUtils.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

// Compared byte for byte with the first line after one trailing CR is cut; any other format name
// is refused.
const QByteArray TUpdateAnnouncement::FirstLine = QByteArrayLiteral("Fennick release announcement 1");

namespace {

// Blanks and control characters, the way they are cut from both ends of the version text.
bool IsBlankOrControl(QChar c)
{
    // Code units up to U+0020, and DEL. Other Unicode blanks, such as U+00A0, stay in the text.
    return c.unicode() <= 0x20 || c.unicode() == 0x7f;
}

// A part of the version text's date, or nothing with the failure's message.
std::optional<int> ReadDatePart(const QString& piece, QString& failure)
{
    // One to nine digits keep toInt within int, since the largest, 999999999, is below 2^31. A
    // blank inside a piece fails the anchored match, because only the ends of the whole text were
    // trimmed.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!integer.match(piece).hasMatch()) {
        failure = QStringLiteral("\"%1\" is not a valid integer value").arg(piece);
        return std::nullopt;
    }
    return piece.toInt();
}

} // namespace

TUpdateAnnouncement::TVersionText TUpdateAnnouncement::ReadVersionText(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsBlankOrControl(text.at(end - 1)))
        --end;
    text = text.mid(begin, end - begin);

    // The version number may stand before the "("; it is not read.
    const qsizetype open = text.indexOf(u'(');
    // Without a "(" both fields stay empty, which counts as no newer release.
    if (open < 0)
        return {};
    // Takes everything after the first "(" and removes every ")", so "2018.2 (12/11/2017)" leaves
    // "12/11/2017" to be exploded on "/".
    const TArrayStrings pieces = TStrUtils::ExplodeStrings(QStringLiteral("/"), text.mid(open + 1).remove(u')'));
    if (pieces.size() != 3)
        return {};
    TVersionText result;
    // Each part is read only if the one before it was read, so Failure names the first bad part:
    // "12/x/2017" reports "x" and never reads 2017.
    const std::optional<int> month = ReadDatePart(pieces.at(0), result.Failure);
    const std::optional<int> day = month ? ReadDatePart(pieces.at(1), result.Failure) : std::nullopt;
    const std::optional<int> year = day ? ReadDatePart(pieces.at(2), result.Failure) : std::nullopt;
    if (!year)
        return result;
    // The parts come in month, day, year order, so 12/11/2017 gives 11 December 2017. A day such
    // as 2/30/2017, or any year outside 1 to 9999, ends in the invalid-date message.
    const QDate date(*year, *month, *day);
    if (!date.isValid() || *year < 1 || *year > 9999)
        result.Failure = QStringLiteral("%1/%2/%3 is not a valid date").arg(*month).arg(*day).arg(*year);
    else
        result.ReleaseDate = date;
    return result;
}

namespace {

const QByteArray ReleaseDateKey = QByteArrayLiteral("release-date");
const QByteArray InstallerKey = QByteArrayLiteral("installer");
const QByteArray InstallerSizeKey = QByteArrayLiteral("installer-size");
const QByteArray InstallerSha256Key = QByteArrayLiteral("installer-sha256");

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsKey(const QByteArray& key)
{
    // Non-empty and only a to z, digits and dashes: "installer-size" passes, while "Installer" and
    // "size_" do not.
    return !key.isEmpty() && std::all_of(key.cbegin(), key.cend(),
                                         [](char c) { return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-'; });
}

std::optional<QDate> ReadIsoDate(const QByteArray& value)
{
    // Only the exact YYYY-MM-DD shape passes, with digits in the eight fixed places, so "2017-1-5"
    // or a signed year is refused before toInt runs.
    if (value.size() != 10 || value.at(4) != '-' || value.at(7) != '-')
        return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!IsDigit(value.at(i)))
            return std::nullopt;
    }
    const QDate date(value.left(4).toInt(), value.mid(5, 2).toInt(), value.mid(8, 2).toInt());
    // QDate rejects impossible days, so "2017-02-30" passes the shape check but ends here.
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

// A size in bytes, 1 up to the cap, written without a sign or leading zeros.
std::optional<qint64> ReadSize(const QByteArray& value)
{
    // At most 18 digits keep toLongLong from overflowing. A leading '0' refuses both "0" and
    // padded forms such as "048". The cap, 512 MiB, is 536870912 bytes.
    if (value.isEmpty() || value.size() > 18 || value.at(0) == '0' ||
        !std::all_of(value.cbegin(), value.cend(), IsDigit))
        return std::nullopt;
    const qint64 size = value.toLongLong();
    if (size < 1 || size > TUpdateAnnouncement::MaxInstallerSize)
        return std::nullopt;
    return size;
}

std::optional<QByteArray> ReadSha256(const QByteArray& value)
{
    // Only small hexadecimal digits pass, so an upper-case hash is refused. 64 digits decode to 32
    // raw bytes.
    if (value.size() != 64 ||
        !std::all_of(value.cbegin(), value.cend(), [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    return QByteArray::fromHex(value);
}

// Only Refusal is set; every field keeps its default.
TUpdateAnnouncement::TAnnouncement Refused(const QString& reason)
{
    TUpdateAnnouncement::TAnnouncement refused;
    refused.Refusal = reason;
    return refused;
}

} // namespace

TUpdateAnnouncement::TAnnouncement TUpdateAnnouncement::ReadAnnouncement(const QByteArray& bytes)
{
    // The size is checked before the byte scan, so an oversized answer is never scanned.
    if (bytes.size() > MaxAnnouncementSize)
        return Refused(
            QStringLiteral("it has %1 bytes, more than the %2 allowed").arg(bytes.size()).arg(MaxAnnouncementSize));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        // Only 0x20 to 0x7e, LF and CR pass. The position is counted from one, so a tab at the
        // start is reported as "byte 1 (0x09)".
        if ((c < 0x20 || c > 0x7e) && c != '\n' && c != '\r')
            return Refused(QStringLiteral("byte %1 (0x%2) is no printable ASCII character")
                               .arg(i + 1)
                               .arg(c, 2, 16, QLatin1Char('0')));
    }

    // Splitting "A\nB\n" yields A, B and an empty piece, and only that last empty piece is
    // dropped. In "A\nB\n\n" the second empty line survives and is refused below as no key: value
    // line. Empty input becomes one empty line and fails the first-line check.
    QList<QByteArray> lines = bytes.split('\n');
    // The last line may end with a newline or not.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        // Only one CR is cut per line. A line ending in two keeps one and is refused below for a
        // carriage return inside.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (lines.isEmpty() || lines.first() != FirstLine)
        return Refused(QStringLiteral("the first line is not \"%1\"").arg(QString::fromLatin1(FirstLine)));

    QHash<QByteArray, QByteArray> values;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const QString where = QStringLiteral("line %1").arg(i + 1);
        if (line.contains('\r'))
            return Refused(where + QStringLiteral(" holds a carriage return inside"));
        // The split is at the first ": ", and any later ": " belongs to the value. "key:value"
        // without the blank is refused.
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            return Refused(where + QStringLiteral(" is no \"key: value\" line"));
        const QByteArray key = line.left(colon);
        const QByteArray value = line.mid(colon + 2);
        if (!IsKey(key))
            return Refused(where + QStringLiteral(" has no key of small letters, digits and dashes"));
        if (value.isEmpty() || value.startsWith(' ') || value.endsWith(' '))
            return Refused(where + QStringLiteral(" has an empty value or blanks around it"));
        // Repeats are refused for every key, unknown ones included, even though unknown keys are
        // otherwise only stored.
        if (values.contains(key))
            return Refused(where + QStringLiteral(" names %1 a second time").arg(QString::fromLatin1(key)));
        values.insert(key, value);
    }
    // The required keys are checked only after every line has passed, so a line's own error is
    // reported before a missing key.
    for (const QByteArray& key : {ReleaseDateKey, InstallerKey, InstallerSizeKey, InstallerSha256Key}) {
        if (!values.contains(key))
            return Refused(QStringLiteral("it has no %1 line").arg(QString::fromLatin1(key)));
    }

    // Builds key "value" for the messages. The bytes are printable ASCII, so Latin-1 decoding is
    // exact.
    const auto quoted = [&values](const QByteArray& key) {
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(key), QString::fromLatin1(values.value(key)));
    };
    const std::optional<QDate> date = ReadIsoDate(values.value(ReleaseDateKey));
    if (!date)
        return Refused(quoted(ReleaseDateKey) + QStringLiteral(" is no date written year-month-day"));
    const QByteArray installer = values.value(InstallerKey);
    // Refuses names containing '/' and the names "." and ".."; any other name is kept as sent.
    if (installer.contains('/') || installer == "." || installer == "..")
        return Refused(quoted(InstallerKey) + QStringLiteral(" is no file name"));
    const std::optional<qint64> size = ReadSize(values.value(InstallerSizeKey));
    if (!size)
        return Refused(quoted(InstallerSizeKey) +
                       QStringLiteral(" is no size from 1 to %1 bytes").arg(MaxInstallerSize));
    const std::optional<QByteArray> sha256 = ReadSha256(values.value(InstallerSha256Key));
    if (!sha256)
        return Refused(quoted(InstallerSha256Key) + QStringLiteral(" is not 64 small hexadecimal digits"));

    TAnnouncement announcement;
    announcement.ReleaseDate = *date;
    announcement.Installer = QString::fromLatin1(installer);
    announcement.InstallerSize = *size;
    announcement.InstallerSha256 = *sha256;
    return announcement;
}
