// With a scale factor above 1 the frames hold the device pixels under the opening.
#include "X11TestWindows.h"
#include "capture/Capturer.h"
#include "platform/X11ScreenSource.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

class TestCapturerHiDpi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesHoldDevicePixels()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        // The ratio of 2 comes from QT_SCALE_FACTOR set in main; the physical screen is the
        // logical geometry doubled in each direction, so a 1920 x 1080 logical screen gives 3840 x
        // 2160 device pixels.
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        const QRect physicalScreen(QPoint(0, 0), screen->geometry().size() * 2);

        TPatternWindow pattern(QRect(100, 100, 400, 300));
        pattern.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        THoleWindow hole(QRect(150, 150, 200, 150));
        hole.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hole));
        QTRY_COMPARE(hole.frameGeometry(), QRect(150, 150, 200, 150));

        // Logical opening (157, 157) 137 x 136, in device pixels twice that: the frame of the window
        // scales with it.
        const QRect opening(314, 314, 274, 272);
        // The pattern window's logical origin (100, 100) doubled gives the device pixel origin
        // (200, 200) that ExpectedFrame draws the pattern from.
        const QImage expected = ExpectedFrame(opening, QPoint(200, 200), physicalScreen);
        {
            TX11ScreenSource source;
            QVERIFY(source.Open());
            // A separate source polls the screen until it shows the windows, so a mismatch found
            // later points at the capturer and not at drawing still in progress; the block closes
            // this source before the capturer starts.
            QTRY_VERIFY2(source.Grab(opening) == expected, qPrintable(FirstDifference(source.Grab(opening), expected)));
        }

        TCapturer capturer(&hole);
        capturer.start();
        QTRY_VERIFY(capturer.CaptureNum() >= 2);
        capturer.requestInterruption();
        QVERIFY(capturer.WaitForEnd(10000));
        // Every stored frame must hold the full-size device pixels, not only the last one.
        for (const QImage& frame : capturer.BitmapList())
            QVERIFY2(frame == expected, qPrintable(FirstDifference(frame, expected)));
    }
};

int main(int argc, char* argv[])
{
    // The variable must be set before QApplication is constructed, because Qt reads the scale
    // factor when the application starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestCapturerHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capturer_hidpi.moc"
