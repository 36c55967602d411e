// The capture thread recording through the desktop portal inside the private Wayland desktop
// (tests/wayland/session/run.sh): the source the platform picks there, the portal's dialogs served on the
// capture thread, the opening found by the marker while the window's picture changes.

#include "capture/Capturer.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningMarker.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace {

// A frame window that shows a counter's colour in its opening.
class TMarkedWidget : public QWidget
{
public:
    TMarkedWidget()
    {
        setWindowTitle(QStringLiteral("fennick-capturer"));
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(300, 200);
    }
    int Step = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(214, 200, 170));
        TOpeningMarker::Paint(painter, size());
        painter.fillRect(TFrameGeometry::HoleRect(size()), QColor::fromHsv((Step * 37) % 360, 255, 200));
    }
};

} // namespace

class TestWaylandCapturer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
            QSKIP("needs the private Wayland session (tests/wayland/session/run.sh)");
    }

    // Every frame has the opening's size in the stream and shows the opening's colour of its moment;
    // the counter runs while the picture changes and while it stands still.
    void recordsTheOpening()
    {
        TMarkedWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QProcess::execute(QStringLiteral("swaymsg"),
                          {QStringLiteral("[title=\"^fennick-capturer$\"] floating enable, move position 240 160")});
        QTest::qWait(300);

        TCapturer capturer(&window);
        capturer.SetDrawCursor(false);
        QString failure;
        connect(&capturer, &TCapturer::CaptureFailed, this, [&](const QString& reason) { failure = reason; });
        capturer.start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2500 && failure.isEmpty()) {
            window.Step = int(clock.elapsed() / 300);
            window.update();
            QTest::qWait(50);
        }
        capturer.requestInterruption();
        QVERIFY(capturer.WaitForEnd(10000));
        QCoreApplication::processEvents();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const TFrameStore& frames = capturer.BitmapList();
        QVERIFY2(frames.Count() >= 10, qPrintable(QString::number(frames.Count())));
        const QSize hole = TFrameGeometry::HoleRect(window.size()).size();
        QSet<QRgb> colours;
        for (int i = 0; i < frames.Count(); ++i) {
            const QImage frame = frames[i];
            QCOMPARE(frame.size(), hole);
            // One colour all over: the crop lies wholly inside the opening.
            const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
            QCOMPARE(frame.pixel(0, 0), centre);
            QCOMPARE(frame.pixel(frame.width() - 1, frame.height() - 1), centre);
            QVERIFY(qGray(centre) > 20);
            colours.insert(centre);
        }
        QVERIFY2(colours.size() >= 4, qPrintable(QString::number(colours.size())));
    }

    // A still screen: desktops that send buffers only when something changes (GNOME; sway's portal
    // between damages) send few or none, yet the recording keeps its pace, one frame a period, each the
    // picture still on screen.
    void stillScreenKeepsThePace()
    {
        TMarkedWidget window;
        window.Step = 3;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QProcess::execute(QStringLiteral("swaymsg"),
                          {QStringLiteral("[title=\"^fennick-capturer$\"] floating enable, move position 240 160")});
        QTest::qWait(300);

        TCapturer capturer(&window);
        capturer.SetDrawCursor(false);
        QString failure;
        connect(&capturer, &TCapturer::CaptureFailed, this, [&](const QString& reason) { failure = reason; });
        capturer.start();
        // Past the first picture: from then on nothing on screen changes.
        QTRY_VERIFY_WITH_TIMEOUT(capturer.CaptureNum() >= 1 || !failure.isEmpty(), 10000);
        const int first = capturer.CaptureNum();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(3000);
        const qint64 elapsed = clock.elapsed();
        const int counted = capturer.CaptureNum() - first;
        capturer.requestInterruption();
        QVERIFY(capturer.WaitForEnd(10000));
        QCoreApplication::processEvents();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // 150 ms a frame; a loaded machine may lose some, never most.
        const int expected = int(elapsed / 150);
        QVERIFY2(counted >= expected * 2 / 3 && counted <= expected + 2,
                 qPrintable(QStringLiteral("%1 frames in %2 ms").arg(counted).arg(elapsed)));
        const TFrameStore& frames = capturer.BitmapList();
        const QImage last = frames.last();
        QVERIFY(qGray(last.pixel(last.width() / 2, last.height() / 2)) > 20);
        for (int i = frames.Count() - counted; i < frames.Count(); ++i)
            QCOMPARE(frames[i], last);
    }
};

QTEST_MAIN(TestWaylandCapturer)
#include "test_wayland_capturer.moc"
