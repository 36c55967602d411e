// Cutting the frame window's opening out of a monitor stream's pictures: the byte orders PipeWire hands
// out, rows padded beyond the picture's width, rectangles reaching past the picture, and where a frame is
// cut for an opening found between pixels.

#include "platform/StreamFrame.h"

#include <QTest>

#include <limits>
#include <vector>

namespace {

// A picture whose every pixel says where it is: red = x, green = y, blue = x + y (mod 256).
struct TPicture
{
    std::vector<uchar> Memory;
    QImage Image;
};

TPicture MakePicture(QSize size, bool rgbOrder, int padding)
{
    TPicture picture;
    const qsizetype stride = size.width() * 4 + padding;
    picture.Memory.assign(size_t(stride * size.height()), 0xAB); // the padding holds junk
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            uchar* p = picture.Memory.data() + y * stride + 4 * x;
            const uchar r = uchar(x), g = uchar(y), b = uchar(x + y);
            p[0] = rgbOrder ? r : b;
            p[1] = g;
            p[2] = rgbOrder ? b : r;
            p[3] = 0x5A; // the unused byte of BGRx, or alpha
        }
    }
    picture.Image = QImage(picture.Memory.data(), size.width(), size.height(), stride, QImage::Format_RGB32);
    return picture;
}

} // namespace

class TestStreamFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copy_data()
    {
        QTest::addColumn<bool>("rgbOrder");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("BGRx inside") << false << 0 << QRect(10, 5, 30, 20);
        QTest::newRow("RGBx inside") << true << 0 << QRect(10, 5, 30, 20);
        QTest::newRow("padded rows") << false << 24 << QRect(3, 7, 61, 11);
        QTest::newRow("past the top-left corner") << true << 8 << QRect(-5, -3, 20, 10);
        QTest::newRow("past the bottom-right corner") << false << 0 << QRect(60, 40, 20, 20);
        QTest::newRow("wholly outside") << false << 0 << QRect(100, 100, 8, 4);
        QTest::newRow("the whole picture") << true << 4 << QRect(0, 0, 64, 48);
        // At the far end of int's range, where QRect's own intersection overflows.
        QTest::newRow("left at int's lowest") << false << 0 << QRect(std::numeric_limits<int>::min(), 1, 8, 5);
        QTest::newRow("top at int's lowest") << true << 0 << QRect(1, std::numeric_limits<int>::min(), 8, 5);
    }
    void copy()
    {
        QFETCH(bool, rgbOrder);
        QFETCH(int, padding);
        QFETCH(QRect, rect);
        const TPicture picture = MakePicture({64, 48}, rgbOrder, padding);
        const QImage frame = TStreamFrame::Copy(picture.Image, rgbOrder, rect);
        QCOMPARE(frame.size(), rect.size());
        QCOMPARE(frame.format(), QImage::Format_BGR888);
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                const int sx = rect.left() + x, sy = rect.top() + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 64 && sy < 48;
                const QRgb expected = inside ? qRgb(sx & 0xFF, sy & 0xFF, (sx + sy) & 0xFF) : qRgb(0, 0, 0);
                if (frame.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(frame.pixel(x, y), 8, 16)
                                         .arg(expected, 8, 16)));
            }
        }
    }

    // Memory made ready beforehand is filled, not replaced; memory of another size is.
    void copyIntoTarget()
    {
        const TPicture picture = MakePicture({64, 48}, false, 0);
        QImage ready(20, 10, QImage::Format_BGR888);
        const uchar* memory = ready.constBits();
        const QImage frame = TStreamFrame::Copy(picture.Image, false, QRect(1, 2, 20, 10), std::move(ready));
        QCOMPARE(frame.constBits(), memory);
        QCOMPARE(frame.pixel(0, 0), qRgb(1, 2, 3));
        const QImage other =
            TStreamFrame::Copy(picture.Image, false, QRect(1, 2, 21, 10), QImage(20, 10, QImage::Format_BGR888));
        QCOMPARE(other.size(), QSize(21, 10));
    }

    // The frame takes the opening's whole pixels: a side inside a pixel (a fractional scale) leaves that
    // pixel out, a side found a little off a pixel's edge (the finder's error) stays on the edge.
    void cropOfAnOpening_data()
    {
        QTest::addColumn<QRectF>("opening");
        QTest::addColumn<QRect>("crop");
        QTest::newRow("whole pixels") << QRectF(10, 20, 100, 50) << QRect(10, 20, 100, 50);
        QTest::newRow("found a little off") << QRectF(9.93, 20.08, 100.1, 49.9) << QRect(10, 20, 100, 50);
        QTest::newRow("sides inside pixels (scale 1.5)") << QRectF(10.5, 20.5, 355.5, 324) << QRect(11, 21, 355, 323);
        QTest::newRow("left inside a pixel (scale 1.25)") << QRectF(8.75, 8.75, 346.25, 270) << QRect(9, 9, 346, 270);
        QTest::newRow("partly off the monitor") << QRectF(-40, -12.5, 300, 200) << QRect(-40, -12, 300, 199);
    }
    void cropOfAnOpening()
    {
        QFETCH(QRectF, opening);
        QFETCH(QRect, crop);
        const QSize size = TStreamFrame::FrameSize(opening);
        QCOMPARE(size, crop.size());
        QCOMPARE(TStreamFrame::Crop(opening, size), crop);
        // Later pictures keep the first size wherever the opening moves.
        QCOMPARE(TStreamFrame::Crop(opening.translated(7, -3), size),
                 QRect(crop.topLeft() + QPoint(7, -3), crop.size()));
    }
};

QTEST_APPLESS_MAIN(TestStreamFrame)
#include "test_stream_frame.moc"
