/*
 * Data-driven Qt Test cases for the string and system helpers: byte sizes formatted per locale and
 * with caller-given unit names, splitting and joining strings, filling %d and %s places, the
 * desktop folder path, and opening addresses or files through the desktop. Each *_data slot builds
 * a table of rows. The slot of the same name without the suffix then runs once per row and reads
 * its columns with QFETCH. Cases that change process-wide state, such as the default locale or the
 * current folder, put it back either before the comparison that may end the slot or through a
 * scope guard, so a failed row does not leak into the next.
 */
#include "helpers/StrUtils.h"
#include "helpers/SysUtils.h"
#include "support/UrlCatcher.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <limits>

// QTEST_MAIN runs every private slot of this class as a test case, in the order they are declared.
class TestHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A value moves to the next unit only when it is strictly above 1024 of the current one. So
    // 1024 stays "1024 bytes", while 1025 becomes 1025/1024 ≈ 1.001, shown as "1 KB" with its
    // trailing zeros dropped. Fractions keep at most two digits: 3000000/1048576 = 2.861… gives
    // "2.86 MB".
    void formatByteSize_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");

        const QString point = QStringLiteral("en_US"), comma = QStringLiteral("es_ES");
        QTest::newRow("zero shows no digit") << point << qint64(0) << " bytes";
        QTest::newRow("500") << point << qint64(500) << "500 bytes";
        QTest::newRow("1024 stays bytes") << point << qint64(1024) << "1024 bytes";
        QTest::newRow("1025") << point << qint64(1025) << "1 KB";
        QTest::newRow("1536") << point << qint64(1536) << "1.5 KB";
        QTest::newRow("2^20 stays KB") << point << qint64(1048576) << "1024 KB";
        QTest::newRow("just above 2^20") << point << qint64(1048577) << "1 MB";
        QTest::newRow("3000000") << point << qint64(3000000) << "2.86 MB";
        QTest::newRow("2^30 stays MB") << point << qint64(1073741824) << "1024 MB";
        QTest::newRow("2 GB") << point << qint64(2147483648) << "2 GB";
        // 5 × 2^30 + 2^29 = 5.5 × 2^30 lies past the 32-bit range and still comes out as "5.5 GB".
        QTest::newRow("above 32 bits") << point << qint64(5) * 1073741824 + 536870912 << "5.5 GB";
        // 1048575 / 1024 = 1023.999…, which rounds to 1024 at two digits; the row expects the
        // value to stay in KB rather than move to MB after rounding.
        QTest::newRow("rounds up to the unit") << point << qint64(1048575) << "1024 KB";
        QTest::newRow("negative") << point << qint64(-5) << "-5 bytes";
        // Every size has a sound text, up to both ends of the range: the digits are exact, not rounded off.
        QTest::newRow("negative above -2^10") << point << qint64(-2048) << "-2048 bytes";
        QTest::newRow("negative beyond -10^17") << point << qint64(-123456789012345678) << "-123456789012345678 bytes";
        QTest::newRow("smallest") << point << std::numeric_limits<qint64>::min() << "-9223372036854775808 bytes";
        // 2^63 − 1 divided by 2^30 is just below 2^33 = 8589934592, and rounding to two digits
        // lifts it to that whole number.
        QTest::newRow("largest") << point << std::numeric_limits<qint64>::max() << "8589934592 GB";
        // 1000 × 2^30 + (2^30 − 1) is 1000.99999… GB, which rounds past .99 to "1001 GB".
        QTest::newRow("rounds up to the next whole") << point << qint64(1073741824) * 1000 + 1073741823 << "1001 GB";
        // 1152 / 1024 = 1.125 exactly; the half at the third digit rounds up to 1.13.
        QTest::newRow("half a hundredth rounds up") << point << qint64(1152) << "1.13 KB";
        // es_ES writes a decimal comma, so the same 1536 bytes read "1,5 KB"; the unit names do
        // not change with the locale.
        QTest::newRow("comma") << comma << qint64(1536) << "1,5 KB";
        QTest::newRow("comma, two digits") << comma << qint64(3000000) << "2,86 MB";
    }

    // The default locale is switched only around the call and restored before QCOMPARE. A failing
    // QCOMPARE returns from the slot, so restoring after it would leave es_ES set for later rows.
    // A default-constructed QLocale holds the current default, and that is what gets put back.
    void formatByteSize()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        const QLocale previous;
        QLocale::setDefault(QLocale(locale));
        const QString text = TSysUtils::FormatByteSize(bytes);
        QLocale::setDefault(previous);
        QCOMPARE(text, expected);
    }

    // Units named by the caller (a translated text); names not given stay as they are.
    void formatByteSizeWithUnits()
    {
        const QLocale previous;
        // The C locale fixes the decimal point whatever the machine's locale is. The scope guard
        // restores the previous default even when a QCOMPARE below ends the slot early.
        QLocale::setDefault(QLocale::c());
        const auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });
        // The four names stand for bytes, KB, MB and GB, in that order.
        const QStringList russian{QStringLiteral("байт"), QStringLiteral("КБ"), QStringLiteral("МБ"),
                                  QStringLiteral("ГБ")};
        QCOMPARE(TSysUtils::FormatByteSize(500, russian), QStringLiteral("500 байт"));
        QCOMPARE(TSysUtils::FormatByteSize(1048577, russian), QStringLiteral("1 МБ"));
        QCOMPARE(TSysUtils::FormatByteSize(2147483648, russian), QStringLiteral("2 ГБ"));
        // With a single name given, only the byte unit is replaced: 1536 bytes still shows the
        // default "KB", while the next row's 5 bytes uses the given name.
        QCOMPARE(TSysUtils::FormatByteSize(1536, {QStringLiteral("octets")}), QStringLiteral("1.5 KB"));
        QCOMPARE(TSysUtils::FormatByteSize(5, {QStringLiteral("octets")}), QStringLiteral("5 octets"));
    }

    // Splitting keeps empty pieces, so "a//b" gives "a", "", "b" and "a/" gives "a", "". An empty
    // string gives one empty piece, and an empty separator does not split at all.
    void explode_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("str");
        QTest::addColumn<QStringList>("pieces");

        QTest::newRow("date") << "/"
                              << "4/5/2017" << QStringList{"4", "5", "2017"};
        QTest::newRow("empty piece inside") << "/"
                                            << "a//b" << QStringList{"a", "", "b"};
        QTest::newRow("trailing separator") << "/"
                                            << "a/" << QStringList{"a", ""};
        QTest::newRow("no separator") << "/"
                                      << "abc" << QStringList{"abc"};
        QTest::newRow("empty string") << "/"
                                      << "" << QStringList{""};
        QTest::newRow("empty separator") << ""
                                         << "a/b" << QStringList{"a/b"};
        // "--" matches only as a whole, so the single dash in "b-c" stays inside the piece.
        QTest::newRow("longer separator") << "--"
                                          << "a--b-c" << QStringList{"a", "b-c"};
        // Matching is case-sensitive: the lowercase "x" is not the separator "X".
        QTest::newRow("case-sensitive") << "X"
                                        << "axbXc" << QStringList{"axb", "c"};
    }

    // Each row is also run backwards through ImplodeStrings, so every row here has to be a
    // lossless split, including the empty-string and empty-separator rows.
    void explode()
    {
        QFETCH(QString, separator);
        QFETCH(QString, str);
        QFETCH(QStringList, pieces);
        QCOMPARE(TStrUtils::ExplodeStrings(separator, str), pieces);
        // Joining the pieces again gives back the string.
        QCOMPARE(TStrUtils::ImplodeStrings(separator, pieces), str);
    }

    // The separator goes only between pieces. No pieces give "", one piece gives itself, and two
    // empty pieces give a single separator.
    void implode_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("joined");

        QTest::newRow("none") << "/" << QStringList{} << "";
        QTest::newRow("one") << "/" << QStringList{"a"} << "a";
        QTest::newRow("two empty") << "/" << QStringList{"", ""} << "/";
        QTest::newRow("three") << ", " << QStringList{"a", "b", "c"} << "a, b, c";
    }

    void implode()
    {
        QFETCH(QString, separator);
        QFETCH(QStringList, pieces);
        QFETCH(QString, joined);
        QCOMPARE(TStrUtils::ImplodeStrings(separator, pieces), joined);
    }

    // Each %d takes the next number and each %s the next text. The two kinds keep separate
    // counters, so the lists fill the text in whatever order the kinds appear.
    void fillPlaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected");

        using N = QList<qint64>;
        // Non-Latin text around the places passes through unchanged.
        QTest::newRow("two numbers in order") << "处理帧 %d of %d" << N{3, 12} << QStringList() << "处理帧 3 of 12";
        QTest::newRow("number and text") << "帧: %d - 大小: %s" << N{5} << QStringList{"1.5 KB"}
                                         << "帧: 5 - 大小: 1.5 KB";
        QTest::newRow("kinds in another order")
            << "Size: %s, frames: %d" << N{5} << QStringList{"1.5 KB"} << "Size: 1.5 KB, frames: 5";
        // The text "50%d" put in for %s is not scanned again. The following %d still takes 7, and
        // the inserted "%d" stays literal.
        QTest::newRow("a filled value is not read again") << "%s and %d" << N{7} << QStringList{"50%d"} << "50%d and 7";
        // There is one number for two %d places, so the second place is left as written.
        QTest::newRow("a place with no value stays") << "%d of %d" << N{1} << QStringList() << "1 of %d";
        // A "%" at the very end has no conversion letter after it and is copied unchanged.
        QTest::newRow("a lone percent sign at the end") << "100%" << N{1} << QStringList() << "100%";
        // %x is not a known place. It stays as text and does not use up the number, which goes to
        // the %d.
        QTest::newRow("other conversions untouched") << "%x %d" << N{-4} << QStringList() << "%x -4";
        QTest::newRow("surplus values ignored") << "no places" << N{1, 2} << QStringList{"a"} << "no places";
    }

    void fillPlaces()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, numbers);
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        QCOMPARE(TStrUtils::FillPlaces(text, numbers, texts), expected);
    }

    // The helper's path is the platform's writable desktop location in native separators, with
    // exactly one separator added at the end. chopped(1) removes that one character before the
    // comparison.
    void desktopPathEndsWithSeparator()
    {
        const QString path = TSysUtils::GetUserDesktopDirPath();
        QVERIFY(path.endsWith(QDir::separator()));
        QCOMPARE(path.chopped(1),
                 QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    }

    // The token <dir> in a path is replaced by the row's temporary folder before the call.
    void shellOpen_data()
    {
        QTest::addColumn<QString>("path");
        // "address": opened as given; "file": opened as the file's absolute path; "none": not opened, false.
        QTest::addColumn<QString>("opens");

        QTest::newRow("web address") << "https://orvath.example/fennick/?lang=es-ES#top"
                                     << "address";
        QTest::newRow("plain http") << "http://orvath.example/"
                                    << "address";
        QTest::newRow("mail link") << "mailto:support@orvath.example?subject=Fennick"
                                   << "address";
        QTest::newRow("file address") << "file:///tmp/fennick.gif"
                                      << "address";
        // Relative names resolve against the current folder, which shellOpen sets to the temporary
        // folder holding present.gif.
        QTest::newRow("relative file") << "present.gif"
                                       << "file";
        // "sub/../present.gif" must come out cleaned to "<dir>/present.gif"; "sub" is a real
        // folder, so the ".." passes through it.
        QTest::newRow("relative file in a folder") << "sub/../present.gif"
                                                   << "file";
        // Read as an address, "#" would start a fragment and the blank would need encoding. As an
        // existing file, the name is opened by its path.
        QTest::newRow("blank and hash in a file name") << "a #1.gif"
                                                       << "file";
        QTest::newRow("absolute file") << "<dir>/present.gif"
                                       << "file";
        // A name of a file that is not there is no web address.
        QTest::newRow("missing file") << "Fennick.exe"
                                      << "none";
        QTest::newRow("missing absolute file") << "<dir>/Fennick.exe"
                                               << "none";
        // The name looks like a host name, but it has no scheme and is no existing file, so
        // nothing is opened.
        QTest::newRow("host-like name") << "www.orvath.example"
                                        << "none";
        // One letter before the colon is a drive, not a scheme.
        QTest::newRow("drive path") << "C:\\Users\\Public\\Fennick.exe"
                                    << "none";
        QTest::newRow("empty") << ""
                               << "none";
        // An address no desktop here can open: the failure is reported.
        QTest::newRow("unknown scheme") << "fennick-no-such-scheme:thing"
                                        << "none";
    }

    // Each row gets a fresh temporary folder holding present.gif, "a #1.gif" and an empty "sub"
    // folder, so relative rows can be resolved there.
    void shellOpen()
    {
        QFETCH(QString, path);
        QFETCH(QString, opens);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"present.gif", "a #1.gif"}) {
            // Opening for writing creates the empty file, and the QFile closes it at the end of
            // each loop pass.
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString previous = QDir::currentPath();
        // The current folder is changed so that relative rows resolve inside the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        path.replace(QLatin1String("<dir>"), dir.path());

        // The recorder is set up for http, https, mailto and file; the URLs that were opened are
        // read back from its Opened list.
        TUrlCatcher recorder({"http", "https", "mailto", "file"});
        QString error;
        // error receives a text when the call returns false.
        const bool opened = TSysUtils::ShellOpen(path, &error);
        // The previous folder is restored right after the call, before any check that could end
        // the slot.
        QDir::setCurrent(previous);

        // A refused path must open nothing and leave an error text that names the path; QVERIFY2
        // prints that text on failure.
        if (opens == u"none") {
            QVERIFY(!opened);
            QCOMPARE(recorder.Opened, QList<QUrl>());
            QVERIFY2(error.contains(path), qPrintable(error));
            return;
        }
        QVERIFY(opened);
        QCOMPARE(recorder.Opened.size(), 1);
        const QUrl url = recorder.Opened.first();
        if (opens == u"address") {
            // An address must reach the opener unchanged: encoding it fully gives back exactly the
            // input, query and fragment included.
            QCOMPARE(url.toString(QUrl::FullyEncoded), path);
        } else {
            QCOMPARE(url.scheme(), QStringLiteral("file"));
            // A file is opened as a file URL of its absolute, cleaned path, for example
            // "sub/../present.gif" → "<dir>/present.gif".
            QCOMPARE(url.toLocalFile(), QDir::cleanPath(QDir(dir.path()).absoluteFilePath(path)));
        }
    }
};

QTEST_MAIN(TestHelpers)
#include "test_helpers.moc"
