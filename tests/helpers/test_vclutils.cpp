// Bitmap comparison and the status-bar hit test of TVclUtils, and the icon and font helpers of TSysUtils.
#include "helpers/SysUtils.h"
#include "helpers/VclUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every byte of every row, padding included, is set to (7y + 13i + 1) mod 256, so neighbouring
// bytes differ and so do rows: row 0 starts 1, 14, and row 1 starts 8.
QImage Pattern(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(0);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            row[i] = uchar(7 * y + 13 * i + 1);
    }
    return image;
}

// The same image with byte i of row y changed (i may point into the padding of the row).
QImage WithByte(QImage image, int y, qsizetype i, uchar value)
{
    // The image is taken by value and scanLine() detaches it, so the caller's image keeps its
    // bytes.
    image.scanLine(y)[i] = value;
    return image;
}

// A 24-bit picture on its own buffer, rows of 12 bytes for 3 pixels: three bytes of padding, set to fill.
QImage Padded24(QByteArray& buffer, char fill)
{
    // The first 9 bytes of each row (3 pixels of 3 bytes) are y·9 + i in both buffers; only bytes
    // 9 to 11, the padding, take the fill value.
    buffer = QByteArray(12 * 2, fill);
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 9; ++i)
            buffer[y * 12 + i] = char(y * 9 + i);
    }
    // The QImage reads the caller's buffer without copying it, which is why the buffers are
    // members: they must outlive the data rows that QTest runs later.
    return QImage(reinterpret_cast<const uchar*>(buffer.constData()), 3, 2, 12, QImage::Format_BGR888);
}

} // namespace

class TestVclUtils : public QObject
{
    Q_OBJECT

    QByteArray FBuffer1, FBuffer2; // behind the padded pictures of one row

private Q_SLOTS:
    void equalsBitmaps_data()
    {
        QTest::addColumn<QImage>("first");
        QTest::addColumn<QImage>("second");
        QTest::addColumn<bool>("equal");

        const QImage rgb24 = Pattern(10, 5, QImage::Format_BGR888);
        QTest::newRow("equal 24-bit") << rgb24 << rgb24.copy() << true;
        // 10 pixels × 3 bytes make 30 data bytes, so byte 29 of row 4 is the last data byte of the
        // picture.
        QTest::newRow("one byte differs in the last row") << rgb24 << WithByte(rgb24, 4, 29, 0xAA) << false;
        QTest::newRow("one byte differs in the first row") << rgb24 << WithByte(rgb24, 0, 0, 0xAA) << false;
        // The conversion swaps the bytes and also changes the format, and the pair is expected to
        // compare unequal.
        QTest::newRow("same size, other format") << rgb24 << rgb24.convertToFormat(QImage::Format_RGB888) << false;
        QTest::newRow("other width") << rgb24 << Pattern(11, 5, QImage::Format_BGR888) << false;
        QTest::newRow("other height") << rgb24 << Pattern(10, 4, QImage::Format_BGR888) << false;
        // No row is compared, so nothing is found equal.
        QTest::newRow("height 0") << QImage() << QImage() << false;
        // Only width × 3 bytes of a row count, not the padding to the next multiple of 4.
        QTest::newRow("24-bit rows differ only in padding")
            << Padded24(FBuffer1, 'a') << Padded24(FBuffer2, 'b') << true;
        const QImage rgb32 = Pattern(6, 3, QImage::Format_RGB32);
        // The row is 6 × 4 = 24 bytes, so byte 23 is the unused top byte of the last pixel;
        // Pattern set it to (14 + 299 + 1) mod 256 = 58, so writing 0 really changes it.
        QTest::newRow("32-bit: the unused byte counts") << rgb32 << WithByte(rgb32, 2, 23, 0) << false;
        const QImage rgb16 = Pattern(5, 3, QImage::Format_RGB16);
        // 5 pixels × 2 bytes make 10 data bytes, so byte 9 is the last one; it held 7 + 117 + 1 =
        // 125.
        QTest::newRow("16-bit, last byte of a row") << rgb16 << WithByte(rgb16, 1, 9, 0) << false;
        // 8-bit pictures compare their indices; the colour tables are not looked at.
        QImage indexed = Pattern(7, 3, QImage::Format_Indexed8);
        // The colour table is filled in so the copy below has a table whose entry 5 can differ.
        indexed.setColorCount(256);
        QImage otherColours = indexed.copy();
        otherColours.setColor(5, qRgb(1, 2, 3));
        QTest::newRow("8-bit, other colour table") << indexed << otherColours << true;
        // Byte 6 is the index of the seventh and last pixel; it held 14 + 78 + 1 = 93, not 0xFF.
        QTest::newRow("8-bit, one index differs") << indexed << WithByte(indexed, 2, 6, 0xFF) << false;
        // 1-bit: ten pixels are a byte and two bits; the six bits after them are padding.
        QImage mono = Pattern(10, 3, QImage::Format_Mono);
        QTest::newRow("1-bit equal") << mono << mono.copy() << true;
        // Format_Mono puts the first pixel in the top bit, so pixels 8 and 9 are bits 0x80 and
        // 0x40 of byte 1; 0x40 flips pixel 9 and 0x3F flips only the six padding bits.
        QTest::newRow("1-bit, the last pixel differs")
            << mono << WithByte(mono, 2, 1, uchar(mono.constScanLine(2)[1] ^ 0x40)) << false;
        QTest::newRow("1-bit, only padding bits differ")
            << mono << WithByte(mono, 2, 1, uchar(mono.constScanLine(2)[1] ^ 0x3F)) << true;
        QImage monoLsb = Pattern(10, 3, QImage::Format_MonoLSB);
        // In MonoLSB order pixels 8 and 9 are bits 0x01 and 0x02 of byte 1, so 0x02 flips pixel 9
        // and 0xFC flips only the padding.
        QTest::newRow("1-bit LSB first, the last pixel differs")
            << monoLsb << WithByte(monoLsb, 0, 1, uchar(monoLsb.constScanLine(0)[1] ^ 0x02)) << false;
        QTest::newRow("1-bit LSB first, only padding bits differ")
            << monoLsb << WithByte(monoLsb, 0, 1, uchar(monoLsb.constScanLine(0)[1] ^ 0xFC)) << true;
        // Formats without a byte count in the old table are compared too.
        const QImage rgba64 = Pattern(4, 2, QImage::Format_RGBA64);
        // At 8 bytes per pixel a 4-pixel row is 32 bytes, so byte 31 of row 1 is the very last
        // byte; it held (7 + 403 + 1) mod 256 = 155.
        QTest::newRow("64-bit, one byte differs") << rgba64 << WithByte(rgba64, 1, 31, 0) << false;
        QTest::newRow("64-bit equal") << rgba64 << rgba64.copy() << true;
    }

    void equalsBitmaps()
    {
        QFETCH(QImage, first);
        QFETCH(QImage, second);
        QFETCH(bool, equal);
        QCOMPARE(TVclUtils::EqualsBitmaps(first, second), equal);
        // Both argument orders must give the same answer.
        QCOMPARE(TVclUtils::EqualsBitmaps(second, first), equal);
    }

    void panelIndex_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("index");
        // The panels cover x 0–99, 100–149 and 150–199; points right of the last panel count as
        // the last one, points left of the bar as the first, and an empty list gives -1.
        const QList<int> three{100, 50, 50};
        QTest::newRow("x = 0") << three << 0 << 0;
        QTest::newRow("x = 99") << three << 99 << 0;
        QTest::newRow("x = 100") << three << 100 << 1;
        QTest::newRow("x = 120") << three << 120 << 1;
        QTest::newRow("x = 199") << three << 199 << 2;
        QTest::newRow("x = 200, the right end") << three << 200 << 2;
        QTest::newRow("x = 500") << three << 500 << 2;
        QTest::newRow("left of the bar") << three << -5 << 0;
        QTest::newRow("no panels") << QList<int>() << 50 << -1;
        // The zero-width panel covers no x, so x = 100 falls past panel 0 and lands in panel 2.
        QTest::newRow("a panel of width 0 is never hit") << QList<int>{100, 0, 50} << 100 << 2;
    }

    void panelIndex()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, x);
        QFETCH(int, index);
        QCOMPARE(TVclUtils::GetPanelIndexClicked(widths, x), index);
    }

    // The pointer over a status bar whose panels are its widgets.
    void panelIndexUnderThePointer_data()
    {
        QTest::addColumn<bool>("panels");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("index");
        QTest::newRow("x = 99") << true << 99 << 0;
        QTest::newRow("x = 100") << true << 100 << 1;
        QTest::newRow("x = 120") << true << 120 << 1;
        QTest::newRow("x = 500") << true << 500 << 2;
        QTest::newRow("no panels") << false << 20 << -1;
    }

    void panelIndexUnderThePointer()
    {
        QFETCH(bool, panels);
        QFETCH(int, x);
        QFETCH(int, index);
        QStatusBar bar;
        bar.resize(600, 24);
        if (panels) {
            // In creation order other than their places: the walk goes left to right.
            auto* last = new QLabel(QStringLiteral("c"));
            last->setFixedWidth(50);
            bar.addPermanentWidget(last);
            for (int width : {100, 50}) {
                auto* label = new QLabel(QStringLiteral("p"));
                label->setFixedWidth(width);
                bar.addWidget(label);
            }
            auto* hidden = new QLabel(QStringLiteral("hidden"));
            bar.addWidget(hidden);
            hidden->hide();
        }
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // This overload takes no x, so the position must come from the pointer moved here over the
        // shown bar.
        QCursor::setPos(bar.mapToGlobal(QPoint(x, 10)));
        QCOMPARE(TVclUtils::GetPanelIndexClicked(&bar), index);
    }

    void trueFontWidth()
    {
        QFont font = TVclUtils::FormFont();
        // The empty string measures 0, "WWWW" must measure wider than "iiii", and doubling the
        // pixel size must double the width to within a tenth.
        QCOMPARE(TSysUtils::TrueFontWidth(font, QString()), 0);
        const int narrow = TSysUtils::TrueFontWidth(font, QStringLiteral("iiii"));
        const int wide = TSysUtils::TrueFontWidth(font, QStringLiteral("WWWW"));
        QVERIFY2(narrow > 0 && wide > narrow, qPrintable(QStringLiteral("%1 %2").arg(narrow).arg(wide)));
        font.setPixelSize(font.pixelSize() * 2);
        const int doubled = TSysUtils::TrueFontWidth(font, QStringLiteral("WWWW"));
        QVERIFY2(qAbs(doubled - 2 * wide) <= wide / 10, qPrintable(QStringLiteral("%1 %2").arg(wide).arg(doubled)));
    }

    void extractExeIcon_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour"); // of the middle pixel
        // Where no icon is found, the bitmap is expected to stay the 3 × 3 white picture it
        // started as.
        QTest::newRow("icon file: its first icon") << "red.ico" << true << QSize(16, 16) << QColor(Qt::red);
        QTest::newRow("desktop entry with an icon file") << "blue.desktop" << true << QSize(24, 24) << QColor(Qt::blue);
        QTest::newRow("desktop entry with a theme icon")
            << "themed.desktop" << true << QSize(32, 32) << QColor(Qt::yellow);
        QTest::newRow("executable named by an installed entry")
            << "bin/fennick-tool" << true << QSize(24, 24) << QColor(Qt::green);
        QTest::newRow("file type icon of the theme") << "notes.txt" << true << QSize(32, 32) << QColor(Qt::magenta);
        QTest::newRow("no icon anywhere") << "unknown.fennick-nothing" << false << QSize(3, 3) << QColor(Qt::white);
        QTest::newRow("missing file") << "missing.ico" << false << QSize(3, 3) << QColor(Qt::white);
    }

    void extractExeIcon()
    {
        QFETCH(QString, file);
        QFETCH(bool, found);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto solid = [](QSize s, Qt::GlobalColor c) {
            QImage image(s, QImage::Format_ARGB32);
            image.fill(c);
            return image;
        };
        auto write = [&](const QString& name, const QByteArray& text) {
            QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
            QFile out(dir.filePath(name));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text);
        };
        QVERIFY(solid(QSize(16, 16), Qt::red).save(dir.filePath("red.ico"), "ICO"));
        QVERIFY(solid(QSize(24, 24), Qt::blue).save(dir.filePath("blue.png")));
        QVERIFY(solid(QSize(24, 24), Qt::green).save(dir.filePath("green.png")));
        // This entry names its icon by absolute path, while themed.desktop below names one that
        // must be looked up in the theme.
        write("blue.desktop", "[Desktop Entry]\nType=Application\nIcon=" + QFile::encodeName(dir.filePath("blue.png")) +
                                  "\nExec=true\n");
        write("themed.desktop", "[Desktop Entry]\nType=Application\nIcon=fennick-test-app\nExec=true\n");
        // An executable, and the desktop entry that starts it, installed in the user's applications folder.
        write("bin/fennick-tool", "#!/bin/sh\n");
        // The execute bit, together with the bin folder placed first on PATH below, lets the tool
        // be found by its bare name in Exec=.
        QFile::setPermissions(dir.filePath("bin/fennick-tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The entry goes under XDG_DATA_HOME/applications, which is set to dir/data below, so it
        // counts as installed for the user.
        write("data/applications/tool.desktop", "[Desktop Entry]\nType=Application\nExec=fennick-tool %f\nIcon=" +
                                                    QFile::encodeName(dir.filePath("green.png")) + "\n");
        write("notes.txt", "text");
        write("unknown.fennick-nothing", QByteArray(64, '\x01'));
        // A small icon theme: an application icon and the plain-text type's icon.
        write("icons/fennicktest/index.theme",
              "[Icon Theme]\nName=fennicktest\nDirectories=32x32/apps,32x32/mimetypes\n"
              "[32x32/apps]\nSize=32\nType=Fixed\n"
              "[32x32/mimetypes]\nSize=32\nType=Fixed\n");
        QDir().mkpath(dir.filePath("icons/fennicktest/32x32/apps"));
        QDir().mkpath(dir.filePath("icons/fennicktest/32x32/mimetypes"));
        QVERIFY(
            solid(QSize(32, 32), Qt::yellow).save(dir.filePath("icons/fennicktest/32x32/apps/fennick-test-app.png")));
        QVERIFY(
            solid(QSize(32, 32), Qt::magenta).save(dir.filePath("icons/fennicktest/32x32/mimetypes/text-plain.png")));

        // The global theme settings and environment are saved here and restored right after the
        // call, before any QCOMPARE; a failed comparison returns at once and would otherwise leave
        // them set for the rows that follow.
        const QStringList previousPaths = QIcon::themeSearchPaths();
        const QString previousTheme = QIcon::themeName();
        const QByteArray previousData = qgetenv("XDG_DATA_HOME"), previousPath = qgetenv("PATH");
        QIcon::setThemeSearchPaths({dir.filePath("icons")});
        QIcon::setThemeName(QStringLiteral("fennicktest"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ':' + previousPath);

        // The bitmap starts as 3 × 3 white RGB32; a found icon changes its size and content but
        // must keep that format.
        QImage bitmap = solid(QSize(3, 3), Qt::white).convertToFormat(QImage::Format_RGB32);
        const bool result = TSysUtils::ExtractExeIcon(dir.filePath(file), bitmap);

        qputenv("PATH", previousPath);
        qputenv("XDG_DATA_HOME", previousData);
        QIcon::setThemeName(previousTheme);
        QIcon::setThemeSearchPaths(previousPaths);

        QCOMPARE(result, found);
        QCOMPARE(bitmap.size(), size);
        QCOMPARE(bitmap.format(), QImage::Format_RGB32); // the caller's format stays
        QCOMPARE(bitmap.pixelColor(size.width() / 2, size.height() / 2), colour);
    }
};

// QTEST_MAIN builds a QApplication here, which the status-bar test needs for its widgets.
QTEST_MAIN(TestVclUtils)
#include "test_vclutils.moc"
