#include "support/GifDecode.h"

#include "gif/GifImage.h"
#include "gif/GifWorkers.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

namespace {

QImage Background(int w, int h)
{
    QImage image(w, h, QImage::Format_BGR888);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(30, 30, 40));
    for (int y = 0; y < h; y += 8)
        painter.fillRect(0, y, w, 2, QColor(60, 200, 60));
    return image;
}

QImage WithBox(int w, int h, int x, int y)
{
    QImage image = Background(w, h);
    QPainter painter(&image);
    painter.fillRect(x, y, 12, 9, QColor(220, 40, 40));
    return image;
}

// 256 colours, every one in use, in noise: no free index for transparency.
QImage FullTable(int w, int h, quint32 seed, QRect changed = QRect())
{
    QImage image(w, h, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, (i * 7) & 255, 255 - i);
    image.setColorTable(table);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, y * w + x < 256 ? uint(y * w + x) : rng.bounded(256u));
    QRandomGenerator other(seed + 1);
    for (int y = changed.top(); y <= changed.bottom(); ++y)
        for (int x = changed.left(); x <= changed.right(); ++x)
            image.setPixel(x, y, other.bounded(256u));
    return image;
}

QImage Photo(int w, int h, int shift)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x + shift;
            image.setPixel(x, y, qRgb((sx * 255) / (w + 40), (y * 255) / h, ((sx * y) / 7) & 255));
        }
    return image;
}

// Stripes and noise in 200 colours; keepPercent of the pixels, at random, stay as in `before`.
QImage Noise(int w, int h, quint32 seed, const QImage& before = QImage(), int keepPercent = 0)
{
    QImage image(w, h, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 200; ++i)
        table << qRgb(i, (i * 5) & 255, (i * 11) & 255);
    image.setColorTable(table);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint fresh = (x % 7 < 3) ? uint((x / 7 + y / 3) % 200) : rng.bounded(200u);
            image.setPixel(x, y,
                           !before.isNull() && int(rng.bounded(100u)) < keepPercent ? before.pixelIndex(x, y) : fresh);
        }
    return image;
}

// Both lists show the same pictures for the same times.
void CompareShown(const QList<TShownPicture>& actual, const QList<TShownPicture>& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].Image, expected[i].Image);
        QCOMPARE(actual[i].Delay, expected[i].Delay);
    }
}

// The animation written as `data` plays as `reference` does, by our giflib-based player and by Qt's reader.
void ComparePlayback(const QByteArray& data, const QByteArray& reference)
{
    const TDecodedGif decoded = DecodeGif(data);
    const TDecodedGif expected = DecodeGif(reference);
    QCOMPARE(decoded.Screen, expected.Screen);
    CompareShown(Playback(decoded), Playback(expected));
    if (QTest::currentTestFailed())
        return;
    CompareShown(QtPlayback(data), QtPlayback(reference));
}

using TBuilder = std::function<void(TGifImage&)>;

void AddFrame(TGifImage& gif, const QImage& bitmap, int delay = 15, int disposal = 0, QPoint at = {})
{
    TGifFrame& frame = gif.Add(bitmap);
    frame.SetPosition(at);
    TGifGraphicControlExtension& control = frame.AddGraphicControlExtension();
    control.Delay = delay;
    control.Disposal = disposal;
}

} // namespace

Q_DECLARE_METATYPE(TBuilder)

class TestGifOptimize : public QObject
{
    Q_OBJECT

private slots:
    void playbackUnchanged_data();
    void playbackUnchanged();
    void optionsApartAndExtensionsKept();
    void progressAndCancel_data();
    void progressAndCancel();
    void workerThatCannotStart();
};

void TestGifOptimize::playbackUnchanged_data()
{
    QTest::addColumn<TBuilder>("build");
    QTest::addColumn<bool>("smaller");
    QTest::addColumn<int>("framesAfter"); // -1: not fixed
    QTest::addColumn<bool>("compact");    // every frame kept encoded only, as a recording's are

    QTest::newRow("still screen") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 5; ++i)
            AddFrame(gif, Background(120, 80), 15 + i);
        gif.Frame(0).AddLoopExtension();
    }) << true << 1 << false;
    const TBuilder movingBox = [](TGifImage& gif) {
        for (int i = 0; i < 8; ++i)
            AddFrame(gif, WithBox(160, 100, 5 + 13 * i, 10 + 7 * i));
    };
    QTest::newRow("moving box") << movingBox << true << 8 << false;
    QTest::newRow("moving box, compact") << movingBox << true << 8 << true;
    QTest::newRow("frame equal to the one before") << TBuilder([](TGifImage& gif) {
        AddFrame(gif, WithBox(100, 60, 5, 5), 10);
        AddFrame(gif, WithBox(100, 60, 40, 5), 20);
        AddFrame(gif, WithBox(100, 60, 40, 5), 30);
        AddFrame(gif, WithBox(100, 60, 70, 30), 40);
    }) << true << 3 << false;
    QTest::newRow("full table, no room for transparency") << TBuilder([](TGifImage& gif) {
        AddFrame(gif, FullTable(64, 48, 1));
        AddFrame(gif, FullTable(64, 48, 1, QRect(20, 10, 9, 5)));
        AddFrame(gif, FullTable(64, 48, 1, QRect(3, 30, 40, 4)));
    }) << true << 3 << false;
    const TBuilder disposals = [](TGifImage& gif) {
        AddFrame(gif, Background(120, 90));
        AddFrame(gif, WithBox(60, 40, 3, 3), 15, TGifGraphicControlExtension::dmPrevious, QPoint(10, 10));
        AddFrame(gif, Background(40, 30), 15, TGifGraphicControlExtension::dmBackground, QPoint(70, 50));
        AddFrame(gif, WithBox(50, 50, 20, 20), 15, TGifGraphicControlExtension::dmNoDispose, QPoint(5, 35));
        AddFrame(gif, Background(120, 90), 15, 0);
        AddFrame(gif, Background(120, 90), 25, TGifGraphicControlExtension::dmPrevious);
    };
    QTest::newRow("frames of different sizes and disposals") << disposals << false << -1 << false;
    QTest::newRow("frames of different sizes and disposals, compact") << disposals << false << -1 << true;
    QTest::newRow("photo-like scrolling") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 4; ++i)
            AddFrame(gif, Photo(150, 100, i == 2 ? 1 : i));
    }) << false << -1 << false;
    QTest::newRow("noise, partly repeated") << TBuilder([](TGifImage& gif) {
        QImage image = Noise(120, 90, 1);
        AddFrame(gif, image);
        for (int i = 0; i < 3; ++i)
            AddFrame(gif, image = Noise(120, 90, quint32(2 + i), image, 40 + 20 * i));
    }) << true << 4 << false;
    QTest::newRow("dithered page scrolling under a fixed grey picture") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 4; ++i) {
            QImage page = Photo(160, 140, 0).copy(0, 3 * i, 160, 120);
            QPainter painter(&page);
            painter.fillRect(0, 0, 160, 70, QColor(250, 250, 250));
            painter.drawImage(10, 5, Photo(140, 60, 40).convertToFormat(QImage::Format_Grayscale8));
            AddFrame(gif, page);
        }
    }) << true << 4 << false;
    QTest::newRow("frames already transparent") << TBuilder([](TGifImage& gif) {
        AddFrame(gif, WithBox(80, 60, 10, 10));
        AddFrame(gif, WithBox(80, 60, 30, 10));
        AddFrame(gif, WithBox(80, 60, 30, 30));
        TGifGraphicControlExtension* control = gif.Frame(1).GraphicControlExtension();
        control->Transparent = true;
        control->TransparentIndex = gif.Frame(1).Pixels()[0]; // the background shows what frame 0 left
        TGifGraphicControlExtension* first = gif.Frame(0).GraphicControlExtension();
        first->Transparent = true;
        first->TransparentIndex = gif.Frame(0).Pixels()[80 * 60 - 1];
    }) << true << 3 << false;
    QTest::newRow("photo under a moving box, each frame imported with the one before") << TBuilder([](TGifImage& gif) {
        QImage before;
        for (int i = 0; i < 5; ++i) {
            QImage bitmap = Photo(150, 100, 0);
            QPainter painter(&bitmap);
            painter.fillRect(10 + 20 * i, 30, 30, 20, QColor(20 + 40 * i, 200, 90));
            painter.end();
            TGifFrame frame = gif.Count() ? TGifFrame::FromBitmap(bitmap, {&before, &gif.Frame(gif.Count() - 1)})
                                          : TGifFrame::FromBitmap(bitmap);
            gif.Add(std::move(frame)).AddGraphicControlExtension().Delay = 15;
            before = bitmap;
        }
    }) << true << 5 << false;
    QTest::newRow("one frame") << TBuilder([](TGifImage& gif) { AddFrame(gif, WithBox(30, 30, 3, 3)); }) << false << 1
                               << false;
    // Long enough that several frames are under way at once, with every outcome among them.
    QTest::newRow("many frames: moves, repeats, disposals, comments, some compact") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 40; ++i) {
            const int disposal = i % 9 == 4    ? TGifGraphicControlExtension::dmPrevious
                                 : i % 13 == 7 ? TGifGraphicControlExtension::dmBackground
                                               : i % 2;
            // Frames come in pairs that show the same: the second of a pair changes nothing.
            QImage bitmap =
                i % 17 == 11 ? Noise(96, 64, quint32(i)) : WithBox(96, 64, (i / 2) * 7 % 80, 4 + (i / 2) % 5 * 11);
            AddFrame(gif, bitmap, 5 + i % 4, disposal);
            if (i % 10 == 3)
                gif.Frame(i).AddCommentExtension("note");
            if (i % 3 != 1)
                gif.Frame(i).Compact();
        }
    }) << true << -1 << false;
}

// The optimised file plays exactly as the original, picture for picture and in time, by our giflib-based
// player and by Qt's reader; with something repeated it is smaller. It is the same file byte for byte with any
// number of threads.
void TestGifOptimize::playbackUnchanged()
{
    QFETCH(TBuilder, build);
    QFETCH(bool, smaller);
    QFETCH(int, framesAfter);
    QFETCH(bool, compact);
    const auto made = [&] {
        TGifImage gif;
        build(gif);
        for (int i = 0; compact && i < gif.Count(); ++i)
            gif.Frame(i).Compact();
        return gif;
    };
    TGifImage gif = made();
    const QByteArray before = EncodeToBytes(gif);
    gif.Optimize({/*Crop=*/true, /*Merge=*/true, /*Threads=*/1});
    const QByteArray after = EncodeToBytes(gif);
    ComparePlayback(after, before);
    if (QTest::currentTestFailed())
        return;
    // The file does not depend on the machine: any number of threads makes the same.
    for (int threads : {2, 3}) {
        TGifImage shared = made();
        shared.Optimize({true, true, threads});
        QVERIFY2(EncodeToBytes(shared) == after, qPrintable(QString("%1 threads").arg(threads)));
        for (int i = 0; compact && i < shared.Count(); ++i)
            QVERIFY(shared.Frame(i).IsCompact());
    }

    if (framesAfter >= 0)
        QCOMPARE(gif.Count(), framesAfter);
    QVERIFY(after.size() <= before.size());
    if (smaller)
        QVERIFY2(after.size() < before.size(), qPrintable(QString("%1 -> %2").arg(before.size()).arg(after.size())));
    // Running it again on its own result changes nothing visible either, and makes nothing larger.
    gif.Optimize();
    const QByteArray again = EncodeToBytes(gif);
    QVERIFY(again.size() <= after.size());
    ComparePlayback(again, before);
}

void TestGifOptimize::optionsApartAndExtensionsKept()
{
    TGifImage gif;
    for (int i = 0; i < 3; ++i)
        AddFrame(gif, WithBox(100, 60, 10 + 20 * i, 10));
    AddFrame(gif, WithBox(100, 60, 50, 10), 30); // equal to the one before
    gif.Frame(0).AddLoopExtension();
    gif.Frame(3).AddCommentExtension("kept");

    TGifImage cropped(gif);
    cropped.Optimize({true, false});
    for (int i = 1; i < cropped.Count(); ++i)
        QCOMPARE(cropped.Frame(i).TransparentIndex(), -1);
    QVERIFY(cropped.Frame(1).Rect().width() < 100);
    // A frame that changes nothing but carries a comment stays, as one pixel that changes nothing.
    QCOMPARE(cropped.Count(), 4);
    QCOMPARE(cropped.Frame(3).Rect().size(), QSize(1, 1));
    QCOMPARE(cropped.Frame(3).CommentExtension()->Text, QByteArray("kept"));

    TGifImage merged(gif);
    merged.Optimize({false, true});
    QCOMPARE(merged.Count(), 4);
    for (int i = 0; i < merged.Count(); ++i)
        QCOMPARE(merged.Frame(i).Rect(), QRect(0, 0, 100, 60));
    QVERIFY(merged.Frame(2).TransparentIndex() >= 0);
    QVERIFY(merged.Frame(0).LoopExtension());
    ComparePlayback(EncodeToBytes(merged), EncodeToBytes(gif));
    ComparePlayback(EncodeToBytes(cropped), EncodeToBytes(gif));
}

void TestGifOptimize::progressAndCancel_data()
{
    QTest::addColumn<int>("cancelAfter"); // frames done when the cancel comes; -1: never
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("compact");
    QTest::newRow("not cancelled") << -1 << 1 << false;
    QTest::newRow("cancelled before the first frame") << 0 << 1 << false;
    QTest::newRow("cancelled after the first frame") << 1 << 1 << false;
    QTest::newRow("cancelled in the middle") << 4 << 1 << false;
    // Frames past the one reported are under way on the workers when the cancel comes.
    QTest::newRow("3 threads, not cancelled") << -1 << 3 << true;
    QTest::newRow("3 threads, cancelled after the first frame") << 1 << 3 << true;
    QTest::newRow("3 threads, cancelled in the middle") << 4 << 3 << true;
    QTest::newRow("2 threads, cancelled in the middle, plain frames") << 4 << 2 << false;
}

// Each frame is reported, in order, on the caller's thread; a cancel stops between frames and leaves an
// animation that plays the same, the frames not reached as they were.
void TestGifOptimize::progressAndCancel()
{
    QFETCH(int, cancelAfter);
    QFETCH(int, threads);
    QFETCH(bool, compact);
    const int w = 64, h = 48;
    TGifImage gif;
    for (int i = 0; i < 8; ++i)
        AddFrame(gif, WithBox(w, h, 4 * i, 3 * i));
    AddFrame(gif, WithBox(w, h, 28, 21)); // the same again: dropped when reached
    for (int i = 0; compact && i < gif.Count(); ++i)
        gif.Frame(i).Compact();
    const QList<TShownPicture> before = Playback(DecodeGif(EncodeToBytes(gif)));
    const qint64 sizeBefore = gif.SizeOfGif();
    QList<QByteArray> picturesBefore;
    for (int i = 0; i < gif.Count(); ++i)
        picturesBefore << gif.Frame(i).Encode();

    std::atomic<bool> cancel{cancelAfter == 0};
    QList<int> done;
    const std::thread::id caller = std::this_thread::get_id();
    TGifProgress progress;
    progress.Cancel = &cancel;
    progress.Report = [&](int count, int total) {
        QCOMPARE(total, 9);
        QVERIFY(std::this_thread::get_id() == caller);
        done << count;
        if (count == cancelAfter) {
            cancel = true;
            // The workers finish the frames under way meanwhile: none of them may be taken over now.
            if (threads > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
    QCOMPARE(gif.Optimize({.Threads = threads}, progress), cancelAfter < 0);
    QList<int> expected;
    for (int i = 1; i <= (cancelAfter < 0 ? 9 : cancelAfter); ++i)
        expected << i;
    QCOMPARE(done, expected);

    const QList<TShownPicture> after = Playback(DecodeGif(EncodeToBytes(gif)));
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].Image, before[i].Image);
        QCOMPARE(after[i].Delay, before[i].Delay);
    }
    if (cancelAfter < 0)
        QCOMPARE(gif.Count(), 8);
    // The first frame always stays whole: the gain starts with the second.
    if (cancelAfter < 0 || cancelAfter > 1)
        QVERIFY(gif.SizeOfGif() < sizeBefore);
    else
        QCOMPARE(gif.SizeOfGif(), sizeBefore);
    if (cancelAfter >= 0) {
        // No frame dropped before the cancel point: the frames not reached are the last ones, untouched.
        QCOMPARE(gif.Count(), 9);
        for (int i = cancelAfter; i < gif.Count(); ++i)
            QCOMPARE(gif.Frame(i).Encode(), picturesBefore[i]);
    }
    for (int i = 0; compact && i < gif.Count(); ++i)
        QVERIFY(gif.Frame(i).IsCompact());
}

// Workers that cannot be started leave their share to the others: the same file, no error.
void TestGifOptimize::workerThatCannotStart()
{
    TGifImage gif;
    for (int i = 0; i < 12; ++i)
        AddFrame(gif, WithBox(90, 60, 5 * i, 2 * i));
    TGifImage alone(gif);
    alone.Optimize({.Threads = 1});

    int started = 0;
    GifWorkerSeam.StartThread = [&](std::function<void()> work) {
        if (started == 1)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread(std::move(work));
    };
    const bool finished = gif.Optimize({.Threads = 4});
    GifWorkerSeam = {};
    QVERIFY(finished);
    QCOMPARE(started, 1);
    QCOMPARE(EncodeToBytes(gif), EncodeToBytes(alone));
}

QTEST_GUILESS_MAIN(TestGifOptimize)
#include "test_gifoptimize.moc"
