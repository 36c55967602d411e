#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// What the update server says about its newest release, read from the bytes it sent; never instantiated.
// Nothing here touches the network or a file, so any bytes may be given.
//
// The version text, one line such as "2018.2 (12/11/2017)", tells whether a release is newer than this
// program. It is not signed, so before anything is downloaded the announcement must confirm it: a few lines
// that the release key signed (the detached signature lies beside it), naming the release date, the installer
// and the installer's size and SHA-256:
//
//     Fennick release announcement 1
//     release-date: 2017-12-12
//     installer: fennick_amd64.deb
//     installer-size: 48213004
//     installer-sha256: 3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b
//
// The first line names the format. Every other line is "key: value" (one colon and one blank), the known keys
// each exactly once, in any order; a line of an unknown key is passed over, so that a later release may add
// some. Printable ASCII only; lines end with LF (CR LF is taken too), the last one may end without.
class TUpdateAnnouncement
{
public:
    TUpdateAnnouncement() = delete;

    // The most each answer of the update server may carry; more is refused as soon as it shows.
    static constexpr qint64 MaxVersionTextSize = 4096;
    static constexpr qint64 MaxAnnouncementSize = 4096;
    static constexpr qint64 MaxInstallerSize = 512LL * 1024 * 1024;

    static const QByteArray FirstLine;

    // The version text's date. No date and no failure: the text names no date (no "(" or not three parts),
    // which counts as no newer release. A failure: a part is no integer, or the parts make no date.
    struct TVersionText
    {
        QDate ReleaseDate;
        QString Failure;
    };
    static TVersionText ReadVersionText(const QByteArray& bytes);

    // The announcement's fields, or the reason it was refused (then the fields are empty).
    struct TAnnouncement
    {
        QDate ReleaseDate;
        QString Installer;
        qint64 InstallerSize = 0;
        // 32 raw bytes.
        QByteArray InstallerSha256;
        QString Refusal;
    };
    static TAnnouncement ReadAnnouncement(const QByteArray& bytes);
};
