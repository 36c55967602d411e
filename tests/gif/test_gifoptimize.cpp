#include "support/GifDecode.h"

#include "gif/GifImage.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>

#include <functional>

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
};

void TestGifOptimize::playbackUnchanged_data()
{
    QTest::addColumn<TBuilder>("build");
    QTest::addColumn<bool>("smaller");
    QTest::addColumn<int>("framesAfter"); // -1: not fixed

    QTest::newRow("still screen") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 5; ++i)
            AddFrame(gif, Background(120, 80), 15 + i);
        gif.Frame(0).AddLoopExtension();
    }) << true << 1;
    QTest::newRow("moving box") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 8; ++i)
            AddFrame(gif, WithBox(160, 100, 5 + 13 * i, 10 + 7 * i));
    }) << true << 8;
    QTest::newRow("frame equal to the one before") << TBuilder([](TGifImage& gif) {
        AddFrame(gif, WithBox(100, 60, 5, 5), 10);
        AddFrame(gif, WithBox(100, 60, 40, 5), 20);
        AddFrame(gif, WithBox(100, 60, 40, 5), 30);
        AddFrame(gif, WithBox(100, 60, 70, 30), 40);
    }) << true << 3;
    QTest::newRow("full table, no room for transparency") << TBuilder([](TGifImage& gif) {
        AddFrame(gif, FullTable(64, 48, 1));
        AddFrame(gif, FullTable(64, 48, 1, QRect(20, 10, 9, 5)));
        AddFrame(gif, FullTable(64, 48, 1, QRect(3, 30, 40, 4)));
    }) << true << 3;
    QTest::newRow("frames of different sizes and disposals") << TBuilder([](TGifImage& gif) {
        AddFrame(gif, Background(120, 90));
        AddFrame(gif, WithBox(60, 40, 3, 3), 15, TGifGraphicControlExtension::dmPrevious, QPoint(10, 10));
        AddFrame(gif, Background(40, 30), 15, TGifGraphicControlExtension::dmBackground, QPoint(70, 50));
        AddFrame(gif, WithBox(50, 50, 20, 20), 15, TGifGraphicControlExtension::dmNoDispose, QPoint(5, 35));
        AddFrame(gif, Background(120, 90), 15, 0);
        AddFrame(gif, Background(120, 90), 25, TGifGraphicControlExtension::dmPrevious);
    }) << false << -1;
    QTest::newRow("photo-like scrolling") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 4; ++i)
            AddFrame(gif, Photo(150, 100, i == 2 ? 1 : i));
    }) << false << -1;
    QTest::newRow("noise, partly repeated") << TBuilder([](TGifImage& gif) {
        QImage image = Noise(120, 90, 1);
        AddFrame(gif, image);
        for (int i = 0; i < 3; ++i)
            AddFrame(gif, image = Noise(120, 90, quint32(2 + i), image, 40 + 20 * i));
    }) << true << 4;
    QTest::newRow("dithered page scrolling under a fixed grey picture") << TBuilder([](TGifImage& gif) {
        for (int i = 0; i < 4; ++i) {
            QImage page = Photo(160, 140, 0).copy(0, 3 * i, 160, 120);
            QPainter painter(&page);
            painter.fillRect(0, 0, 160, 70, QColor(250, 250, 250));
            painter.drawImage(10, 5, Photo(140, 60, 40).convertToFormat(QImage::Format_Grayscale8));
            AddFrame(gif, page);
        }
    }) << true << 4;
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
    }) << true << 3;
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
    }) << true << 5;
    QTest::newRow("one frame") << TBuilder([](TGifImage& gif) { AddFrame(gif, WithBox(30, 30, 3, 3)); }) << false << 1;
}

// The optimised file plays exactly as the original, picture for picture and in time, by our giflib-based
// player and by Qt's reader; with something repeated it is smaller.
void TestGifOptimize::playbackUnchanged()
{
    QFETCH(TBuilder, build);
    QFETCH(bool, smaller);
    QFETCH(int, framesAfter);
    TGifImage gif;
    build(gif);
    const QByteArray before = EncodeToBytes(gif);
    gif.Optimize({/*Crop=*/true, /*Merge=*/true});
    const QByteArray after = EncodeToBytes(gif);
    ComparePlayback(after, before);
    if (QTest::currentTestFailed())
        return;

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

QTEST_GUILESS_MAIN(TestGifOptimize)
#include "test_gifoptimize.moc"

void TestGifOptimize::progressAndCancel_data()
{
    QTest::addColumn<int>("cancelAfter"); // frames done when the cancel comes; -1: never
    QTest::newRow("not cancelled") << -1;
    QTest::newRow("cancelled before the first frame") << 0;
    QTest::newRow("cancelled after the first frame") << 1;
    QTest::newRow("cancelled in the middle") << 4;
}

// Each frame is reported; a cancel stops between frames and leaves an animation that plays the same.
void TestGifOptimize::progressAndCancel()
{
    QFETCH(int, cancelAfter);
    const int w = 64, h = 48;
    TGifImage gif;
    for (int i = 0; i < 8; ++i)
        AddFrame(gif, WithBox(w, h, 4 * i, 3 * i));
    AddFrame(gif, WithBox(w, h, 28, 21)); // the same again: dropped when reached
    const QList<TShownPicture> before = Playback(DecodeGif(EncodeToBytes(gif)));
    const qint64 sizeBefore = gif.SizeOfGif();

    std::atomic<bool> cancel{cancelAfter == 0};
    QList<int> done;
    TGifProgress progress;
    progress.Cancel = &cancel;
    progress.Report = [&](int count, int total) {
        QCOMPARE(total, 9);
        done << count;
        if (count == cancelAfter)
            cancel = true;
    };
    QCOMPARE(gif.Optimize({}, progress), cancelAfter < 0);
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
}
