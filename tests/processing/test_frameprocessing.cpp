#include "processing/FramePipeline.h"
#include "processing/FrameProcessing.h"
#include "processing/FrameTransforms.h"
#include "support/GifDecode.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>

namespace {

// A picture with far more than 256 colours, so that it goes through the colour reduction.
QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, (x * y) % 256));
    return image;
}

// A few colours in blocks, different for every `seed`: taken exactly by the colour reduction.
QImage Blocks(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_BGR888);
    image.fill(QColor(40 + seed * 30, 200, 90));
    QPainter painter(&image);
    for (int k = 0; k < 6; ++k)
        painter.fillRect((k * 37 + seed * 11) % width, (k * 23 + seed * 7) % height, 30, 20,
                         QColor((k * 50 + seed) % 256, 255 - k * 30, seed * 40 % 256));
    return image;
}

// The settings of one row: an invalid forced size means none.
TCaptureSettings Settings(int percentage, QSize forced, bool grey)
{
    TCaptureSettings settings;
    settings.CapturePercentage = percentage;
    settings.CaptureWidth = forced.isValid() ? forced.width() : 0;
    settings.CaptureHeight = forced.isValid() ? forced.height() : 0;
    settings.CaptureInGrayscale = grey;
    return settings;
}

// Photo-like, far more than 256 colours, with a bright block at `block` that moves between frames.
QImage Scene(const QSize& size, QPoint block)
{
    QImage image(size, QImage::Format_BGR888);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const quint32 noise = (quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 27;
            line[3 * x] = uchar(x * 200 / size.width() + noise);
            line[3 * x + 1] = uchar(y * 200 / size.height() + noise);
            line[3 * x + 2] = uchar((x + y) * 100 / (size.width() + size.height()) + 2 * noise);
        }
    }
    QPainter(&image).fillRect(QRect(block, QSize(24, 16)), QColor(250, 240, 20));
    return image;
}

// The frames of a recording made on this thread one after the other, each imported with the one before and a
// repeated bitmap given the frame before: what the pipeline's workers must give, whatever their number.
QList<TGifFrame> OneAfterTheOther(const QList<QImage>& bitmaps, const TCaptureSettings& settings, qreal dpi)
{
    QSize canvas;
    for (const QImage& bitmap : bitmaps)
        canvas = canvas.expandedTo(TFrameProcessing::TransformedSize(bitmap.size(), settings));
    TFrameChain chain;
    QList<TGifFrame> frames;
    for (int i = 0; i < bitmaps.size(); ++i) {
        if (i > 0 && bitmaps[i] == bitmaps[i - 1]) {
            frames << frames.last();
            continue;
        }
        QImage bitmap = bitmaps[i].copy();
        TFrameProcessing::PrepareBitmap(bitmap, settings, canvas);
        frames << TFrameProcessing::ChainFrame(bitmap, settings, dpi, chain);
    }
    return frames;
}

} // namespace

class TestFrameProcessing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transformRules_data()
    {
        QTest::addColumn<QSize>("captured");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QSize>("forced");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QSize>("expected");

        QTest::newRow("70 %") << QSize(337, 236) << 70 << QSize() << false << QSize(236, 165);
        QTest::newRow("50 %") << QSize(245, 247) << 50 << QSize() << false << QSize(122, 124);
        QTest::newRow("10 %") << QSize(37, 36) << 10 << QSize() << false << QSize(4, 4);
        QTest::newRow("99 %") << QSize(200, 100) << 99 << QSize() << false << QSize(198, 99);
        QTest::newRow("percentage 9 with a forced size")
            << QSize(200, 100) << 9 << QSize(64, 48) << false << QSize(64, 48);
        QTest::newRow("100 % with a forced size")
            << QSize(400, 100) << 100 << QSize(320, 240) << false << QSize(320, 240);
        QTest::newRow("50 % ignores a forced size")
            << QSize(200, 100) << 50 << QSize(320, 240) << false << QSize(100, 50);
        QTest::newRow("320 x 0 scales nothing") << QSize(200, 100) << 100 << QSize(320, 0) << false << QSize(200, 100);
        QTest::newRow("forced 1 x 1") << QSize(200, 100) << 100 << QSize(1, 1) << false << QSize(1, 1);
        QTest::newRow("percentage 0 with a forced size")
            << QSize(200, 100) << 0 << QSize(64, 48) << false << QSize(64, 48);
        QTest::newRow("percentage 250 scales nothing") << QSize(200, 100) << 250 << QSize() << false << QSize(200, 100);
        QTest::newRow("grey at 70 %") << QSize(100, 100) << 70 << QSize() << true << QSize(70, 70);
    }

    void transformRules()
    {
        QFETCH(QSize, captured);
        QFETCH(int, percentage);
        QFETCH(QSize, forced);
        QFETCH(bool, grey);
        QFETCH(QSize, expected);
        TCaptureSettings settings = Settings(percentage, forced, grey);
        QImage bitmap(captured, QImage::Format_BGR888);
        bitmap.fill(QColor(255, 0, 0));
        TFrameProcessing::ApplyTransforms(bitmap, settings);
        QCOMPARE(bitmap.size(), expected);
        QCOMPARE(bitmap.pixelColor(expected.width() / 2, expected.height() / 2),
                 grey ? QColor(85, 85, 85) : QColor(255, 0, 0));
    }

    void frameFields()
    {
        TCaptureSettings settings;
        QImage bitmap = Gradient(300, 200);
        TGifImage animation;
        TFrameProcessing::AddFrame(animation, TFrameProcessing::PrepareFrame(bitmap, settings, 96));
        QCOMPARE(animation.Count(), 1);
        const TGifFrame& frame = animation.Frame(0);
        QCOMPARE(frame.Rect(), QRect(0, 0, 210, 140));
        QCOMPARE(frame.Delay(), 15);
        QCOMPARE(int(frame.Extensions().size()), 1);
        QCOMPARE(frame.GraphicControlExtension()->Disposal, 0);
        QCOMPARE(frame.TransparentIndex(), -1);
        QVERIFY(frame.ColorTable().size() <= 256);
        QVERIFY(frame.ColorTable().size() > 16);
    }

    void watermarkTouchesOnlyGlyphs_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("grey");
        QTest::newRow("wide frame") << QSize(400, 60) << false;
        QTest::newRow("narrower than the text") << QSize(40, 30) << false;
        QTest::newRow("grey frame") << QSize(300, 50) << true;
    }

    void watermarkTouchesOnlyGlyphs()
    {
        QFETCH(QSize, size);
        QFETCH(bool, grey);
        TCaptureSettings settings;
        settings.CapturePercentage = 100;
        settings.CaptureInGrayscale = grey;
        settings.ProgramUrlOnGif = false;
        QImage plainBitmap = Gradient(size.width(), size.height());
        QImage markedBitmap = plainBitmap.copy();
        const TGifFrame plain = TFrameProcessing::PrepareFrame(plainBitmap, settings, 96);
        settings.ProgramUrlOnGif = true;
        const TGifFrame marked = TFrameProcessing::PrepareFrame(markedBitmap, settings, 96);

        // Without the watermark the frame is exactly the reduced bitmap; with it, the same table and only
        // pixels of the text's cell changed, all to the entry nearest to silver.
        QCOMPARE(plain.Pixels(),
                 TGifFrame::FromBitmap(grey ? plainBitmap : Gradient(size.width(), size.height())).Pixels());
        QCOMPARE(marked.ColorTable(), plain.ColorTable());
        const uchar silver = uchar(TFrameProcessing::NearestToSilver(plain.ColorTable()));
        int changed = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const uchar before = uchar(plain.Pixels()[y * size.width() + x]);
                const uchar after = uchar(marked.Pixels()[y * size.width() + x]);
                if (before == after)
                    continue;
                ++changed;
                QCOMPARE(after, silver);
                QVERIFY2(x >= 2 && y >= 2 && y < 2 + 20, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY(changed > 20);
        // The bitmap is left as prepared, without the watermark: the next frame's import compares against it.
        QCOMPARE(markedBitmap, plainBitmap);
        if (grey) {
            const QRgb entry = plain.ColorTable().at(silver);
            QVERIFY(qRed(entry) == qGreen(entry) && qGreen(entry) == qBlue(entry));
        }
    }

    void repeatedBitmapsGiveProcessedFrames_data()
    {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QSize>("forced");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<int>("threads");
        QTest::newRow("70 %, watermark") << 70 << QSize() << false << 2;
        QTest::newRow("forced size, grey, watermark, one worker") << 100 << QSize(90, 150) << true << 1;
    }

    // A bitmap equal to the one before is not processed again: its frame is copied. The copy must be the
    // frame processing would have made: same place, picture, table, delay and extensions.
    void repeatedBitmapsGiveProcessedFrames()
    {
        QFETCH(int, percentage);
        QFETCH(QSize, forced);
        QFETCH(bool, grey);
        QFETCH(int, threads);
        TCaptureSettings settings = Settings(percentage, forced, grey);
        settings.ProgramUrlOnGif = true;
        const QImage a = Gradient(200, 120);
        QImage b = a.copy();
        b.setPixelColor(150, 100, QColor(255, 0, 255));
        // Repeats: 1 (of a), 5 and 6 (of b). 3 equals 0 but not the bitmap before it.
        const QList<QImage> captured{a, a, b, a, b, b, b.copy()};
        QList<QImage> bitmaps;
        for (const QImage& bitmap : captured)
            bitmaps << bitmap.copy();

        TGifImage animation;
        int repeats = 0;
        {
            TFramePipeline pipeline(bitmaps, settings, 96, threads);
            for (int i = 0; i < pipeline.Count(); ++i)
                TFrameProcessing::AddFrame(animation, pipeline.Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
            repeats = pipeline.Repeats();
        }
        QCOMPARE(repeats, 3);
        QCOMPARE(animation.Count(), int(captured.size()));
        const QList<TGifFrame> reference = OneAfterTheOther(captured, settings, 96);
        for (int i = 0; i < captured.size(); ++i) {
            const TGifFrame& expected = reference[i];
            const TGifFrame& frame = animation.Frame(i);
            QCOMPARE(frame.Rect(), expected.Rect());
            QCOMPARE(frame.ColorTable(), expected.ColorTable());
            QCOMPARE(frame.Pixels(), expected.Pixels());
            QCOMPARE(frame.Delay(), TFrameProcessing::FrameDelay);
            QCOMPARE(int(frame.Extensions().size()), 1);
            QCOMPARE(frame.GraphicControlExtension()->Disposal, 0);
            QCOMPARE(frame.TransparentIndex(), -1);
        }
        QCOMPARE(animation.Frame(1).Rect().size(), forced.isValid() ? forced : QSize(140, 84));
    }

    void stillPartsStayStill_data()
    {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("watermark");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("repeatAt"); // this bitmap equals the one before; -1: none
        QTest::addColumn<int>("largerAt"); // from this bitmap on the opening is larger; -1: never
        // Bits of the bitmaps whose every pixel differs from the bitmap before and after (such frames are made
        // beside the chain).
        QTest::addColumn<int>("everywhere");
        QTest::newRow("as captured, two workers") << 100 << false << 2 << -1 << -1 << 0;
        QTest::newRow("70 %, watermark, one worker") << 70 << true << 1 << -1 << -1 << 0;
        QTest::newRow("a repeat in the middle") << 100 << true << 2 << 3 << -1 << 0;
        QTest::newRow("larger from the fourth") << 100 << false << 2 << -1 << 3 << 0;
        QTest::newRow("changed everywhere, two workers") << 100 << false << 2 << -1 << -1 << 0b1100;
        QTest::newRow("changed everywhere, watermark, one worker") << 100 << true << 1 << -1 << -1 << 0b1100;
        QTest::newRow("changed everywhere, then a repeat of the next") << 100 << false << 2 << 4 << -1 << 0b0100;
    }

    // Each frame is imported with the one before: where the bitmap did not change, the played picture does
    // not change either, and the pipeline gives what making the frames one after the other gives.
    void stillPartsStayStill()
    {
        QFETCH(int, percentage);
        QFETCH(bool, watermark);
        QFETCH(int, threads);
        QFETCH(int, repeatAt);
        QFETCH(int, largerAt);
        QFETCH(int, everywhere);
        TCaptureSettings settings = Settings(percentage, QSize(), false);
        settings.ProgramUrlOnGif = watermark;
        QList<QImage> bitmaps;
        for (int i = 0; i < 7; ++i) {
            const int moved = repeatAt >= 0 && i >= repeatAt ? i - 1 : i;
            const QSize size = largerAt >= 0 && i >= largerAt ? QSize(200, 150) : QSize(180, 120);
            QImage bitmap = Scene(size, QPoint(20 + 12 * moved, 60));
            if (everywhere & (1 << i)) {
                // Every byte moved by its own amount for this bitmap: no pixel keeps its colour.
                for (int y = 0; y < bitmap.height(); ++y) {
                    uchar* line = bitmap.scanLine(y);
                    for (int x = 0; x < 3 * bitmap.width(); ++x)
                        line[x] = uchar(line[x] + 40 + 9 * i);
                }
            }
            bitmaps << bitmap;
        }

        TGifImage animation;
        {
            TFramePipeline pipeline(bitmaps, settings, 96, threads);
            for (int i = 0; i < pipeline.Count(); ++i)
                TFrameProcessing::AddFrame(animation, pipeline.Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
        }
        const QList<TGifFrame> reference = OneAfterTheOther(bitmaps, settings, 96);
        for (int i = 0; i < bitmaps.size(); ++i) {
            QVERIFY2(animation.Frame(i).ColorTable() == reference[i].ColorTable(), qPrintable(QString::number(i)));
            QCOMPARE(animation.Frame(i).Pixels(), reference[i].Pixels());
        }

        const QSize canvas = animation.ScreenSize();
        QList<QImage> prepared;
        for (const QImage& bitmap : bitmaps) {
            prepared << bitmap.copy();
            TFrameProcessing::PrepareBitmap(prepared.last(), settings, canvas);
        }
        // Every frame covers the whole screen and nothing is transparent: a frame's picture is what is shown.
        QList<QImage> shown;
        for (int i = 0; i < animation.Count(); ++i)
            shown << animation.Frame(i).StillPicture();
        for (int i = 1; i < shown.size(); ++i) {
            qint64 still = 0;
            qint64 stillShown = 0;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (prepared[i].pixel(x, y) == prepared[i - 1].pixel(x, y)) {
                        ++still;
                        stillShown += shown[i].pixel(x, y) == shown[i - 1].pixel(x, y);
                    }
            // A picture that mostly changed (here: the larger frame over the smaller one's black) is reduced
            // anew as a whole.
            if (still < qint64(canvas.width()) * canvas.height() / 2)
                continue;
            // Of the previous colours the new table keeps those that would be missed most, as many as the still
            // share of the picture leaves room for: the few pixels of the others are dithered anew.
            QVERIFY2(stillShown >= still * 97 / 100,
                     qPrintable(QStringLiteral("frame %1: %2 of %3 still").arg(i).arg(stillShown).arg(still)));
        }
    }

    void framesOfDifferentSizesShowOnlyTheirOwnPicture_data()
    {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("optimize");
        QTest::newRow("as captured") << 100 << false;
        QTest::newRow("as captured, optimised") << 100 << true;
        QTest::newRow("at 50 %, optimised") << 50 << true;
    }

    // The frame window resized while recording: bitmaps of different sizes. Played back, every frame shows
    // its own picture at the top left and nothing of a larger frame before it: the rest is black.
    void framesOfDifferentSizesShowOnlyTheirOwnPicture()
    {
        QFETCH(int, percentage);
        QFETCH(bool, optimize);
        TCaptureSettings settings;
        settings.CapturePercentage = percentage;
        settings.ProgramUrlOnGif = false;
        const QList<QSize> sizes{{200, 120}, {120, 80}, {120, 80}, {200, 120}, {90, 150}, {200, 60}};
        QList<QImage> bitmaps;
        QList<QImage> expected;
        for (int i = 0; i < sizes.size(); ++i) {
            bitmaps << Blocks(sizes[i].width(), sizes[i].height(), i);
            expected << bitmaps.last().copy();
            TFrameProcessing::ApplyTransforms(expected.last(), settings);
        }
        TGifImage animation;
        {
            TFramePipeline pipeline(bitmaps, settings, 96, 2);
            for (int i = 0; i < pipeline.Count(); ++i)
                TFrameProcessing::AddFrame(animation, pipeline.Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
        }
        const QSize screen = percentage == 100 ? QSize(200, 150) : QSize(100, 75);
        QCOMPARE(animation.ScreenSize(), screen);
        if (optimize)
            animation.Optimize();

        const QByteArray data = EncodeToBytes(animation);
        const QList<TShownPicture> shown = Playback(DecodeGif(data));
        QCOMPARE(shown.size(), sizes.size());
        for (int i = 0; i < shown.size(); ++i) {
            QImage own(screen, QImage::Format_ARGB32);
            own.fill(qRgb(0, 0, 0));
            QPainter(&own).drawImage(0, 0, expected[i]);
            QVERIFY2(shown[i].Image == own, qPrintable(QStringLiteral("frame %1").arg(i)));
            QCOMPARE(shown[i].Delay, TFrameProcessing::FrameDelay);
        }
        // The editor plays it with Qt's reader, which must show the same.
        const QList<TShownPicture> previewed = QtPlayback(data);
        QCOMPARE(previewed.size(), shown.size());
        for (int i = 0; i < shown.size(); ++i)
            QVERIFY2(previewed[i].Image == shown[i].Image, qPrintable(QStringLiteral("frame %1").arg(i)));
    }

    void extensionBeyondTheLargestArea()
    {
        // A tall recording and a wide one cannot share a screen larger than a frame may be.
        QImage bitmap = Blocks(8000, 40, 1);
        const QImage before = bitmap.copy();
        QVERIFY_THROWS_EXCEPTION(EFrameTransformError, TFrameProcessing::ExtendToCanvas(bitmap, QSize(40, 8000)));
        QCOMPARE(bitmap, before);
        TFrameProcessing::ExtendToCanvas(bitmap, QSize(40, 4000));
        QCOMPARE(bitmap.size(), QSize(8000, 4000));
    }

    void nearestToSilver()
    {
        QCOMPARE(TFrameProcessing::NearestToSilver({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(180, 190, 200)}), 2);
        QCOMPARE(TFrameProcessing::NearestToSilver({qRgb(10, 10, 10), qRgb(255, 255, 255)}), 1);
    }
};

QTEST_MAIN(TestFrameProcessing)
#include "test_frameprocessing.moc"
