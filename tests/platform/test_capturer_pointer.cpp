// Drawing the pointer into a frame: hot spot, blending and clipping at the frame's edges.
#include "platform/ScreenSource.h"

#include <QTest>

namespace {

// Every frame pixel that still equals this colour counts as untouched.
constexpr QRgb Background = qRgb(10, 20, 30);

// 4 x 4: opaque red, but (0, 0) fully transparent and (1, 0) half-transparent white.
QImage Cursor()
{
    QImage cursor(4, 4, QImage::Format_ARGB32_Premultiplied);
    cursor.fill(qRgba(255, 0, 0, 255));
    cursor.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // The image is premultiplied, so 128 in all four channels is white at roughly half alpha.
    cursor.setPixel(1, 0, qRgba(128, 128, 128, 128));
    return cursor;
}

} // namespace

class TestCapturerPointer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blend_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QPoint>("hotSpot");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<int>("visibility");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("changed");
        QTest::addColumn<QPoint>("sample");
        QTest::addColumn<QRgb>("sampleColour");

        const int visible = int(TPointerImage::TVisibility::Visible);
        const int hidden = int(TPointerImage::TVisibility::Hidden);
        const int unknown = int(TPointerImage::TVisibility::Unknown);
        const QRgb red = qRgb(255, 0, 0);
        // Half white over the background: 128 + c * 127 / 255, rounded.
        const QRgb halfWhite = qRgb(133, 138, 143);

        // The cursor's top-left is position − hot spot = (9, 4), so it covers x 9–12 and y 4–7: 16
        // pixels, minus the transparent corner, make 15; (11, 5) is cursor pixel (2, 1), which is
        // red.
        QTest::newRow("inside") << QPoint(10, 5) << QPoint(1, 1) << QPoint(0, 0) << visible << true << 15
                                << QPoint(11, 5) << red;
        // (10, 4) is cursor pixel (1, 0), the half-white one.
        QTest::newRow("hot spot on the position")
            << QPoint(10, 5) << QPoint(1, 1) << QPoint(0, 0) << visible << true << 15 << QPoint(10, 4) << halfWhite;
        QTest::newRow("transparent corner keeps the frame")
            << QPoint(10, 5) << QPoint(1, 1) << QPoint(0, 0) << visible << true << 15 << QPoint(9, 4) << Background;
        // The position is given in screen coordinates, and subtracting the origin (100, 200) gives
        // (10, 5), the same as in the first row.
        QTest::newRow("frame origin on the screen") << QPoint(110, 205) << QPoint(1, 1) << QPoint(100, 200) << visible
                                                    << true << 15 << QPoint(10, 4) << halfWhite;
        // The top-left is (−1, −1), so only cursor columns and rows 1–3 land in the frame: 9
        // pixels, with (0, 0) showing red cursor pixel (1, 1).
        QTest::newRow("clipped at left and top")
            << QPoint(0, 0) << QPoint(1, 1) << QPoint(0, 0) << visible << true << 9 << QPoint(0, 0) << red;
        // The top-left is (18, 9), so only cursor row 0 at x 18–19 fits; its transparent pixel
        // leaves (18, 9) unchanged, so just 1 pixel changes.
        QTest::newRow("clipped at right and bottom")
            << QPoint(19, 9) << QPoint(1, 0) << QPoint(0, 0) << visible << true << 1 << QPoint(19, 9) << halfWhite;
        // The top-left is (−4, 3), so the cursor spans x −4 to −1 and nothing lands in the frame.
        QTest::newRow("wholly outside") << QPoint(-3, 4) << QPoint(1, 1) << QPoint(0, 0) << visible << true << 0
                                        << QPoint(0, 3) << Background;
        QTest::newRow("hidden") << QPoint(10, 5) << QPoint(1, 1) << QPoint(0, 0) << hidden << true << 0 << QPoint(11, 5)
                                << Background;
        QTest::newRow("visibility unknown is drawn")
            << QPoint(10, 5) << QPoint(1, 1) << QPoint(0, 0) << unknown << true << 15 << QPoint(11, 5) << red;
        QTest::newRow("no pointer information")
            << QPoint(10, 5) << QPoint(1, 1) << QPoint(0, 0) << visible << false << 0 << QPoint(11, 5) << Background;
    }

    void blend()
    {
        QFETCH(QPoint, position);
        QFETCH(QPoint, hotSpot);
        QFETCH(QPoint, origin);
        QFETCH(int, visibility);
        QFETCH(bool, valid);
        QFETCH(int, changed);
        QFETCH(QPoint, sample);
        QFETCH(QRgb, sampleColour);

        QImage frame(20, 10, QImage::Format_BGR888);
        frame.fill(QColor(Background));
        TPointerImage pointer;
        pointer.Valid = valid;
        pointer.Visibility = TPointerImage::TVisibility(visibility);
        pointer.Image = Cursor();
        pointer.HotSpot = hotSpot;
        pointer.Position = position;
        BlendPointer(frame, pointer, origin);

        // Blending must keep the frame's size and its 24-bit format.
        QCOMPARE(frame.size(), QSize(20, 10));
        QCOMPARE(frame.format(), QImage::Format_BGR888);
        int count = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                count += frame.pixel(x, y) != Background;
        QCOMPARE(count, changed);
        QCOMPARE(QColor(frame.pixel(sample)), QColor(sampleColour));
    }
};

// No application object is created; the test uses only QImage.
QTEST_APPLESS_MAIN(TestCapturerPointer)
#include "test_capturer_pointer.moc"
