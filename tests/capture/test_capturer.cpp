// The capture thread's own logic against a fake screen: counting, pausing, ending, failing and retrying.
#include "FakeScreenSource.h"
#include "capture/Capturer.h"
#include "processing/FrameGeometry.h"
#include "support/OpeningScene.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

class TestCapturer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> FHole;
    std::shared_ptr<TFakeScreenSource> FSource;
    std::unique_ptr<TCapturer> FCapturer;
    QList<int> FCounted;

    void MakeCapturer(std::chrono::milliseconds period)
    {
        FCapturer = std::make_unique<TCapturer>(FHole.get(), FSource);
        FCapturer->SetFramePeriod(period);
        // The frame window connects its label this way: the thread waits until the main thread has counted.
        connect(
            FCapturer.get(), &TCapturer::FramesCounted, this, [this](int n) { FCounted.append(n); },
            Qt::BlockingQueuedConnection);
    }

    void StopAndWait()
    {
        FCapturer->requestInterruption();
        QVERIFY(FCapturer->WaitForEnd(10000));
    }

    // Frame i was cut from the (i + 1)-th screen copy: no frame lost, none reordered.
    static void VerifyFramesInOrder(const TFrameStore& frames, int firstCopy = 1)
    {
        for (int i = 0; i < frames.size(); ++i)
            QCOMPARE(qRed(frames[i].pixel(0, 0)), (firstCopy + i) % 256);
    }

private Q_SLOTS:
    void init()
    {
        FHole = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        FHole->setGeometry(50, 40, 300, 200);
        FHole->show();
        QVERIFY(QTest::qWaitForWindowExposed(FHole.get()));
        FSource = std::make_shared<TFakeScreenSource>();
        FCounted.clear();
    }

    void cleanup()
    {
        FCapturer.reset();
        FHole.reset();
    }

    void createdNotRunning()
    {
        MakeCapturer(150ms);
        QVERIFY(!FCapturer->isRunning());
        QVERIFY(!FCapturer->IsRunning());
        QVERIFY(!FCapturer->IsPaused());
        QVERIFY(!FCapturer->DrawCursor());
        QCOMPARE(FCapturer->CaptureNum(), 0);
        QTest::qWait(50);
        QCOMPARE(FSource->Grabs.load(), 0);
    }

    void countsFromOneAndFollowsTheWindow()
    {
        MakeCapturer(20ms);
        QLabel label(QStringLiteral("0"));
        connect(FCapturer.get(), &TCapturer::FramesCounted, &label, qOverload<int>(&QLabel::setNum),
                Qt::BlockingQueuedConnection);
        const QRect before = FHole->frameGeometry();
        FCapturer->start();
        QTRY_VERIFY(FCounted.size() >= 3);

        FHole->setGeometry(80, 60, 250, 150);
        const QRect after = FHole->frameGeometry();
        QCOMPARE(after, QRect(80, 60, 250, 150));
        QTRY_VERIFY(FSource->Rects().contains(TFrameGeometry::HoleRect(after)));
        const int seen = FSource->Grabs.load();
        QTRY_VERIFY(FSource->Grabs.load() >= seen + 2);
        StopAndWait();

        const TFrameStore& frames = FCapturer->BitmapList();
        QCOMPARE(FCapturer->CaptureNum(), frames.size());
        QCOMPARE(label.text(), QString::number(frames.size()));
        QList<int> expected;
        for (int i = 1; i <= frames.size(); ++i)
            expected.append(i);
        QCOMPARE(FCounted, expected);
        VerifyFramesInOrder(frames);

        // Frames take the window's opening at their moment: the old size first, then the new one.
        const QList<QRect> rects = FSource->Rects();
        QCOMPARE(rects.first(), QRect(57, 47, 237, 186));
        QCOMPARE(rects.last(), QRect(87, 67, 187, 136));
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].size(), rects[i].size());
            QCOMPARE(frames[i].format(), QImage::Format_BGR888);
        }
        const qsizetype firstNew = rects.indexOf(TFrameGeometry::HoleRect(after));
        for (qsizetype i = 0; i < rects.size(); ++i)
            QCOMPARE(rects[i], TFrameGeometry::HoleRect(i < firstNew ? before : after));
    }

    void endRequestDuringSleepAppendsNoFrame()
    {
        // A long period: the first frame can only be the one taken at once.
        MakeCapturer(10s);
        FCapturer->start();
        QTRY_COMPARE_WITH_TIMEOUT(FCounted.size(), 1, 5000);
        QVERIFY(FCapturer->IsRunning());
        QTest::qWait(100);
        FCapturer->requestInterruption();
        // The sleep is cut short by the request: no ten seconds' wait.
        QVERIFY(FCapturer->WaitForEnd(5000));
        QVERIFY(!FCapturer->IsRunning());
        QCOMPARE(FSource->Grabs.load(), 1);
        QCOMPARE(FCapturer->BitmapList().size(), 1);
        QVERIFY(FSource->Closed.load());
    }

    void noFramesWhilePaused()
    {
        MakeCapturer(20ms);
        FCapturer->start();
        QTRY_VERIFY(FCounted.size() >= 2);
        FCapturer->PauseCapture();
        QVERIFY(FCapturer->IsPaused());
        QTest::qWait(100); // a frame under way when the pause came is still completed
        const int counted = FCapturer->CaptureNum();
        const int grabs = FSource->Grabs.load();
        QTest::qWait(400);
        QCOMPARE(FCapturer->CaptureNum(), counted);
        QCOMPARE(FSource->Grabs.load(), grabs);
        QCOMPARE(FCounted.size(), counted);

        FCapturer->ResumeCapture();
        QVERIFY(!FCapturer->IsPaused());
        QTRY_VERIFY(FCapturer->CaptureNum() >= counted + 2);
        StopAndWait();
        QCOMPARE(FCapturer->BitmapList().size(), FCapturer->CaptureNum());
        VerifyFramesInOrder(FCapturer->BitmapList());
    }

    // From the 5th copy on, `failing` copies fail: as single bad copies, or as a screen lost for good.
    void failedCopies_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("endsByItself");
        QTest::addColumn<int>("failed");
        QTest::newRow("one bad copy is retried") << 1 << false << false << 1;
        QTest::newRow("nine bad copies in a row are retried") << 9 << false << false << 9;
        QTest::newRow("ten bad copies in a row end it")
            << TFakeScreenSource::Forever << false << true << TCapturer::MaxFailedFramesInRow;
        QTest::newRow("a lost screen ends it at once") << 1 << true << true << 1;
    }

    void failedCopies()
    {
        QFETCH(int, failing);
        QFETCH(bool, lost);
        QFETCH(bool, endsByItself);
        QFETCH(int, failed);
        FSource->FailAtGrab = 5;
        FSource->FailingGrabs = failing;
        FSource->FailAsLost = lost;
        MakeCapturer(10ms);
        QSignalSpy failures(FCapturer.get(), &TCapturer::CaptureFailed);
        FCapturer->start();
        if (endsByItself) {
            // Nobody asks it to end: the failure does, and says why.
            QVERIFY(FCapturer->WaitForEnd(10000));
            QCOMPARE(failures.size(), 1);
            QCOMPARE(failures.first().first().toString(),
                     lost ? QStringLiteral("the display went away") : QStringLiteral("one copy went wrong"));
            QCOMPARE(FSource->Grabs.load(), 4 + failed);
            QCOMPARE(FCapturer->BitmapList().size(), 4);
        } else {
            QTRY_VERIFY(FCapturer->CaptureNum() >= 8);
            StopAndWait();
            QVERIFY(failures.isEmpty());
        }
        QVERIFY(!FCapturer->IsRunning());
        QVERIFY(FSource->Closed.load());
        QCOMPARE(FCapturer->FailedFrames(), failed);

        // The frames before the failure are kept, those after it follow without a gap in the count.
        const TFrameStore& frames = FCapturer->BitmapList();
        QCOMPARE(FCapturer->CaptureNum(), frames.size());
        QList<int> expected;
        for (int i = 1; i <= frames.size(); ++i)
            expected.append(i);
        QCOMPARE(FCounted, expected);
        for (int i = 0; i < frames.size(); ++i)
            QCOMPARE(qRed(frames[i].pixel(0, 0)), i < 4 ? i + 1 : i + 1 + failed);
    }

    void screenThatCannotOpen_data()
    {
        QTest::addColumn<QString>("openError");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the source says why") << "no X display is set"
                                             << "no X display is set";
        QTest::newRow("the source says nothing") << QString() << "the screen cannot be opened";
    }

    void screenThatCannotOpen()
    {
        QFETCH(QString, openError);
        QFETCH(QString, reason);
        FSource->OpenResult = false;
        FSource->OpenError = openError;
        MakeCapturer(10ms);
        QSignalSpy failures(FCapturer.get(), &TCapturer::CaptureFailed);
        FCapturer->start();
        QVERIFY(FCapturer->WaitForEnd(10000));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(), reason);
        QCOMPARE(FSource->Grabs.load(), 0);
        QCOMPARE(FCapturer->CaptureNum(), 0);
        QCOMPARE(FCapturer->FailedFrames(), 0);
        QVERIFY(FCapturer->BitmapList().isEmpty());
        QVERIFY(FCounted.isEmpty());
    }

    // Stopped while the source still waits in Open (the user has not answered the portal's dialog): the
    // thread ends without a failure to report.
    void stopWhileOpeningIsNoFailure()
    {
        FSource->OpenWaitsForStop = true;
        FSource->OpenResult = false;
        MakeCapturer(10ms);
        QSignalSpy failures(FCapturer.get(), &TCapturer::CaptureFailed);
        FCapturer->start();
        QTRY_VERIFY(FCapturer->IsRunning());
        QTest::qWait(50);
        StopAndWait();
        QVERIFY(failures.isEmpty());
        QCOMPARE(FSource->Grabs.load(), 0);
    }

    // A source that finds the opening itself (Wayland) is asked with the window's logical outer size, as
    // the window changes, and told before Open whether the pointer belongs in the frames; its frames are
    // kept as they come, with no pointer drawn over them and nothing blacked out.
    void sourceThatLocatesTheOpening_data()
    {
        QTest::addColumn<bool>("drawCursor");
        QTest::newRow("pointer wanted") << true;
        QTest::newRow("pointer not wanted") << false;
    }
    void sourceThatLocatesTheOpening()
    {
        QFETCH(bool, drawCursor);
        FSource->Locates = true;
        TPointerImage pointer;
        pointer.Valid = true;
        pointer.Image = QImage(3, 3, QImage::Format_ARGB32_Premultiplied);
        pointer.Image.fill(qRgb(0, 255, 0));
        pointer.Position = QPoint(5, 5);
        FSource->SetPointer(pointer);
        MakeCapturer(10ms);
        FCapturer->SetDrawCursor(drawCursor);
        FCapturer->start();
        QTRY_VERIFY(FCounted.size() >= 2);
        FHole->resize(320, 210);
        QTRY_VERIFY(FSource->LogicalSizes().contains(QSize(320, 210)));
        StopAndWait();
        QCOMPARE(FSource->PointerWanted.load(), drawCursor);
        QCOMPARE(FSource->LogicalSizes().first(), QSize(300, 200));
        QVERIFY(FSource->Rects().isEmpty());
        const TFrameStore& frames = FCapturer->BitmapList();
        QCOMPARE(frames.size(), FSource->Grabs.load());
        VerifyFramesInOrder(frames);
        for (const QImage& frame : frames) {
            QCOMPARE(frame.size(), QSize(40, 30));
            QCOMPARE(frame.pixel(5, 5), frame.pixel(0, 0));
        }
    }

    // A shared screen whose stream runs but sends nothing ends the recording after the first-picture time,
    // saying so; one whose first picture comes within that time records on.
    void screenThatSendsNothing_data()
    {
        QTest::addColumn<int>("firstPictureAtGrab");
        QTest::addColumn<bool>("sentNothing");
        QTest::newRow("never a picture") << int(TFakeScreenSource::Forever) << true;
        QTest::newRow("a picture after some copies") << 5 << false;
    }
    void screenThatSendsNothing()
    {
        QFETCH(int, firstPictureAtGrab);
        QFETCH(bool, sentNothing);
        FSource->Locates = true;
        FSource->FirstPictureAtGrab = firstPictureAtGrab;
        MakeCapturer(10ms);
        FCapturer->SetFirstPictureTime(300ms);
        QSignalSpy failures(FCapturer.get(), &TCapturer::CaptureFailed);
        FCapturer->start();
        if (sentNothing) {
            QVERIFY(FCapturer->WaitForEnd(10000));
            QCOMPARE(failures.size(), 1);
            QCOMPARE(failures.first().first().toString(), QStringLiteral("the shared screen sent no picture"));
            QVERIFY(FCapturer->ScreenSentNothing());
            // It waited the time out, copying at the usual pace meanwhile.
            QVERIFY2(FSource->Grabs.load() >= 10, qPrintable(QString::number(FSource->Grabs.load())));
        } else {
            // Well past the time: still recording.
            QTest::qWait(600);
            QVERIFY(FCapturer->IsRunning());
            StopAndWait();
            QVERIFY(failures.isEmpty());
            QVERIFY(!FCapturer->ScreenSentNothing());
        }
    }

    // A shared screen whose pictures never show the opening (another monitor than the frame's was shared) ends
    // the recording after the same time, saying so, and the choice of screen is forgotten; so does one that
    // showed it until the frame moved away, whose frames are kept. Time paused does not count; an opening found
    // late enough records on.
    void screenWithoutTheFrame_data()
    {
        QTest::addColumn<int>("openingAtGrab");
        QTest::addColumn<int>("lostAtGrab");
        QTest::addColumn<bool>("pausedFirst");
        QTest::addColumn<QString>("reason"); // empty: it records on
        const QString notShown = QStringLiteral("the shared screen does not show the frame");
        QTest::newRow("never the opening") << int(TFakeScreenSource::Forever) << 0 << false << notShown;
        QTest::newRow("never the opening, paused at first") << int(TFakeScreenSource::Forever) << 0 << true << notShown;
        QTest::newRow("the opening after some copies") << 5 << 0 << false << QString();
        QTest::newRow("the opening, then moved off the screen")
            << 0 << 8 << false << QStringLiteral("the frame left the shared screen");
    }
    void screenWithoutTheFrame()
    {
        QFETCH(int, openingAtGrab);
        QFETCH(int, lostAtGrab);
        QFETCH(bool, pausedFirst);
        QFETCH(QString, reason);
        FSource->Locates = true;
        FSource->OpeningAtGrab = openingAtGrab;
        FSource->OpeningLostAtGrab = lostAtGrab;
        MakeCapturer(10ms);
        FCapturer->SetFirstPictureTime(300ms);
        QSignalSpy failures(FCapturer.get(), &TCapturer::CaptureFailed);
        QElapsedTimer running;
        running.start();
        if (pausedFirst)
            FCapturer->PauseCapture();
        FCapturer->start();
        if (pausedFirst) {
            QTest::qWait(500);
            QVERIFY(FCapturer->IsRunning());
            FCapturer->ResumeCapture();
        }
        if (reason.isEmpty()) {
            QTest::qWait(600);
            QVERIFY(FCapturer->IsRunning());
            StopAndWait();
            QVERIFY(failures.isEmpty());
            QVERIFY(!FCapturer->OpeningNotFound());
            QVERIFY(!FCapturer->OpeningLeft());
            QCOMPARE(FSource->Forgotten.load(), 0);
            return;
        }
        QVERIFY(FCapturer->WaitForEnd(10000));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(), reason);
        QCOMPARE(FCapturer->OpeningNotFound(), lostAtGrab == 0);
        QCOMPARE(FCapturer->OpeningLeft(), lostAtGrab > 0);
        QVERIFY(!FCapturer->ScreenSentNothing());
        QCOMPARE(FSource->Forgotten.load(), 1);
        // It searched for the time out while recording (less a period or two of timer slack), the paused time
        // apart; every frame since the opening was first seen stays for the caller to keep or drop (none when it
        // never was: those were black).
        QVERIFY2(FSource->Grabs.load() >= lostAtGrab + 10, qPrintable(QString::number(FSource->Grabs.load())));
        QVERIFY2(running.elapsed() >= (pausedFirst ? 500 : 0) + 270, qPrintable(QString::number(running.elapsed())));
        QCOMPARE(FCapturer->BitmapList().size(), lostAtGrab == 0 ? 0 : FSource->Grabs.load());
    }

    // Through a monitor stream (Wayland), a covered opening is still cut where it was last found, from the
    // new pictures, as long as the frame has not moved: the recording follows what happens there. Once the
    // frame moves, the frame before is repeated until the opening is found again.
    void coveredOpeningStaysLive()
    {
        const QSize monitor(800, 600);
        const QSize logical = FHole->frameGeometry().size();
        const QColor frameColour(214, 200, 170);
        auto source = std::make_shared<TFakeStreamSource>();
        FCapturer = std::make_unique<TCapturer>(FHole.get(), source);
        FCapturer->SetFramePeriod(10ms);
        // Each frame as it is counted, on this thread while the capture thread waits.
        QList<QImage> frames;
        connect(
            FCapturer.get(), &TCapturer::FramesCounted, this,
            [&](int) { frames.append(FCapturer->BitmapList().last()); }, Qt::BlockingQueuedConnection);
        const auto newest = [&] { return frames.isEmpty() ? QImage() : frames.last(); };
        const auto cut = [](const QImage& picture, const QRectF& opening) {
            return picture.copy(opening.toRect()).convertToFormat(QImage::Format_BGR888);
        };

        QImage picture = OpeningScene::BusyBackground(monitor, 1);
        const QRectF opening = OpeningScene::PlaceFrame(picture, {100, 80}, logical, 1.0, frameColour);
        source->Show(picture);
        FCapturer->start();
        QTRY_COMPARE(newest(), cut(picture, opening));

        // Covered: the marker is gone, and what lies under the opening changes twice.
        for (const quint32 seed : {2u, 3u}) {
            const QImage covered = OpeningScene::BusyBackground(monitor, seed);
            source->Show(covered);
            QTRY_COMPARE(newest(), cut(covered, opening));
        }
        const QImage lastLive = newest();

        // The frame moves while covered: where the opening is now is unknown, so the frame before stands.
        FHole->move(FHole->pos() + QPoint(30, 20));
        QCoreApplication::processEvents();
        source->Show(OpeningScene::BusyBackground(monitor, 4));
        const qsizetype before = frames.size();
        QTRY_VERIFY(frames.size() >= before + 5);
        for (qsizetype i = before; i < frames.size(); ++i)
            QCOMPARE(frames[i], lastLive);

        // Found again at its new place: followed from there, and covered there it stays live again.
        picture = OpeningScene::BusyBackground(monitor, 5);
        const QRectF moved = OpeningScene::PlaceFrame(picture, {400, 300}, logical, 1.0, frameColour);
        source->Show(picture);
        QTRY_COMPARE(newest(), cut(picture, moved));
        const QImage covered = OpeningScene::BusyBackground(monitor, 6);
        source->Show(covered);
        QTRY_COMPARE(newest(), cut(covered, moved));
        StopAndWait();
    }

    // Through a monitor stream, nothing is kept before the opening is first seen (no picture yet, or pictures
    // from before the frame's marker showed): the recording starts with it, at the opening's size in the
    // monitor's pixels. Before, only the logical size was known; a scaled monitor's frames must not keep it.
    void startsWhereTheOpeningIsFirstSeen()
    {
        const QSize monitor(800, 600);
        const qreal scale = 1.25;
        const QSize logical = FHole->frameGeometry().size();
        auto source = std::make_shared<TFakeStreamSource>();
        FCapturer = std::make_unique<TCapturer>(FHole.get(), source);
        FCapturer->SetFramePeriod(10ms);
        QList<QImage> frames;
        connect(
            FCapturer.get(), &TCapturer::FramesCounted, this,
            [&](int) { frames.append(FCapturer->BitmapList().last()); }, Qt::BlockingQueuedConnection);
        FCapturer->start();
        QTRY_VERIFY(source->Grabs.load() >= 5);
        source->Show(OpeningScene::BusyBackground(monitor, 1));
        const int grabs = source->Grabs.load();
        QTRY_VERIFY(source->Grabs.load() >= grabs + 5);
        QCOMPARE(FCapturer->CaptureNum(), 0);

        QImage picture = OpeningScene::BusyBackground(monitor, 2);
        const QRectF opening = OpeningScene::PlaceFrame(picture, {100, 80}, logical, scale, QColor(214, 200, 170));
        source->Show(picture);
        QTRY_VERIFY(frames.size() >= 3);
        StopAndWait();
        // The opening's whole pixels (a side within 0.01 of a pixel edge counts as on it).
        const QPoint corner(int(std::ceil(opening.left() - 0.01)), int(std::ceil(opening.top() - 0.01)));
        const QRect pixels(
            corner, QPoint(int(std::floor(opening.right() + 0.01)) - 1, int(std::floor(opening.bottom() + 0.01)) - 1));
        const QImage expected = picture.copy(pixels).convertToFormat(QImage::Format_BGR888);
        for (const QImage& frame : frames)
            QCOMPARE(frame, expected);
    }

    void idlesWithoutAnOpening()
    {
        const QRect window(50, 40, 60, 12);
        FHole->setMinimumSize(1, 1);
        FHole->setGeometry(window);
        QTRY_COMPARE(FHole->frameGeometry(), window);
        QVERIFY(TFrameGeometry::HoleRect(window).isEmpty());
        MakeCapturer(10ms);
        QSignalSpy failures(FCapturer.get(), &TCapturer::CaptureFailed);
        FCapturer->start();
        QTRY_VERIFY(FCapturer->IsRunning());
        QTest::qWait(200);
        QVERIFY(FCapturer->IsRunning());
        QCOMPARE(FCapturer->CaptureNum(), 0);
        QCOMPARE(FSource->Grabs.load(), 0);
        QVERIFY(FCounted.isEmpty());
        StopAndWait();
        QVERIFY(FCapturer->BitmapList().isEmpty());
        QVERIFY(failures.isEmpty());
    }

    void outsideEveryScreenIsBlack()
    {
        // The fake copies everything it is asked for; what no screen shows must still come out black.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        FHole->setGeometry(screen.right() + 1 - 100, screen.bottom() + 1 - 50, 300, 200);
        const QRect window = FHole->frameGeometry();
        QTRY_COMPARE(FHole->frameGeometry().topLeft(), window.topLeft());
        MakeCapturer(10ms);
        FCapturer->start();
        QTRY_VERIFY(!FCounted.isEmpty());
        StopAndWait();
        const QImage frame = FCapturer->BitmapList().first();
        const QRect hole = TFrameGeometry::HoleRect(window);
        QCOMPARE(frame.size(), hole.size());
        const QPoint lastInside = screen.bottomRight() - hole.topLeft();
        QCOMPARE(lastInside, QPoint(92, 42));
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const bool inside = x <= lastInside.x() && y <= lastInside.y();
                QCOMPARE(frame.pixel(x, y), inside ? qRgb(1, 100, 200) : qRgb(0, 0, 0));
            }
    }

    void drawsThePointerOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("drawCursor");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void drawsThePointerOnlyWhenAsked()
    {
        QFETCH(bool, drawCursor);
        TPointerImage pointer;
        pointer.Valid = true;
        pointer.Image = QImage(3, 3, QImage::Format_ARGB32_Premultiplied);
        pointer.Image.fill(qRgb(0, 255, 0));
        pointer.HotSpot = QPoint(1, 1);
        const QRect hole = TFrameGeometry::HoleRect(FHole->frameGeometry());
        pointer.Position = hole.topLeft() + QPoint(20, 10);
        FSource->SetPointer(pointer);
        MakeCapturer(10ms);
        FCapturer->SetDrawCursor(drawCursor);
        QCOMPARE(FCapturer->DrawCursor(), drawCursor);
        FCapturer->start();
        QTRY_VERIFY(FCounted.size() >= 2);
        StopAndWait();
        for (const QImage& frame : FCapturer->BitmapList()) {
            const QRgb background = frame.pixel(0, 0);
            for (int y = 9; y <= 11; ++y)
                for (int x = 19; x <= 21; ++x)
                    QCOMPARE(frame.pixel(x, y), drawCursor ? qRgb(0, 255, 0) : background);
            QCOMPARE(frame.pixel(22, 10), background);
            QCOMPARE(frame.pixel(20, 8), background);
        }
    }

    void destroyServesAPendingCounterUpdate()
    {
        // The thread counts nearly without pause, so the main thread blocks while it waits in the
        // counter update; destruction must serve that call, not wait for the thread forever.
        for (int round = 0; round < 20; ++round) {
            MakeCapturer(1ms);
            QLabel label;
            connect(FCapturer.get(), &TCapturer::FramesCounted, &label, qOverload<int>(&QLabel::setNum),
                    Qt::BlockingQueuedConnection);
            FCapturer->start();
            QTRY_VERIFY(FSource->Grabs.load() > 0);
            QThread::msleep(50);
            FCapturer.reset();
        }
    }
};

QTEST_MAIN(TestCapturer)
#include "test_capturer.moc"
