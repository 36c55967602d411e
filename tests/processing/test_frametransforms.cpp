/*
 * Each case builds a small bitmap, runs one TFrameTransforms call on it in place, and checks the
 * resulting size, format and a sampled pixel. Percentage scaling is checked twice: the size
 * PercentageSize reports must be the size ScaleToPercentage actually produces. Forced sizes go
 * through ScaleToSize. Sizes that must be refused have to throw EFrameTransformError and leave the
 * bitmap equal to a copy taken beforehand. The cases share no state.
 */
#include "processing/FrameTransforms.h"

#include <QTest>

#include <limits>

namespace {

// A one-colour 24-bit bitmap, as a capture would be. Because every pixel is equal, any resampling
// must keep that colour, so checking a single pixel shows the content survived the transform.
QImage Filled(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_BGR888);
    image.fill(QColor::fromRgb(color));
    return image;
}

} // namespace

class TestFrameTransforms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows pin the rounding of a percentage. At 70 %, 337 × 0.7 = 235.9 gives 236 and 236 × 0.7 =
    // 165.2 gives 165. At 50 %, the two halves go to the even neighbour: 122.5 gives 122 and 123.5
    // gives 124.
    void percentageSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("70 %") << QSize(337, 236) << 70 << QSize(236, 165);
        QTest::newRow("50 %, halves to even") << QSize(245, 247) << 50 << QSize(122, 124);
        QTest::newRow("10 % of the smallest capture") << QSize(37, 36) << 10 << QSize(4, 4);
        QTest::newRow("15 %, extended precision decides") << QSize(190, 190) << 15 << QSize(29, 29);
        QTest::newRow("99 %") << QSize(1920, 1080) << 99 << QSize(1901, 1069);
    }

    // Checks both the size calculation and the real resize, so the two cannot drift apart. A depth
    // of 32 shows the resized bitmap is no longer the 24-bit input format.
    void percentageSize()
    {
        QFETCH(QSize, size);
        QFETCH(int, percentage);
        QFETCH(QSize, expected);
        QCOMPARE(TFrameTransforms::PercentageSize(size, percentage), expected);
        QImage bitmap = Filled(size.width(), size.height(), qRgb(10, 20, 30));
        TFrameTransforms::ScaleToPercentage(bitmap, percentage);
        QCOMPARE(bitmap.size(), expected);
        QCOMPARE(bitmap.depth(), 32);
        QCOMPARE(bitmap.pixel(0, 0), qRgb(10, 20, 30));
    }

    // Forced sizes ignore the aspect ratio, may enlarge, and go down to a single pixel.
    void scaleToSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("forced");
        QTest::newRow("reduce, aspect not kept") << QSize(400, 100) << QSize(320, 240);
        QTest::newRow("enlarge") << QSize(37, 36) << QSize(320, 240);
        QTest::newRow("one pixel") << QSize(100, 80) << QSize(1, 1);
    }

    // The bottom-right pixel is sampled because it is the last one written: it shows the whole
    // target area holds the source colour, not just the top left.
    void scaleToSize()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, forced);
        QImage bitmap = Filled(size.width(), size.height(), qRgb(200, 100, 50));
        TFrameTransforms::ScaleToSize(bitmap, forced.width(), forced.height());
        QCOMPARE(bitmap.size(), forced);
        QCOMPARE(bitmap.pixel(forced.width() - 1, forced.height() - 1), qRgb(200, 100, 50));
    }

    // Halving 64 gives 32. An averaging filter turns the checkerboard into a mid grey near 127.
    // The window from 100 to 155 accepts that but rejects the 0 or 255 that sampling would leave.
    void reductionAveragesPixels()
    {
        // Nearest-neighbour sampling would keep only black or only white from a one-pixel checkerboard.
        QImage bitmap(64, 64, QImage::Format_BGR888);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                bitmap.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        TFrameTransforms::ScaleToPercentage(bitmap, 50);
        QCOMPARE(bitmap.size(), QSize(32, 32));
        const int grey = qRed(bitmap.pixel(16, 16));
        QVERIFY2(grey > 100 && grey < 155, qPrintable(QString::number(grey)));
    }

    // The rows cover three kinds of refusal: a side that cannot fit the 16-bit width and height
    // fields of a GIF, an area over MaxArea even though each side fits, and non-positive sizes.
    // 8192 × 4097 is exactly one row past the 8192 × 4096 accepted in largestAreaAccepted.
    void impossibleSizeLeavesBitmap_data()
    {
        QTest::addColumn<QSize>("target");
        QTest::newRow("beyond a GIF's sides") << QSize(200000, 200000);
        QTest::newRow("one side beyond") << QSize(65536, 10);
        QTest::newRow("each side legal, the area far beyond") << QSize(65535, 65535);
        QTest::newRow("one row more than the largest area") << QSize(8192, 4097);
        QTest::newRow("longest side, the area beyond") << QSize(65535, 513);
        QTest::newRow("zero") << QSize(0, 10);
        QTest::newRow("negative") << QSize(-5, 10);
    }

    // Comparing with the earlier copy requires the size to be checked before the bitmap is
    // touched. Throwing halfway through a resize would fail this.
    void impossibleSizeLeavesBitmap()
    {
        QFETCH(QSize, target);
        QImage bitmap = Filled(40, 30, qRgb(1, 2, 3));
        const QImage before = bitmap.copy();
        QVERIFY_THROWS_EXCEPTION(EFrameTransformError,
                                 TFrameTransforms::ScaleToSize(bitmap, target.width(), target.height()));
        QCOMPARE(bitmap, before);
    }

    // This is the upper boundary case: 8192 × 4096 = 33554432 must equal MaxArea and still be
    // accepted, while one more row is refused.
    void largestAreaAccepted()
    {
        // The largest frame Qt's reader (the editor's player) still shows: exactly at the budget.
        QImage bitmap = Filled(40, 30, qRgb(9, 8, 7));
        TFrameTransforms::ScaleToSize(bitmap, 8192, 4096);
        QCOMPARE(bitmap.size(), QSize(8192, 4096));
        QCOMPARE(qint64(bitmap.width()) * bitmap.height(), TFrameTransforms::MaxArea);
        QCOMPARE(bitmap.pixel(8191, 4095), qRgb(9, 8, 7));
    }

    void percentageBeyondAnyFrame()
    {
        // Processing uses 10 to 99 only, but the stored number may be anything: a product beyond int saturates
        // instead of wrapping into a negative size, and the resize is refused with the bitmap unchanged.
        constexpr int huge = std::numeric_limits<int>::max();
        QCOMPARE(TFrameTransforms::PercentageSize(QSize(1920, 1080), huge), QSize(huge, huge));
        QImage bitmap = Filled(1920, 1080, qRgb(1, 2, 3));
        const QImage before = bitmap.copy();
        QVERIFY_THROWS_EXCEPTION(EFrameTransformError, TFrameTransforms::ScaleToPercentage(bitmap, huge));
        QCOMPARE(bitmap, before);
    }

    // The expected grey is the truncated mean of the three channels. Pure red gives 255 / 3 = 85,
    // and 31, 20, 10 gives 61 / 3 = 20.33, which truncates to 20.
    void grayscale_data()
    {
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<int>("grey");
        QTest::newRow("pure red") << qRgb(255, 0, 0) << 85;
        QTest::newRow("truncated mean") << qRgb(31, 20, 10) << 20;
        QTest::newRow("white") << qRgb(255, 255, 255) << 255;
        QTest::newRow("black") << qRgb(0, 0, 0) << 0;
        QTest::newRow("equal channels unchanged") << qRgb(77, 77, 77) << 77;
    }

    // The sampled pixel (4, 2) is the last one of the 5 × 3 bitmap, so the conversion must cover
    // the whole image.
    void grayscale()
    {
        QFETCH(QRgb, color);
        QFETCH(int, grey);
        // Both the captured 24-bit bitmap and the 32-bit one of a resize become 24-bit grey.
        for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_ARGB32}) {
            QImage bitmap(5, 3, format);
            bitmap.fill(QColor::fromRgb(color));
            TFrameTransforms::MakeGrayscale(bitmap);
            QCOMPARE(bitmap.format(), QImage::Format_BGR888);
            QCOMPARE(bitmap.pixel(4, 2), qRgb(grey, grey, grey));
        }
    }
};

QTEST_GUILESS_MAIN(TestFrameTransforms)
#include "test_frametransforms.moc"
