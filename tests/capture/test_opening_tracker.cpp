// Following the frame window's opening through a monitor stream's pictures: the frame cut where the
// window is, one size for the whole recording, the frame before repeated while the opening is hidden.

#include "capture/OpeningTracker.h"
#include "support/OpeningScene.h"

#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

const QSize Monitor(1920, 1080);
const QColor FrameColour(214, 200, 170);

// A monitor picture with the frame window at `position` (frame pixels), and where its opening lies.
QImage Scene(QPoint position, QSize logical, qreal scale, QRectF* opening = nullptr, quint32 seed = 7)
{
    QImage picture = OpeningScene::BusyBackground(Monitor, seed);
    const QRectF at = OpeningScene::PlaceFrame(picture, position, logical, scale, FrameColour);
    if (opening)
        *opening = at;
    return picture;
}

// The part of picture under rect, as the frames hold it.
QImage Expected(const QImage& picture, const QRect& rect)
{
    return picture.copy(rect).convertToFormat(QImage::Format_BGR888);
}

// The top-left whole pixel of an opening (a side within 0.01 of a pixel edge counts as on it).
QPoint Corner(const QRectF& opening)
{
    return {int(std::ceil(opening.left() - 0.01)), int(std::ceil(opening.top() - 0.01))};
}

// The size of the whole pixels an opening covers.
QSize WholePixels(const QRectF& opening)
{
    return {int(std::floor(opening.right() + 0.01)) - Corner(opening).x(),
            int(std::floor(opening.bottom() + 0.01)) - Corner(opening).y()};
}

} // namespace

class TestOpeningTracker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void follows_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 1.5") << 1.5;
        QTest::newRow("scale 2") << 2.0;
    }
    // Found, moved, covered, back and resized: each frame shows the opening's whole pixels where the window
    // is, at the first frame's size. A covered opening is cut where it was last seen until the frame moves;
    // then the frame before is repeated, its place counted as lost, until it is found again.
    void follows()
    {
        QFETCH(qreal, scale);
        const QSize logical(420, 300);
        const auto moves = std::make_shared<std::atomic<quint64>>(0);
        TOpeningTracker tracker(moves);

        QRectF opening;
        QImage picture = Scene({200, 150}, logical, scale, &opening);
        QVERIFY(tracker.Lost());
        const QImage first = tracker.Next(picture, false, logical);
        QVERIFY(tracker.Seen());
        QVERIFY(!tracker.Lost());
        const QSize size = WholePixels(opening);
        QCOMPARE(first.size(), size);
        QCOMPARE(first, Expected(picture, QRect(Corner(opening), size)));

        // Moved: followed.
        picture = Scene({903, 517}, logical, scale, &opening, 8);
        const QImage moved = tracker.Next(picture, false, logical);
        QVERIFY(tracker.Seen());
        QCOMPARE(moved, Expected(picture, QRect(Corner(opening), size)));

        // Covered (no marker on screen) by a window whose picture changes: what lies at the opening's place.
        QImage covered;
        for (const quint32 seed : {9u, 11u}) {
            const QImage cover = OpeningScene::BusyBackground(Monitor, seed);
            covered = tracker.Next(cover, false, logical);
            QVERIFY(!tracker.Seen());
            QVERIFY(!tracker.Lost());
            QCOMPARE(covered, Expected(cover, QRect(Corner(opening), size)));
        }
        QCOMPARE(tracker.Repeat(logical), covered);

        // The frame moves while covered: its place is unknown, so the frame before stands.
        ++*moves;
        QCOMPARE(tracker.Next(OpeningScene::BusyBackground(Monitor, 12), false, logical), covered);
        QVERIFY(!tracker.Seen());
        QVERIFY(tracker.Lost());
        QCOMPARE(tracker.Repeat(logical), covered);

        // Back, and larger: cut from the opening's corner at the first size.
        const QSize larger = logical + QSize(60, 40);
        picture = Scene({300, 250}, larger, scale, &opening, 10);
        const QImage resized = tracker.Next(picture, false, larger);
        QVERIFY(tracker.Seen());
        QVERIFY(!tracker.Lost());
        QCOMPARE(resized, Expected(picture, QRect(Corner(opening), size)));
    }

    void blackBeforeTheFirstSight_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 1.25") << 1.25;
    }
    // Before the opening was ever seen the frames are black, of the opening's logical size. The frames' size
    // is the one of the opening first seen, in the monitor's pixels, however many pictures came before it.
    void blackBeforeTheFirstSight()
    {
        QFETCH(qreal, scale);
        const QSize logical(300, 200);
        TOpeningTracker tracker;
        const QImage none = tracker.Repeat(logical);
        QCOMPARE(none.size(), QSize(300 - 63, 200 - 14));
        QCOMPARE(none.format(), QImage::Format_BGR888);
        QImage black(none.size(), QImage::Format_BGR888);
        black.fill(Qt::black);
        QCOMPARE(none, black);
        QCOMPARE(tracker.Next(OpeningScene::BusyBackground(Monitor, 3), false, logical), black);
        QVERIFY(tracker.Lost());

        QRectF opening;
        const QImage picture = Scene({50, 60}, logical, scale, &opening);
        const QImage found = tracker.Next(picture, false, logical);
        QVERIFY(tracker.Seen());
        const QSize size = WholePixels(opening);
        QCOMPARE(found, Expected(picture, QRect(Corner(opening), size)));
    }

    // R,G,B,X pictures come out in the same colours as B,G,R,X ones.
    void byteOrder()
    {
        const QSize logical(300, 200);
        QRectF opening;
        const QImage picture = Scene({400, 300}, logical, 1.0, &opening);
        TOpeningTracker tracker;
        const QImage frame = tracker.Next(picture.rgbSwapped(), true, logical);
        QVERIFY(tracker.Seen());
        QCOMPARE(frame, Expected(picture, opening.toRect()));
    }
};

QTEST_MAIN(TestOpeningTracker)
#include "test_opening_tracker.moc"
