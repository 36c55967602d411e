/*
 * These tests cover TOpeningFinder::Find, which locates a frame window's opening in a
 * monitor-sized screenshot, and TOpeningMarker::Paint. Each findsTheOpening row starts from a copy
 * of one shared busy background and may add look-alikes. It places a frame with
 * OpeningScene::PlaceFrame, which returns the rectangle to expect, may paint another window over
 * it, and builds a TOpeningHint. It then compares the match's Opening, Visible, SeenEdges, Scale
 * and NearLast. channelOrderDoesNotMatter feeds the same picture through the QImage overload and
 * the raw-bytes overload. markerStaysOnTheFrame rasterises the marker and checks where its pixels
 * fall.
 */
#include "support/OpeningScene.h"

#include "processing/OpeningFinder.h"

#include <QtTest>

namespace {

// Every scene uses this monitor size. The visible rectangle expected from Find is the placed frame
// clipped to it.
const QSize MonitorSize(1920, 1080);
// The three frame colours are passed to PlaceFrame and PaintLookAlikes, so the look-alikes share
// the colour of the real frame in the same row.
const QColor Idle(48, 140, 198);
const QColor Recording(255, 0, 0);
const QColor Paused(0, 0, 255);

// This selects what hint.Last carries. NoLast leaves it empty. NearLast is the true place shifted
// by (14, −11). FarLast is a fixed rectangle away from most rows' frames.
enum TLast
{
    NoLast,
    NearLast,
    FarLast
};

// The background is built once and shared by every row. Each test paints on a copy, so no row sees
// another row's frame, look-alikes or cover.
const QImage& Busy()
{
    static const QImage image = OpeningScene::BusyBackground(MonitorSize);
    return image;
}

} // namespace

// QTest data columns can only hold types registered with the meta-type system, and these three are
// not registered by Qt itself.
Q_DECLARE_METATYPE(Qt::Edges)
Q_DECLARE_METATYPE(TLast)
Q_DECLARE_METATYPE(OpeningScene::TDrawn)

class TestOpeningFinder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheOpening_data();
    void findsTheOpening();
    void channelOrderDoesNotMatter();
    void markerStaysOnTheFrame_data();
    void markerStaysOnTheFrame();
};

void TestOpeningFinder::findsTheOpening_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<OpeningScene::TDrawn>("drawn");
    QTest::addColumn<QSize>("logical");   // empty: no frame on screen
    QTest::addColumn<QPoint>("position"); // the frame window's top left corner in frame pixels
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("lookAlikes");
    QTest::addColumn<QRect>("cover");   // another window drawn over the frame, if not empty
    QTest::addColumn<bool>("giveSize"); // the hint carries the window's logical size
    QTest::addColumn<TLast>("last");
    QTest::addColumn<bool>("present");
    QTest::addColumn<Qt::Edges>("seen");

    // Used by rows where the whole frame lies on screen, so all four sides are seen.
    const Qt::Edges all = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
    const QSize design(408, 246);
    // An empty rectangle and an empty size mean "no cover" and "no frame on screen" to
    // findsTheOpening.
    const QRect none;
    const QSize nothing;
    using enum OpeningScene::TDrawn;
    // clang-format off
    QTest::newRow("scale 1")            << 1.0  << Shrunk << design << QPoint(600, 300) << Idle << false << none << false << NoLast << true << all;
    QTest::newRow("scale 1.25")         << 1.25 << Shrunk << design << QPoint(601, 303) << Idle << false << none << false << NoLast << true << all;
    QTest::newRow("scale 1.5")          << 1.5  << Shrunk << design << QPoint(333, 121) << Idle << false << none << false << NoLast << true << all;
    QTest::newRow("scale 2")            << 2.0  << Shrunk << design << QPoint(500, 200) << Idle << false << none << false << NoLast << true << all;
    QTest::newRow("scale 3")            << 3.0  << Shrunk << QSize(300, 160) << QPoint(90, 70) << Idle << true << none << false << NoLast << true << all;
    QTest::newRow("recording red, 1.5") << 1.5  << Shrunk << QSize(731, 389) << QPoint(77, 411) << Recording << false << none << false << NoLast << true << all;
    QTest::newRow("paused blue, 1.25")  << 1.25 << Shrunk << QSize(520, 300) << QPoint(1100, 500) << Paused << false << none << false << NoLast << true << all;
    QTest::newRow("smallest window, 1") << 1.0  << Shrunk << QSize(100, 50) << QPoint(900, 40) << Recording << false << none << false << NoLast << true << all;
    QTest::newRow("smallest window, 1.5") << 1.5 << Shrunk << QSize(100, 50) << QPoint(901, 41) << Recording << false << none << false << NoLast << true << all;
    QTest::newRow("XWayland, enlarged 1.5") << 1.5 << Enlarged << design << QPoint(420, 260) << Idle << false << none << false << NoLast << true << all;
    QTest::newRow("XWayland, enlarged 2") << 2.0 << Enlarged << QSize(300, 180) << QPoint(900, 500) << Recording << true << none << false << NoLast << true << all;
    QTest::newRow("look-alikes, 1")     << 1.0  << Shrunk << design << QPoint(700, 400) << Recording << true << none << false << NoLast << true << all;
    QTest::newRow("look-alikes, 1.5")   << 1.5  << Shrunk << design << QPoint(701, 401) << Recording << true << none << false << NoLast << true << all;
    // No frame is drawn, only things that look like one, so Find must return nothing rather than
    // pick a look-alike.
    QTest::newRow("only look-alikes")   << 1.0  << Shrunk << nothing << QPoint() << Recording << true << none << false << NoLast << false << Qt::Edges();
    QTest::newRow("near the last place") << 1.5 << Shrunk << design << QPoint(640, 360) << Idle << true << none << false << NearLast << true << all;
    QTest::newRow("moved far from the last place") << 1.0 << Shrunk << design << QPoint(100, 100) << Idle << true << none << false << FarLast << true << all;
    // The hint points somewhere the frame is not, and there is no frame at all. A stale last place
    // must not produce a match.
    QTest::newRow("lost, not on screen") << 1.0 << Shrunk << nothing << QPoint() << Idle << true << none << false << FarLast << false << Qt::Edges();
    // A side beyond the border: without the window's size it lies on the border (what the monitor shows);
    // with it, where the window really is.
    QTest::newRow("off the left, 1")    << 1.0  << Shrunk << design << QPoint(-120, 500) << Idle << true << none << false << NoLast << true << (all & ~Qt::LeftEdge);
    QTest::newRow("off the left, sized, 1.5") << 1.5 << Shrunk << design << QPoint(-121, 500) << Idle << true << none << true << NoLast << true << (all & ~Qt::LeftEdge);
    // Starting at x 1700 of 1920 and y 950 of 1080 leaves less than the 408 × 246 logical size on
    // screen even at scale 1. Only the left and top sides are seen.
    QTest::newRow("off the bottom right, 1.25") << 1.25 << Shrunk << design << QPoint(1700, 950) << Recording << false << none << false << NoLast << true << (Qt::LeftEdge | Qt::TopEdge);
    QTest::newRow("off the bottom right, sized, 2") << 2.0 << Shrunk << design << QPoint(1650, 900) << Recording << false << none << true << NoLast << true << (Qt::LeftEdge | Qt::TopEdge);
    QTest::newRow("off the top, 1")     << 1.0  << Shrunk << design << QPoint(300, -100) << Paused << true << none << false << NoLast << true << (all & ~Qt::TopEdge);
    QTest::newRow("off the top, sized, 1.5") << 1.5 << Shrunk << design << QPoint(300, -101) << Paused << true << none << true << NoLast << true << (all & ~Qt::TopEdge);
    // Half covered inside the screen: nothing to take that would be the opening's picture.
    QTest::newRow("covered by another window") << 1.0 << Shrunk << design << QPoint(600, 300) << Idle << false << QRect(500, 420, 600, 400) << false << NoLast << false << Qt::Edges();
    // clang-format on
}

void TestOpeningFinder::findsTheOpening()
{
    QFETCH(qreal, scale);
    QFETCH(OpeningScene::TDrawn, drawn);
    QFETCH(QSize, logical);
    QFETCH(QPoint, position);
    QFETCH(QColor, colour);
    QFETCH(bool, lookAlikes);
    QFETCH(QRect, cover);
    QFETCH(bool, giveSize);
    QFETCH(TLast, last);
    QFETCH(bool, present);
    QFETCH(Qt::Edges, seen);

    QImage monitor = Busy().copy();
    if (lookAlikes)
        OpeningScene::PaintLookAlikes(monitor, colour);
    // This rectangle is only read when a frame is placed, which replaces it, or when a NearLast
    // hint is derived from it. Rows without a frame never compare against it, because they expect
    // no match.
    QRectF expected(880, 500, 300, 200); // where the frame was last seen when it is not on screen now
    if (!logical.isEmpty())
        expected = OpeningScene::PlaceFrame(monitor, position, logical, scale, colour, drawn);
    // The cover is painted after the frame so that it hides part of it.
    if (!cover.isEmpty())
        QPainter(&monitor).fillRect(cover, QColor(220, 220, 220));

    TOpeningHint hint;
    // Without LogicalSize the finder has only the visible part to go on. That is why the unsized
    // rows expect Opening to be clipped to the screen.
    if (giveSize)
        hint.LogicalSize = logical;
    if (last == NearLast)
        hint.Last = expected.translated(14, -11);
    else if (last == FarLast)
        hint.Last = QRectF(1300, 650, 500, 300);

    const auto match = TOpeningFinder::Find(monitor, hint);
    QCOMPARE(match.has_value(), present);
    if (!present)
        return;

    // Visible is always the expected frame clipped to the monitor. Opening keeps any part beyond
    // the border only when the hint gave the size. For example, at x −121 and scale 1.5 with a
    // size given, Opening starts left of 0 while Visible starts at 0.
    const QRectF screen(QPointF(0, 0), QSizeF(MonitorSize));
    const QRectF visible = expected.intersected(screen);
    const QRectF opening = giveSize ? expected : visible;
    // At scale 1 the frame lies on whole pixels, so the edges must match exactly. Other scales
    // allow half a pixel on each edge.
    const qreal tolerance = scale == 1 ? 1e-9 : 0.5;
    // On failure this prints both rectangles before the QVERIFY fails, since QVERIFY alone would
    // not show the values.
    const auto near = [&](const char* what, const QRectF& actual, const QRectF& wanted) {
        const bool ok = std::abs(actual.left() - wanted.left()) <= tolerance &&
                        std::abs(actual.top() - wanted.top()) <= tolerance &&
                        std::abs(actual.right() - wanted.right()) <= tolerance &&
                        std::abs(actual.bottom() - wanted.bottom()) <= tolerance;
        if (!ok)
            qWarning() << what << "found" << actual << "wanted" << wanted;
        return ok;
    };
    QVERIFY(near("opening", match->Opening, opening));
    QVERIFY(near("visible", match->Visible, visible));
    // At scale 1 the integer rectangle must match as well, not just the real-valued edges.
    if (scale == 1)
        QCOMPARE(match->Visible.toRect(), visible.toRect());
    QCOMPARE(match->SeenEdges, seen);
    // The scale is estimated from the picture, so only closeness within 0.02 is required.
    QVERIFY2(std::abs(match->Scale - scale) < 0.02, qPrintable(QString::number(match->Scale)));
    // NearLast must be reported exactly when the hint's last place was the nearby one. A far hint
    // must not set it.
    QCOMPARE(match->NearLast, last == NearLast);
}

void TestOpeningFinder::channelOrderDoesNotMatter()
{
    // PipeWire hands B,G,R,X or R,G,B,X rows; the same picture in both orders gives the same opening.
    QImage monitor = Busy().copy();
    const QRectF expected = OpeningScene::PlaceFrame(monitor, QPoint(410, 270), QSize(408, 246), 1.5, Idle);
    // The converted copy holds the other byte order. It is passed as raw bytes with its own
    // stride, so the raw-bytes overload has to read that order itself.
    const QImage swapped = monitor.convertToFormat(QImage::Format_RGBX8888);

    const auto inOrder = TOpeningFinder::Find(monitor);
    const auto inOtherOrder =
        TOpeningFinder::Find(swapped.constBits(), swapped.width(), swapped.height(), swapped.bytesPerLine());
    QVERIFY(inOrder && inOtherOrder);
    QCOMPARE(inOtherOrder->Opening, inOrder->Opening);
    // Half a pixel of slack matches the tolerance findsTheOpening allows at non-integer scales.
    QVERIFY(std::abs(inOrder->Opening.left() - expected.left()) <= 0.5);
    // The same picture in a 3-byte-per-pixel format must give no match.
    QVERIFY(!TOpeningFinder::Find(monitor.convertToFormat(QImage::Format_RGB888)));
}

// These rows cover the smallest window, the design size at scale 2, and odd sides, where halving
// or centring could round off.
void TestOpeningFinder::markerStaysOnTheFrame_data()
{
    QTest::addColumn<QSize>("logical");
    QTest::addColumn<int>("scale");
    QTest::newRow("smallest") << QSize(100, 50) << 1;
    QTest::newRow("design, 2") << QSize(408, 246) << 2;
    QTest::newRow("odd size") << QSize(337, 203) << 1;
}

void TestOpeningFinder::markerStaysOnTheFrame()
{
    // The marker must not reach into the opening (it would be recorded) nor under the button, and it
    // lies within a band of TOpeningMarker::Width around the opening.
    QFETCH(QSize, logical);
    QFETCH(int, scale);
    // The buffer is in device pixels and starts fully transparent, so any pixel the marker paints
    // shows up as non-zero alpha.
    QImage image(logical * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // With the painter scaled, Paint works in logical coordinates, as it would on the frame
        // window.
        painter.scale(scale, scale);
        TOpeningMarker::Paint(painter, logical);
    }
    const QRect hole = TFrameGeometry::HoleRect(logical);
    const int band = TOpeningMarker::Width;
    const QRect outer = hole.adjusted(-band, -band, band, band);
    int light = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each device pixel is mapped back to logical coordinates so it can be tested against
            // the logical hole and band.
            const QPoint at(x / scale, y / scale);
            // The band is the ring that lies inside the hole grown by TOpeningMarker::Width on
            // each side but outside the hole itself.
            const bool inBand = outer.contains(at) && !hole.contains(at);
            if (!inBand) {
                QVERIFY2(qAlpha(p) == 0, qPrintable(QStringLiteral("paint at %1,%2").arg(x).arg(y)));
                continue;
            }
            // Inside the band every pixel must be fully opaque. Pixels with full red count as
            // light and all others as dark, for the balance check below.
            QCOMPARE(qAlpha(p), 255);
            (qRed(p) == 255 ? light : dark)++;
        }
    // The band must stay more than 45 logical pixels from the window's right edge. For the 100 ×
    // 50 window, outer.right() must be below 55.
    QVERIFY(outer.right() < logical.width() - 45); // left of the button
    QVERIFY(outer.top() >= 0 && outer.bottom() < logical.height());
    // As much light as dark, give or take the dashes cut short at the ends.
    QVERIFY(std::abs(light - dark) <= 8 * band * TOpeningMarker::DashLength * scale * scale);
}

QTEST_MAIN(TestOpeningFinder)
#include "test_openingfinder.moc"
