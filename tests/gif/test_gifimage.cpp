#include "support/GifDecode.h"

#include "gif/GifImage.h"
#include "gif/GifNearest.h"
#include "gif/GifWorkers.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <climits>
#include <csignal>
#include <future>
#include <system_error>
#include <thread>

#include <sys/resource.h>

namespace {

// A picture with exactly `colors` distinct colours, in stripes and blocks so that every colour occurs.
QImage FewColors(QImage::Format format, int w, int h, int colors)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (x / 3 + y * 7) % colors;
            image.setPixel(x, y, qRgb((k * 37) & 255, (k * 91 + 11) & 255, k));
        }
    return image.convertToFormat(format);
}

// Smooth photo-like content with far more than 256 colours.
QImage PhotoLike(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_BGR888);
    QRandomGenerator rng{quint32(seed)};
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            line[3 * x + 0] = uchar(std::clamp(255 * fx * fy + int(rng.bounded(6)), 0.0, 255.0));
            line[3 * x + 1] =
                uchar(std::clamp(128 + 120 * std::sin(fx * 9 + seed) * fy + int(rng.bounded(6)), 0.0, 255.0));
            line[3 * x + 2] = uchar(std::clamp(255 * (1 - fx) + int(rng.bounded(6)), 0.0, 255.0));
        }
    }
    return image;
}

// A smooth two-way gradient: far more colours than a table holds, and no grain to hide bands.
QImage Gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(20 + x * 215 / (w - 1), 60 + y * 120 / (h - 1), 90 + (x + y) * 60 / (w + h)));
    return image;
}

// Photo-like content under strong grain, as a camera or a textured background gives.
QImage Grainy(int w, int h)
{
    QImage image = PhotoLike(w, h, 3);
    QRandomGenerator rng{11};
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < 3 * w; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(rng.bounded(41)) - 20, 0, 255));
    }
    return image;
}

// Terminal text over a light background: glyph-like strokes in `colours` anti-aliased shades of each of
// `hues` ink colours, the rows from `firstLine` on (in lines of 12 pixels); the rest is background.
QImage TextOnLight(int w, int h, int firstLine, int hues, int shades, int seed)
{
    QImage image(w, h, QImage::Format_BGR888);
    image.fill(QColor(253, 246, 227));
    const QRgb inks[] = {qRgb(48, 48, 48),  qRgb(30, 90, 200), qRgb(20, 150, 60),
                         qRgb(0, 160, 170), qRgb(190, 40, 40), qRgb(150, 60, 170)};
    QRandomGenerator rng{quint32(seed)};
    for (int line = firstLine; (line + 1) * 12 <= h; ++line)
        for (int x = 2; x + 1 < w; ++x) {
            if (x % 8 == 0 || rng.bounded(5) == 0) // gaps between letters, and some empty cells
                continue;
            const QRgb ink = inks[rng.bounded(hues)];
            for (int y = line * 12 + 2; y < line * 12 + 10; ++y) {
                if (rng.bounded(3) == 0)
                    continue;
                // The edge of a stroke: a shade between ink and background.
                const int k = int(rng.bounded(shades));
                const auto mix = [&](int a, int b) { return a + (b - a) * k / std::max(1, shades - 1); };
                image.setPixel(x, y, qRgb(mix(qRed(ink), 253), mix(qGreen(ink), 246), mix(qBlue(ink), 227)));
            }
        }
    return image;
}

QImage Rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage DecodedFrameImage(const TDecodedFrame& frame)
{
    QImage image(frame.Rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < frame.Rect.height(); ++y)
        for (int x = 0; x < frame.Rect.width(); ++x)
            image.setPixel(x, y, frame.ColorAt(x, y));
    return image;
}

} // namespace

class TestGifImage : public QObject
{
    Q_OBJECT

private slots:
    void import_data();
    void import();
    void thinLineKeepsItsColour_data();
    void thinLineKeepsItsColour();
    void stillPartKeepsItsColours_data();
    void stillPartKeepsItsColours();
    void chainNeverLosesToAlone_data();
    void chainNeverLosesToAlone();
    void errorDiffusion_data();
    void errorDiffusion();
    void indexedBitmapIsTakenUnchanged();
    void extensionsRoundTrip();
    void writtenStructure();
    void deepCopyIsIndependent();
    void deleteAndAddAgain();
    void assignFromBitmapClearsExtensions();
    void stillPictureShowsTransparency();
    void sizeOfGifFollowsEdits();
    void failedSaveKeepsEarlierFile_data();
    void failedSaveKeepsEarlierFile();
    void encodingReportsEachFrame();
    void importOnSeveralThreads();
    void nearestColour_data();
    void nearestColour();
    void workerThatCannotStart();
    void badInput();
};

void TestGifImage::import_data()
{
    QTest::addColumn<QImage>("bitmap");
    QTest::addColumn<bool>("exact");
    QTest::newRow("BGR888, 200 colours") << FewColors(QImage::Format_BGR888, 97, 61, 200) << true;
    QTest::newRow("RGB32, 256 colours") << FewColors(QImage::Format_RGB32, 128, 64, 256) << true;
    QTest::newRow("ARGB32, 2 colours") << FewColors(QImage::Format_ARGB32, 40, 30, 2) << true;
    QTest::newRow("premultiplied, 17 colours") << FewColors(QImage::Format_ARGB32_Premultiplied, 33, 33, 17) << true;
    QTest::newRow("RGB888 (converted), 100 colours") << FewColors(QImage::Format_RGB888, 50, 20, 100) << true;
    QTest::newRow("grey BGR888, 1 colour") << FewColors(QImage::Format_BGR888, 1, 1, 1) << true;
    QTest::newRow("mono") << FewColors(QImage::Format_RGB32, 70, 9, 2).convertToFormat(QImage::Format_Mono) << true;
    QTest::newRow("BGR888, 257 colours") << FewColors(QImage::Format_BGR888, 160, 90, 257) << false;
    QTest::newRow("BGR888 photo") << PhotoLike(320, 200, 1) << false;
    QTest::newRow("ARGB32 photo") << PhotoLike(200, 120, 2).convertToFormat(QImage::Format_ARGB32) << false;
}

// Every kind of bitmap comes back from the file with its size and at most 256 colours; a bitmap with at most
// 256 colours comes back pixel for pixel, through giflib and through Qt's reader alike.
void TestGifImage::import()
{
    QFETCH(QImage, bitmap);
    QFETCH(bool, exact);
    TGifImage gif;
    TGifFrame& frame = gif.Add(bitmap);
    frame.AddGraphicControlExtension().Delay = 15;
    QCOMPARE(frame.Rect(), QRect(QPoint(0, 0), bitmap.size()));
    QVERIFY(frame.ColorTable().size() <= 256);

    const QByteArray data = EncodeToBytes(gif);
    const TDecodedGif decoded = DecodeGif(data);
    QCOMPARE(decoded.Frames.size(), 1);
    QCOMPARE(decoded.Frames[0].Rect, QRect(QPoint(0, 0), bitmap.size()));
    QVERIFY(decoded.Frames[0].Table.size() <= 256);
    const QImage fromGiflib = DecodedFrameImage(decoded.Frames[0]);
    const QList<TShownPicture> shown = QtPlayback(data);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(Rgb(shown[0].Image), fromGiflib);
    if (exact) {
        QCOMPARE(fromGiflib, Rgb(bitmap));
    } else {
        QVERIFY2(Psnr(fromGiflib, bitmap) > 30, qPrintable(QString::number(Psnr(fromGiflib, bitmap))));
        QCOMPARE(decoded.Frames[0].Table.size(), 256);
    }
}

void TestGifImage::thinLineKeepsItsColour_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<int>("length");
    QTest::newRow("row 120") << 400 << QPoint(0, 120) << QPoint(1, 0) << 400;
    QTest::newRow("row 121") << 400 << QPoint(0, 121) << QPoint(1, 0) << 400;
    QTest::newRow("column 201") << 400 << QPoint(201, 0) << QPoint(0, 1) << 240;
    QTest::newRow("last column, width not a multiple of 4") << 403 << QPoint(402, 0) << QPoint(0, 1) << 240;
    QTest::newRow("diagonal") << 400 << QPoint(41, 0) << QPoint(1, 1) << 240;
    QTest::newRow("underline of 40 pixels") << 400 << QPoint(77, 163) << QPoint(1, 0) << 40;
}

// A line one pixel wide in a colour nothing else has (a cursor, an underline, a border) in a picture of
// more than 256 colours: the palette gets its colour, wherever the line lies.
void TestGifImage::thinLineKeepsItsColour()
{
    QFETCH(int, width);
    QFETCH(QPoint, from);
    QFETCH(QPoint, step);
    QFETCH(int, length);
    for (const QColor color : {QColor(255, 0, 255), QColor(0, 255, 255)}) {
        QImage bitmap = PhotoLike(width, 240, 4);
        for (int i = 0; i < length; ++i)
            bitmap.setPixelColor(from + i * step, color);
        const QImage back = TGifFrame::FromBitmap(bitmap).ToBitmap();
        for (int i = 0; i < length; ++i) {
            const QColor shown = back.pixelColor(from + i * step);
            const int distance = std::max({std::abs(shown.red() - color.red()), std::abs(shown.green() - color.green()),
                                           std::abs(shown.blue() - color.blue())});
            QVERIFY2(distance <= 16, qPrintable(QStringLiteral("pixel %1 of %2: %3 instead of %4")
                                                    .arg(i)
                                                    .arg(length)
                                                    .arg(shown.name(), color.name())));
        }
    }
}

void TestGifImage::stillPartKeepsItsColours_data()
{
    QTest::addColumn<QImage>("before");
    QTest::addColumn<QImage>("bitmap");
    QTest::addColumn<QRect>("changed");  // what differs from `before`; outside it the colours must stay
    QTest::addColumn<bool>("likeAlone"); // the previous frame cannot help: the same frame as without it
    // Share of the unchanged pixels that must keep their colour: the table keeps the previous frame's colours,
    // those that would be missed most first, as many as the unchanged share of the picture gives room for.
    QTest::addColumn<double>("keptShare");
    QTest::addColumn<QRect>("detail"); // unchanged pixels that must all keep their colour

    const QImage photo = PhotoLike(240, 160, 1);
    auto with = [](QImage image, const QRect& place, const QImage& patch) {
        for (int y = 0; y < place.height(); ++y)
            for (int x = 0; x < place.width(); ++x)
                image.setPixel(place.x() + x, place.y() + y, patch.pixel(x, y));
        return image;
    };
    const QRect block(30, 40, 90, 60);
    QTest::newRow("photo, a block replaced by another photo")
        << photo << with(photo, block, PhotoLike(90, 60, 7)) << block << false << 0.9 << QRect();
    QTest::newRow("photo, a block in a colour the picture lacks")
        << photo << with(photo, block, FewColors(QImage::Format_RGB32, 90, 60, 3)) << block << false << 0.9 << QRect();
    // A short line in a colour of its own is a small share of the picture, but nothing near could stand in
    // for its colour.
    const QRect line(150, 150, 4, 1);
    const QRect wide(10, 20, 120, 100);
    const QImage lined = with(photo, line, FewColors(QImage::Format_RGB32, 4, 1, 1));
    // The new block is a third of the picture: held to the unchanged share, the table would serve it clearly
    // worse than a table of its own, so fewer previous colours are held.
    QTest::newRow("photo with a short still line in a colour of its own, a block replaced")
        << lined << with(lined, wide, PhotoLike(120, 100, 7)) << wide << false << 0.45 << line;
    // At least one pixel in 32 must keep its colour for the frame before to be of use: 1200 of 240 x 160.
    QImage shifted = photo;
    for (int y = 0; y < shifted.height(); ++y) {
        uchar* bytes = shifted.scanLine(y);
        for (int x = 0; x < 3 * shifted.width(); ++x)
            bytes[x] = uchar(bytes[x] + 40);
    }
    const QRect top(0, 0, 240, 5);
    QTest::newRow("exactly one pixel in 32 unchanged")
        << photo << with(shifted, top, photo.copy(top)) << QRect(0, 5, 240, 155) << false << 0.0 << QRect();
    QTest::newRow("one pixel fewer") << photo << with(shifted, QRect(0, 0, 239, 5), photo.copy(0, 0, 239, 5))
                                     << QRect(0, 0, 240, 160) << true << 0.0 << QRect();
    QTest::newRow("photo, one pixel") << photo
                                      << with(photo, QRect(200, 10, 1, 1), FewColors(QImage::Format_RGB32, 1, 1, 1))
                                      << QRect(200, 10, 1, 1) << false << 1.0 << QRect();
    QTest::newRow("same photo in RGB32") << photo << photo.convertToFormat(QImage::Format_RGB32) << QRect() << false
                                         << 1.0 << QRect();
    QTest::newRow("everything changed") << photo << PhotoLike(240, 160, 2) << QRect(0, 0, 240, 160) << true << 0.0
                                        << QRect();
    QTest::newRow("few colours are still taken exactly")
        << photo << FewColors(QImage::Format_BGR888, 240, 160, 200) << QRect(0, 0, 240, 160) << true << 0.0 << QRect();
    QTest::newRow("previous frame of another size")
        << PhotoLike(200, 160, 1) << with(photo, block, PhotoLike(90, 60, 7)) << QRect(0, 0, 240, 160) << true << 0.0
        << QRect();
}

// Imported with the frame before, the pixels whose bitmap colour did not change show that frame's colour
// again, so the optimiser finds them unchanged; what changed is reduced as well as alone, and with a table
// of its own.
void TestGifImage::stillPartKeepsItsColours()
{
    QFETCH(QImage, before);
    QFETCH(QImage, bitmap);
    QFETCH(QRect, changed);
    QFETCH(bool, likeAlone);
    QFETCH(double, keptShare);
    QFETCH(QRect, detail);
    const TGifFrame first = TGifFrame::FromBitmap(before);
    const TGifFrame second = TGifFrame::FromBitmap(bitmap, {&before, &first});
    const TGifFrame alone = TGifFrame::FromBitmap(bitmap);
    QVERIFY(second.ColorTable().size() <= 256);
    QCOMPARE(second.Rect(), bitmap.rect());
    // What tells the pipeline that a frame may be made beside the one before.
    const bool mayUse = TGifFrame::MayUsePrevious(bitmap, before);
    QVERIFY(mayUse || likeAlone);
    if (likeAlone || !mayUse) {
        QCOMPARE(second.ColorTable(), alone.ColorTable());
        QCOMPARE(second.Pixels(), alone.Pixels());
        return;
    }
    const QImage shownBefore = Rgb(first.ToBitmap());
    const QImage shown = Rgb(second.ToBitmap());
    int still = 0;
    int kept = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (!changed.contains(x, y)) {
                ++still;
                kept += shown.pixel(x, y) == shownBefore.pixel(x, y) ? 1 : 0;
            }
    QVERIFY2(kept >= keptShare * still, qPrintable(QStringLiteral("%1 of %2 kept").arg(kept).arg(still)));
    for (int y = detail.top(); y <= detail.bottom(); ++y)
        for (int x = detail.left(); x <= detail.right(); ++x)
            QCOMPARE(shown.pixel(x, y), shownBefore.pixel(x, y));
    // The changed part is as close to its source as when the frame is reduced alone.
    if (changed.width() > 8) {
        const double stable = Psnr(shown.copy(changed), bitmap.copy(changed));
        const double single = Psnr(Rgb(alone.ToBitmap()).copy(changed), bitmap.copy(changed));
        QVERIFY2(stable > single - 1.5, qPrintable(QStringLiteral("%1 dB against %2 dB").arg(stable).arg(single)));
    }
}

void TestGifImage::chainNeverLosesToAlone_data()
{
    QTest::addColumn<QImage>("before");
    QTest::addColumn<QImage>("bitmap");
    QTest::addColumn<QRect>("still"); // unchanged from `before`, and to show the same colours again

    // `top` showed grey text in 200 shades (taken exactly); then coloured text scrolls in below it. Most of the
    // picture is unchanged, but in a few colours: the scrolled text needs nearly the whole table.
    const QImage top = TextOnLight(480, 240, 0, 1, 200, 1);
    QImage scrolled = top;
    {
        const QImage text = TextOnLight(480, 240, 15, 6, 64, 2);
        QPainter painter(&scrolled);
        painter.drawImage(QRect(0, 180, 480, 60), text, QRect(0, 180, 480, 60));
    }
    QTest::newRow("coloured text scrolls in under still grey text") << top << scrolled << QRect(0, 0, 480, 180);
    const QImage lines = TextOnLight(480, 240, 0, 6, 64, 3);
    QImage next = lines;
    {
        QPainter painter(&next);
        painter.drawImage(QRect(0, 120, 480, 120), TextOnLight(480, 240, 0, 6, 64, 4), QRect(0, 0, 480, 120));
    }
    QTest::newRow("coloured text, half of it scrolled") << lines << next << QRect(0, 0, 480, 120);
}

// Imported with the frame before, text scrolling over a still background is not clearly worse than imported alone
// (before, the still part's many shades took most of the table: 5.5 and 1.2 dB worse here), and what stayed still
// shows the same colours.
// Not yet: within 0.1 dB, and on photographs (a replaced block of a photo is about 0.4 dB worse).
void TestGifImage::chainNeverLosesToAlone()
{
    QFETCH(QImage, before);
    QFETCH(QImage, bitmap);
    QFETCH(QRect, still);
    const TGifFrame first = TGifFrame::FromBitmap(before);
    const TGifFrame chained = TGifFrame::FromBitmap(bitmap, {&before, &first});
    const TGifFrame alone = TGifFrame::FromBitmap(bitmap);
    const double withBefore = Psnr(Rgb(chained.ToBitmap()), bitmap), single = Psnr(Rgb(alone.ToBitmap()), bitmap);
    QVERIFY2(withBefore >= single - 0.25,
             qPrintable(QStringLiteral("%1 dB against %2 dB").arg(withBefore).arg(single)));
    const QImage shownBefore = Rgb(first.ToBitmap()), shown = Rgb(chained.ToBitmap());
    int kept = 0;
    for (int y = still.top(); y <= still.bottom(); ++y)
        for (int x = still.left(); x <= still.right(); ++x)
            kept += shown.pixel(x, y) == shownBefore.pixel(x, y) ? 1 : 0;
    QVERIFY2(kept >= 0.8 * still.width() * still.height(),
             qPrintable(QStringLiteral("%1 of %2 kept").arg(kept).arg(still.width() * still.height())));

    // What the chained table is judged against may be worked out beforehand, on another thread: the same frame.
    std::promise<qint64> ahead;
    ahead.set_value(TGifFrame::AloneError(bitmap));
    const TGifFrame given =
        TGifFrame::FromBitmap(bitmap, {&before, &first}, 1, TGifImportEffort::Careful, ahead.get_future().share());
    QCOMPARE(given.ColorTable(), chained.ColorTable());
    QCOMPARE(given.Pixels(), chained.Pixels());
}

void TestGifImage::errorDiffusion_data()
{
    QTest::addColumn<QImage>("bitmap");
    QTest::addColumn<bool>("smooth");
    // Pictures of 65 536 pixels and more are diffused in two halves.
    QTest::newRow("gradient") << Gradient(300, 100) << true;
    QTest::newRow("gradient in two halves") << Gradient(640, 240) << true;
    QTest::newRow("gradient in RGB32") << Gradient(300, 100).convertToFormat(QImage::Format_RGB32) << true;
    QTest::newRow("grain") << Grainy(300, 100) << false;
    QTest::newRow("grain in two halves") << Grainy(640, 240) << false;
}

// Where the picture is smooth, the error diffusion keeps the shades between the table's colours: every 8 x 8
// block has the source's average colour, where plain nearest colours would show bands. Where grain dithers
// the picture already, it adds no noise: the frame is as close to its source as the nearest colours of the
// same table.
void TestGifImage::errorDiffusion()
{
    QFETCH(QImage, bitmap);
    QFETCH(bool, smooth);
    const TGifFrame frame = TGifFrame::FromBitmap(bitmap);
    QCOMPARE(frame.ColorTable().size(), 256);
    const QImage shown = Rgb(frame.ToBitmap());
    const QImage source = Rgb(bitmap);
    if (smooth) {
        double worst = 0;
        // A border of a sixteenth is left out: the table's colours are averages of the picture's and fall
        // short of the gradient's most extreme shades there.
        const int mx = (source.width() / 16 + 7) / 8 * 8, my = (source.height() / 16 + 7) / 8 * 8;
        for (int by = my; by + 8 + my <= source.height(); by += 8)
            for (int bx = mx; bx + 8 + mx <= source.width(); bx += 8) {
                int sum[3] = {};
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const QRgb a = shown.pixel(x, y), b = source.pixel(x, y);
                        sum[0] += qRed(a) - qRed(b);
                        sum[1] += qGreen(a) - qGreen(b);
                        sum[2] += qBlue(a) - qBlue(b);
                    }
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(sum[k]) / 64.0);
            }
        QVERIFY2(worst <= 1.5, qPrintable(QStringLiteral("a block's average is %1 levels off").arg(worst)));
    } else {
        const TNearestColour nearest(frame.ColorTable());
        QImage plain(source.size(), QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb c = source.pixel(x, y);
                plain.setPixel(x, y, frame.ColorTable()[nearest.Find(qRed(c), qGreen(c), qBlue(c))]);
            }
        const double diffused = Psnr(shown, source), alone = Psnr(plain, source);
        QVERIFY2(diffused >= alone - 0.05, qPrintable(QStringLiteral("%1 dB against %2 dB").arg(diffused).arg(alone)));
    }
}

void TestGifImage::indexedBitmapIsTakenUnchanged()
{
    // Indices and table as they stand, even entries no pixel uses and duplicated colours.
    QImage bitmap(23, 11, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 40; ++i)
        table << qRgb(i * 5, 255 - i, i % 3 ? 7 : 7);
    bitmap.setColorTable(table);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            bitmap.setPixel(x, y, uint((x * y) % 33));
    TGifImage gif;
    const QImage back = gif.Add(bitmap).ToBitmap();
    QCOMPARE(back.format(), QImage::Format_Indexed8);
    QCOMPARE(back.colorTable(), table);
    QCOMPARE(back, bitmap);
    const TDecodedGif decoded = DecodeGif(EncodeToBytes(gif));
    QCOMPARE(decoded.Frames[0].Table.mid(0, 40), table);
    QCOMPARE(decoded.Frames[0].Pixels, gif.Frame(0).Pixels());
}

void TestGifImage::extensionsRoundTrip()
{
    TGifImage gif;
    const QByteArray longComment = QByteArray(600, 'x') + "\xe9\x80\x9a\r\n";
    for (int i = 0; i < 4; ++i) {
        TGifFrame& frame = gif.Add(FewColors(QImage::Format_BGR888, 30 + i, 20, 5 + i));
        TGifGraphicControlExtension& control = frame.AddGraphicControlExtension();
        QCOMPARE(control.Delay, 0);
        QCOMPARE(control.Disposal, 0);
        QVERIFY(!control.Transparent);
        control.Delay = 15 + 100 * i;
        control.Disposal = i % 4;
        control.Transparent = i == 2;
        control.TransparentIndex = i == 2 ? 3 : 0;
    }
    gif.Frame(0).AddLoopExtension(0);
    gif.Frame(0).AddCommentExtension(longComment);
    gif.Frame(3).AddCommentExtension("");
    gif.Frame(3).AddLoopExtension(65535);

    const QByteArray data = EncodeToBytes(gif);
    const TDecodedGif decoded = DecodeGif(data);
    QCOMPARE(decoded.Frames.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const TDecodedFrame& f = decoded.Frames[i];
        QCOMPARE(f.Delay, 15 + 100 * i);
        QCOMPARE(f.Disposal, i % 4);
        QCOMPARE(f.Transparent, i == 2 ? 3 : -1);
        QCOMPARE(f.Rect.size(), QSize(30 + i, 20));
    }
    QCOMPARE(decoded.Frames[0].Extensions, QStringList({"control", "loop", "comment"}));
    QCOMPARE(decoded.Frames[0].Loops, 0);
    QCOMPARE(decoded.Frames[0].Comments, QList<QByteArray>{longComment});
    QCOMPARE(decoded.Frames[1].Extensions, QStringList({"control"}));
    // An empty comment has nothing to say and is left out: giflib's reader stumbles on one.
    QCOMPARE(decoded.Frames[3].Extensions, QStringList({"control", "loop"}));
    QCOMPARE(decoded.Frames[3].Loops, 65535);

    // Qt's reader plays it: loop count and delays.
    QBuffer buffer(const_cast<QByteArray*>(&data));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QCOMPARE(reader.imageCount(), 4);
    QCOMPARE(reader.loopCount(), 65535); // Qt reports the last loop extension
    QImage image;
    QVERIFY(reader.read(&image));
    QCOMPARE(reader.nextImageDelay(), 150);
}

void TestGifImage::writtenStructure()
{
    // Frames of different sizes and places: the screen holds them all, no global table, GIF89a.
    TGifImage gif;
    gif.Add(FewColors(QImage::Format_RGB32, 50, 40, 3));
    TGifFrame& second = gif.Add(FewColors(QImage::Format_RGB32, 20, 70, 4));
    second.SetPosition(QPoint(45, 5));
    const TDecodedGif decoded = DecodeGif(EncodeToBytes(gif));
    QCOMPARE(decoded.Version, QByteArray("GIF89a"));
    QCOMPARE(decoded.Screen, QSize(65, 75));
    QVERIFY(!decoded.HasGlobalTable);
    QCOMPARE(decoded.Frames[1].Rect, QRect(45, 5, 20, 70));
    QCOMPARE(decoded.Frames[0].Extensions, QStringList());

    // A GIF without images is refused by readers: an animation without frames is not written.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!TGifImage().SaveToStream(buffer, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(buffer.size(), 0);
}

void TestGifImage::deepCopyIsIndependent()
{
    TGifImage source;
    for (int i = 0; i < 3; ++i)
        source.Add(FewColors(QImage::Format_BGR888, 16, 16, 2 + i)).AddGraphicControlExtension().Delay = 15;
    source.Frame(0).AddLoopExtension();
    const QByteArray before = EncodeToBytes(source);

    TGifImage copy;
    copy.Add(PhotoLike(8, 8, 3)); // replaced by Assign
    copy.Assign(source);
    QCOMPARE(EncodeToBytes(copy), before);
    copy.Delete(1);
    copy.Frame(0).GraphicControlExtension()->Delay = 99;
    copy.Frame(0).ClearExtensions();
    copy.Frame(1).AssignFromBitmap(FewColors(QImage::Format_BGR888, 9, 9, 7));
    copy.Frame(1).SetPosition(QPoint(3, 3));
    TGifImage copied(copy);
    copied.Frame(0).AddCommentExtension("only in the second copy");

    QCOMPARE(EncodeToBytes(source), before);
    QCOMPARE(source.Count(), 3);
    QCOMPARE(source.Frame(0).Delay(), 15);
    QCOMPARE(copy.Count(), 2);
    QCOMPARE(copy.Frame(0).Extensions().size(), size_t(0));
    QCOMPARE(copied.Frame(0).Extensions().size(), size_t(1));
}

void TestGifImage::deleteAndAddAgain()
{
    // Each frame is one solid colour, so the order in the file can be read back.
    auto solid = [](int k) {
        QImage image(10, 10, QImage::Format_BGR888);
        image.fill(QColor(k * 40, 0, 0));
        return image;
    };
    TGifImage gif;
    for (int k = 0; k < 5; ++k)
        gif.Add(solid(k));
    gif.Delete(4);
    gif.Delete(0);
    gif.Delete(1);
    gif.Add(solid(6));
    gif.Add(solid(5));
    const TDecodedGif decoded = DecodeGif(EncodeToBytes(gif));
    QList<int> order;
    for (const TDecodedFrame& frame : decoded.Frames)
        order << qRed(frame.ColorAt(0, 0)) / 40;
    QCOMPARE(order, QList<int>({1, 3, 6, 5}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, gif.Delete(4));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, gif.Frame(-1));
}

void TestGifImage::assignFromBitmapClearsExtensions()
{
    TGifImage gif;
    TGifFrame& frame = gif.Add(FewColors(QImage::Format_BGR888, 8, 8, 3));
    frame.AddGraphicControlExtension().Delay = 15;
    frame.AddCommentExtension("c");
    const QImage replacement = FewColors(QImage::Format_RGB32, 12, 5, 9);
    frame.AssignFromBitmap(replacement);
    QVERIFY(frame.Extensions().empty());
    QVERIFY(!frame.GraphicControlExtension());
    QCOMPARE(Rgb(frame.ToBitmap()), Rgb(replacement));
    const TDecodedGif decoded = DecodeGif(EncodeToBytes(gif));
    QCOMPARE(DecodedFrameImage(decoded.Frames[0]), Rgb(replacement));
    QCOMPARE(decoded.Frames[0].Extensions, QStringList());
}

void TestGifImage::stillPictureShowsTransparency()
{
    TGifImage gif;
    gif.Add(FewColors(QImage::Format_RGB32, 30, 30, 2));
    TGifFrame& frame = gif.Add(FewColors(QImage::Format_RGB32, 6, 4, 3));
    frame.SetPosition(QPoint(10, 10));
    TGifGraphicControlExtension& control = frame.AddGraphicControlExtension();
    const QImage opaque = frame.StillPicture();
    QCOMPARE(opaque.size(), QSize(6, 4)); // the frame alone, not the composited screen
    QCOMPARE(Rgb(opaque), Rgb(FewColors(QImage::Format_RGB32, 6, 4, 3)));
    control.Transparent = true;
    control.TransparentIndex = frame.Pixels()[0];
    const QImage still = frame.StillPicture();
    QCOMPARE(qAlpha(still.pixel(0, 0)), 0);
    for (int x = 0; x < 6; ++x)
        QCOMPARE(qAlpha(still.pixel(x, 1)), uchar(frame.Pixels()[6 + x]) == uchar(frame.Pixels()[0]) ? 0 : 255);
}

void TestGifImage::sizeOfGifFollowsEdits()
{
    TGifImage gif;
    QCOMPARE(gif.SizeOfGif(), qint64(0));
    for (int i = 0; i < 6; ++i)
        gif.Add(i % 2 ? PhotoLike(60, 40, i) : FewColors(QImage::Format_BGR888, 60, 40, 9 + i))
            .AddGraphicControlExtension()
            .Delay = 15;
    QCOMPARE(gif.SizeOfGif(), qint64(EncodeToBytes(gif).size()));
    gif.Delete(2);
    QCOMPARE(gif.SizeOfGif(), qint64(EncodeToBytes(gif).size()));
    // Edits re-encode only the frame whose picture or place changed.
    gif.Frame(1).SetPosition(QPoint(1, 0));
    gif.Frame(2).AddCommentExtension("no new picture");
    QVERIFY(!gif.Frame(1).IsEncoded());
    QVERIFY(gif.Frame(0).IsEncoded() && gif.Frame(2).IsEncoded() && gif.Frame(4).IsEncoded());
    QCOMPARE(gif.SizeOfGif(), qint64(EncodeToBytes(gif).size()));
    gif.Frame(0).AddLoopExtension();
    gif.Frame(0).AddCommentExtension(QByteArray(510, 'c'));
    gif.Frame(3).SetPosition(QPoint(5, 7));
    QCOMPARE(gif.SizeOfGif(), qint64(EncodeToBytes(gif).size()));
    gif.Frame(1).AssignFromBitmap(PhotoLike(90, 30, 9));
    QCOMPARE(gif.SizeOfGif(), qint64(EncodeToBytes(gif).size()));
    gif.Optimize();
    QCOMPARE(gif.SizeOfGif(), qint64(EncodeToBytes(gif).size()));
}

void TestGifImage::failedSaveKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder not writable") << "readonly";
    QTest::newRow("frame without picture") << "empty frame";
    QTest::newRow("no such folder") << "missing folder";
    QTest::newRow("file size limit reached while writing") << "size limit";
    QTest::newRow("cancelled after the first frame") << "cancel";
}

void TestGifImage::failedSaveKeepsEarlierFile()
{
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString name = dir.filePath(cause == "missing folder" ? "nowhere/a.gif" : "a.gif");
    TGifImage first;
    first.Add(FewColors(QImage::Format_BGR888, 20, 20, 4));
    QString error;
    if (cause != "missing folder") {
        QVERIFY2(first.SaveToFile(name, &error), qPrintable(error));
    }
    QFile file(name);
    const QByteArray earlier = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    TGifImage second;
    second.Add(PhotoLike(40, 40, 5));
    if (cause == "readonly") {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(dir.filePath("probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write into read-only folders (root)");
        }
    } else if (cause == "empty frame") {
        second.Add(TGifFrame());
    }
    std::atomic<bool> cancel{false};
    TGifProgress progress;
    if (cause == "cancel") {
        for (int i = 0; i < 6; ++i)
            second.Add(PhotoLike(40, 40, 6 + i));
        progress.Cancel = &cancel;
        progress.Report = [&cancel](int, int) { cancel = true; };
    }
    error.clear();
    rlimit oldLimit{};
    if (cause == "size limit") {
        // Writes past 300 bytes fail (EFBIG) for this process, root or not: a disk filling up mid-write.
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = oldLimit;
        limit.rlim_cur = 300;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const bool saved = second.SaveToFile(name, &error, progress);
    if (cause == "size limit")
        setrlimit(RLIMIT_FSIZE, &oldLimit);
    QVERIFY(!saved);
    QVERIFY(error.startsWith(name + ": "));
    QVERIFY(error.size() > name.size() + 3);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile after(name);
    if (cause == "missing folder") {
        QVERIFY(!after.exists());
    } else {
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), earlier);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.gif"});
    }
}

void TestGifImage::encodingReportsEachFrame()
{
    TGifImage gif;
    for (int i = 0; i < 7; ++i)
        gif.Add(PhotoLike(30, 20, i));
    QList<int> done;
    TGifProgress progress;
    progress.Report = [&done](int count, int total) {
        QCOMPARE(total, 7);
        done << count;
    };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(gif.SaveToStream(buffer, nullptr, progress));
    // Counted on from the other workers too; the last report is the whole.
    QVERIFY(!done.isEmpty());
    QCOMPARE(done.last(), 7);
    QVERIFY(std::is_sorted(done.begin(), done.end()) && std::adjacent_find(done.begin(), done.end()) == done.end());
    QCOMPARE(buffer.data(), EncodeToBytes(gif));

    // Encoded frames are kept: a second write has nothing to report.
    done.clear();
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    QVERIFY(gif.SaveToStream(again, nullptr, progress));
    QVERIFY(done.isEmpty());
}

void TestGifImage::importOnSeveralThreads()
{
    // Frames imported at once on several threads, large ones mapped on two threads each, equal the same
    // frames imported one after the other on one thread.
    QList<QImage> bitmaps;
    for (int i = 0; i < 6; ++i)
        bitmaps << (i % 2 ? PhotoLike(320, 100 + 40 * i, i) : FewColors(QImage::Format_BGR888, 160, 100, 50 + i));
    std::vector<TGifFrame> parallel(size_t(bitmaps.size()));
    std::vector<std::thread> threads;
    for (int i = 0; i < bitmaps.size(); ++i)
        threads.emplace_back([&, i] { parallel[size_t(i)] = TGifFrame::FromBitmap(bitmaps[i], {}, 2); });
    for (auto& thread : threads)
        thread.join();
    TGifImage gif;
    for (int i = 0; i < bitmaps.size(); ++i) {
        const TGifFrame serial = TGifFrame::FromBitmap(bitmaps[i]);
        // The same bitmap always gives the same frame, so callers may copy the frame of a repeated bitmap.
        QCOMPARE(parallel[size_t(i)].ColorTable(), serial.ColorTable());
        QCOMPARE(parallel[size_t(i)].Pixels(), serial.Pixels());
        gif.Add(std::move(parallel[size_t(i)]));
    }
    QCOMPARE(DecodeGif(EncodeToBytes(gif)).Frames.size(), 6);
}

void TestGifImage::nearestColour_data()
{
    QTest::addColumn<QVector<QRgb>>("table");
    QVector<QRgb> spread, crowded, edges;
    quint32 seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 256; ++i) {
        spread << qRgb(int(next() % 256), int(next() % 256), int(next() % 256));
        // All within a few cells: most entries are candidates there, few elsewhere.
        crowded << qRgb(100 + int(next() % 24), 60 + int(next() % 24), 200 + int(next() % 24));
    }
    for (int r : {0, 255})
        for (int g : {0, 255})
            for (int b : {0, 15, 16, 255})
                edges << qRgb(r, g, b);
    QTest::newRow("256 spread") << spread;
    QTest::newRow("256 crowded") << crowded;
    QTest::newRow("cell edges and corners") << edges;
    QTest::newRow("one entry") << QVector<QRgb>{qRgb(3, 200, 90)};
    QTest::newRow("the same colour twice") << QVector<QRgb>{qRgb(9, 9, 9), qRgb(250, 0, 0), qRgb(9, 9, 9)};
}

// The search among a cell's candidates finds what looking at every entry finds, the first of equally near ones.
void TestGifImage::nearestColour()
{
    QFETCH(QVector<QRgb>, table);
    const TNearestColour nearest(table);
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) {
                int best = 0;
                int bestDistance = INT_MAX;
                for (int i = 0; i < table.size(); ++i) {
                    const int dr = qRed(table[i]) - r, dg = qGreen(table[i]) - g, db = qBlue(table[i]) - b;
                    if (dr * dr + dg * dg + db * db < bestDistance) {
                        bestDistance = dr * dr + dg * dg + db * db;
                        best = i;
                    }
                }
                const int found = nearest.Find(r, g, b);
                if (found != best)
                    QFAIL(qPrintable(
                        QStringLiteral("%1,%2,%3: %4 instead of %5").arg(r).arg(g).arg(b).arg(found).arg(best)));
            }
}

void TestGifImage::workerThatCannotStart()
{
    // Four encoding threads wanted; the third cannot be created. The two running ones must be joined before
    // the encoder's stack goes, and the save must fail as any other save does, not end the program.
    TGifImage gif;
    for (int i = 0; i < 12; ++i)
        gif.Add(PhotoLike(120, 90, i)).AddGraphicControlExtension().Delay = 15;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    GifWorkerSeam.Workers = 4;
    GifWorkerSeam.StartThread = [&](std::function<void()> work) {
        if (started == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread([&finished, work] {
            // Slow enough that a worker left running would still be working when the caller returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            work();
            ++finished;
        });
    };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    const bool saved = gif.SaveToStream(buffer, &error);
    const int finishedOnReturn = finished;
    const qint64 size = gif.SizeOfGif();
    GifWorkerSeam = {};
    QVERIFY(!saved);
    QVERIFY2(error.contains("unavailable", Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(buffer.size(), 0);
    QCOMPARE(started.load(), 2);
    QCOMPARE(finishedOnReturn, 2);
    QCOMPARE(size, qint64(-1));

    // Nothing was left half done: the same animation now saves, and as a fresh copy of it does.
    const QByteArray data = EncodeToBytes(gif);
    TGifImage fresh;
    for (int i = 0; i < 12; ++i)
        fresh.Add(PhotoLike(120, 90, i)).AddGraphicControlExtension().Delay = 15;
    QCOMPARE(data, EncodeToBytes(fresh));
}

void TestGifImage::badInput()
{
    TGifFrame frame;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, frame.SetPicture(2, 2, QByteArray(3, 0), {qRgb(0, 0, 0)}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             frame.SetPicture(2, 1, QByteArray("\x00\x02", 2), {qRgb(0, 0, 0), qRgb(1, 1, 1)}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TGifFrame::FromBitmap(QImage(70000, 1, QImage::Format_Mono)));
    TGifImage gif;
    gif.Add(QImage()); // a null bitmap makes an empty frame that cannot be written
    QCOMPARE(gif.SizeOfGif(), qint64(-1));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!gif.SaveToStream(buffer, &error));
    QVERIFY(error.contains("frame 1"));
}

QTEST_GUILESS_MAIN(TestGifImage)
#include "test_gifimage.moc"
