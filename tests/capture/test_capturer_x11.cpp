// The capture thread on a real X server: windows of known pixels under the opening.
#include "X11TestWindows.h"
#include "capture/Capturer.h"
#include "platform/X11ScreenSource.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// Stands in for the frame window's close handler: abandon, pause, ask the thread to end, pause, destroy.
class TClosingFrame : public THoleWindow
{
public:
    using THoleWindow::THoleWindow;

    // Gives the window itself to the capturer as the frame to follow; closeEvent later deletes the
    // capturer and clears the pointer.
    void StartCapture()
    {
        FCapturer = new TCapturer(this);
        FCapturer->SetDrawCursor(true);
        // With a blocking queued connection the capture thread waits for each count until the GUI
        // thread has set the label, so a busy or sleeping GUI thread also holds the thread back.
        QObject::connect(FCapturer, &TCapturer::FramesCounted, &FramesCountLabel, qOverload<int>(&QLabel::setNum),
                         Qt::BlockingQueuedConnection);
        FIsCapturing = true;
        FCapturer->start();
    }

    TCapturer* Capturer() const { return FCapturer; }
    QLabel FramesCountLabel{this};

protected:
    // The order is: mark the capture abandoned, pause 125 ms if a capture was started, ask a
    // running thread to stop and pause 150 ms, then delete the capturer; the test that closes
    // mid-capture checks that this order returns.
    void closeEvent(QCloseEvent* event) override
    {
        FAbortCapture = true;
        if (FIsCapturing)
            QThread::msleep(125);
        if (FCapturer) {
            if (FCapturer->IsRunning()) {
                FCapturer->requestInterruption();
                QThread::msleep(150);
            }
            // The capturer is deleted whether or not IsRunning still reports true after the pause,
            // and Capturer() returns null afterwards.
            delete FCapturer;
            FCapturer = nullptr;
        }
        event->accept();
    }

private:
    TCapturer* FCapturer = nullptr;
    bool FIsCapturing = false;
    bool FAbortCapture = false;
};

// A pointer of known pixels: opaque colours, the last column transparent. Hot spot (4, 6).
QImage PointerPixels()
{
    // Red is always 255, green is x * 16 and blue is y * 16, so each opaque pixel in columns 0 to
    // 14 is distinct; in the premultiplied format the transparent column 15 is all zeros.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, x == 15 ? qRgba(0, 0, 0, 0) : qRgba(255, x * 16, y * 16, 255));
    return image;
}
const QPoint PointerHotSpot(4, 6);

} // namespace

class TestCapturerX11 : public QObject
{
    Q_OBJECT

private:
    // The logical geometry of the primary screen, read once in initTestCase and passed to
    // ExpectedFrame as the visible area.
    QRect FScreen;
    std::unique_ptr<TPatternWindow> FPattern;
    std::unique_ptr<THoleWindow> FHole;
    std::unique_ptr<TCapturer> FCapturer;
    // The counts that FramesCounted delivers, in the order they arrive; init clears the list
    // before each test.
    QList<int> FCounted;

    // The pattern window below, the frame window above it; returns once the screen shows them.
    void ShowWindows(const QRect& pattern, const QRect& frame)
    {
        // The pattern window is shown first so the frame window shown next is stacked above it;
        // the QTRY_COMPAREs wait until the window manager has placed both.
        FPattern = std::make_unique<TPatternWindow>(pattern);
        FPattern->show();
        QVERIFY(QTest::qWaitForWindowExposed(FPattern.get()));
        FHole = std::make_unique<THoleWindow>(frame);
        FHole->show();
        QVERIFY(QTest::qWaitForWindowExposed(FHole.get()));
        QTRY_COMPARE(FHole->frameGeometry(), frame);
        QTRY_COMPARE(FPattern->frameGeometry(), pattern);
        WaitForScreen(TFrameGeometry::HoleRect(frame));
    }

    // Grabs the opening with its own screen source until the pixels match the pattern, so captures
    // begin only after the server has drawn the windows.
    void WaitForScreen(const QRect& hole)
    {
        TX11ScreenSource screen;
        QVERIFY(screen.Open());
        const QImage expected = ExpectedFrame(hole, FPattern->frameGeometry().topLeft(), FScreen);
        QTRY_VERIFY2(screen.Grab(hole) == expected, qPrintable(FirstDifference(screen.Grab(hole), expected)));
    }

    void StartCapturer(bool drawCursor = false)
    {
        FCapturer = std::make_unique<TCapturer>(FHole.get());
        FCapturer->SetDrawCursor(drawCursor);
        // The blocking connection makes the thread wait until each count has been appended in the
        // GUI thread, so FCounted is complete when the thread stops.
        connect(
            FCapturer.get(), &TCapturer::FramesCounted, this, [this](int n) { FCounted.append(n); },
            Qt::BlockingQueuedConnection);
        FCapturer->start();
    }

    void StopCapturer()
    {
        FCapturer->requestInterruption();
        // Waits at most 10 s for the thread to end after asking it to.
        QVERIFY(FCapturer->WaitForEnd(10000));
        QVERIFY(!FCapturer->IsRunning());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Only the xcb platform is supported, because the test uses the X11 screen source and
        // xdotool.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        FScreen = QGuiApplication::primaryScreen()->geometry();
    }

    void init() { FCounted.clear(); }

    void cleanup()
    {
        // The capturer is released first, then the frame window it was given, then the pattern
        // window beneath.
        FCapturer.reset();
        FHole.reset();
        FPattern.reset();
    }

    void framesArePixelExactCopies()
    {
        const QRect frame(150, 150, 400, 300);
        ShowWindows(QRect(100, 100, 600, 500), frame);
        StartCapturer();
        QTest::qWait(1500);
        StopCapturer();

        const TFrameStore& frames = FCapturer->BitmapList();
        // About ten frames in a second and a half: one at once, then one per 150 ms at most.
        QVERIFY2(frames.size() >= 6 && frames.size() <= 11, qPrintable(QString::number(frames.size())));
        // Each frame must be reported exactly once and in order, so 8 stored frames require the
        // counts 1, 2, ..., 8.
        QList<int> expectedCounts;
        for (int i = 1; i <= frames.size(); ++i)
            expectedCounts.append(i);
        QCOMPARE(FCounted, expectedCounts);

        // The opening of the frame (150, 150, 400, 300) is (157, 157) 337 x 286, and the pattern
        // begins at (100, 100).
        const QImage expected = ExpectedFrame(QRect(157, 157, 337, 286), QPoint(100, 100), FScreen);
        for (const QImage& image : frames) {
            // Frames are stored in a 24-bit format without alpha.
            QCOMPARE(image.format(), QImage::Format_BGR888);
            QVERIFY2(image == expected, qPrintable(FirstDifference(image, expected)));
        }
    }

    void resizeChangesTheLaterFrames()
    {
        // Growing from a fixed corner keeps the old opening inside the new one, so every frame must be
        // exact even while the server and the thread disagree for a moment about the size.
        const QRect small(150, 150, 200, 150);
        const QRect large(150, 150, 420, 330);
        ShowWindows(QRect(100, 100, 600, 500), small);
        StartCapturer();
        QTRY_VERIFY(FCounted.size() >= 2);
        FHole->resize(large.size());
        QTRY_COMPARE(FHole->frameGeometry(), large);
        // Only frames counted after the server reports the new size are certain to follow the
        // resize, so three more of them are awaited.
        const int resizedAt = FCounted.size();
        QTRY_VERIFY(FCounted.size() >= resizedAt + 3);
        StopCapturer();

        const QImage before = ExpectedFrame(TFrameGeometry::HoleRect(small), QPoint(100, 100), FScreen);
        const QImage after = ExpectedFrame(TFrameGeometry::HoleRect(large), QPoint(100, 100), FScreen);
        const TFrameStore& frames = FCapturer->BitmapList();
        QCOMPARE(frames.first().size(), before.size());
        QCOMPARE(frames.last().size(), after.size());
        // Once one frame has the large size, every later frame must also have it; a frame that
        // returned to the small size would be compared with the wrong image and fail.
        bool grown = false;
        for (const QImage& image : frames) {
            grown = grown || image.size() == after.size();
            const QImage& expected = grown ? after : before;
            QVERIFY2(image == expected, qPrintable(FirstDifference(image, expected)));
        }
        QCOMPARE(FCounted.size(), frames.size());
    }

    void outsideTheScreenIsBlack_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("pattern");
        // In each row the frame window sticks out past a screen edge but still overlaps the
        // screen, and the pattern window covers the part that is visible.
        const QRect s = QGuiApplication::primaryScreen()->geometry();
        QTest::newRow("past the right edge")
            << QRect(s.right() - 150, 300, 300, 200) << QRect(s.right() - 400, 250, 600, 400);
        QTest::newRow("past the bottom edge")
            << QRect(300, s.bottom() - 80, 300, 200) << QRect(250, s.bottom() - 200, 500, 400);
        QTest::newRow("before the left and top edges") << QRect(-120, -50, 300, 200) << QRect(-200, -200, 500, 500);
    }

    void outsideTheScreenIsBlack()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, pattern);
        ShowWindows(pattern, frame);
        StartCapturer();
        QTRY_VERIFY(FCounted.size() >= 2);
        StopCapturer();
        const QRect hole = TFrameGeometry::HoleRect(frame);
        // These two checks confirm that the row's opening really crosses a screen edge.
        QVERIFY(!FScreen.contains(hole));
        QVERIFY(FScreen.intersects(hole));
        // The part of the opening outside FScreen is expected to be black.
        const QImage expected = ExpectedFrame(hole, pattern.topLeft(), FScreen);
        for (const QImage& image : FCapturer->BitmapList())
            QVERIFY2(image == expected, qPrintable(FirstDifference(image, expected)));
    }

    void pointerHotSpotLandsOnThePointer_data()
    {
        QTest::addColumn<QPoint>("inOpening");
        QTest::newRow("inside") << QPoint(100, 80);
        // With hot spot (4, 6), the pointer's top left lands at (-3, -4), so 3 columns and 4 rows
        // fall outside the opening.
        QTest::newRow("cut at the top left") << QPoint(1, 2);
        // The top left lands at (331, 278) in the 337 x 286 opening, so only columns 331 to 336
        // and rows 278 to 285, 6 x 8 pixels, stay inside.
        QTest::newRow("cut at the bottom right") << QPoint(335, 284);
    }

    void pointerHotSpotLandsOnThePointer()
    {
        QFETCH(QPoint, inOpening);
        const QRect frame(150, 150, 400, 300);
        const QRect hole = TFrameGeometry::HoleRect(frame);
        ShowWindows(QRect(100, 100, 600, 500), frame);
        const QImage pointerImage = PointerPixels();
        // The cursor is set on the pattern window because that window lies under the opening where
        // the pointer is moved.
        FPattern->setCursor(QCursor(QPixmap::fromImage(pointerImage), PointerHotSpot.x(), PointerHotSpot.y()));

        const QPoint target = hole.topLeft() + inOpening;
        // Moves the real X pointer; a nonzero exit code, such as xdotool missing, fails the test.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(target.x()),
                                                               QString::number(target.y())}),
                 0);
        {
            TX11ScreenSource screen;
            QVERIFY(screen.Open());
            // Before capturing, confirm that the server reports the pointer's position, image and
            // hot spot as set.
            QTRY_COMPARE(screen.Pointer().Position, target);
            QTRY_COMPARE(screen.Pointer().Image, pointerImage);
            QCOMPARE(screen.Pointer().HotSpot, PointerHotSpot);
        }

        StartCapturer(true);
        QTRY_VERIFY(FCounted.size() >= 2);
        StopCapturer();

        QImage expected = ExpectedFrame(hole, QPoint(100, 100), FScreen);
        // Only fully opaque pointer pixels that fall inside the opening are drawn, so the
        // transparent column and any clipped pixels keep the pattern.
        const QPoint topLeft = inOpening - PointerHotSpot;
        int drawn = 0;
        for (int y = 0; y < pointerImage.height(); ++y)
            for (int x = 0; x < pointerImage.width(); ++x) {
                const QPoint p = topLeft + QPoint(x, y);
                if (expected.rect().contains(p) && qAlpha(pointerImage.pixel(x, y)) == 255) {
                    expected.setPixel(p, pointerImage.pixel(x, y));
                    ++drawn;
                }
            }
        // Each row must leave at least one pointer pixel inside the opening, or the comparison
        // would not test drawing the pointer at all.
        QVERIFY(drawn > 0);
        for (const QImage& image : FCapturer->BitmapList())
            QVERIFY2(image == expected, qPrintable(FirstDifference(image, expected)));
    }

    void closingDuringCaptureNeverHangs()
    {
        FPattern = std::make_unique<TPatternWindow>(QRect(100, 100, 600, 500));
        FPattern->show();
        // A fresh frame window and capturer are used each round, while the pattern window stays
        // shown throughout.
        for (int round = 0; round < 25; ++round) {
            auto frame = std::make_unique<TClosingFrame>(QRect(150, 150, 400, 300));
            frame->show();
            QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
            frame->StartCapture();
            QTRY_VERIFY(frame->Capturer()->IsRunning());
            // Close at a different point of the 150 ms rhythm each round.
            QTest::qWait((round * 37) % 320);
            QVERIFY(frame->close());
            // closeEvent must have deleted the capturer and cleared the pointer before close()
            // returns.
            QVERIFY(frame->Capturer() == nullptr);
            QVERIFY(!frame->isVisible());
        }
    }
};

QTEST_MAIN(TestCapturerX11)
#include "test_capturer_x11.moc"
