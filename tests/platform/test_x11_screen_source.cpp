// Screen copies from a real X server: both transfer paths, the screen's edges, a lost server.
#include "capture/Capturer.h"
#include "platform/X11ScreenSource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <stdexcept>

namespace {

// A window of four flat quarters and a one-pixel grid, so misplaced rows or columns show.
class TQuartersWindow : public QWidget
{
public:
    explicit TQuartersWindow(const QRect& geometry) : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setGeometry(geometry);
    }

    static QRgb Pixel(int x, int y)
    {
        if (x % 10 == 0 || y % 10 == 0)
            return qRgb(x & 255, y & 255, 77);
        return (x < 200) == (y < 150) ? qRgb(250, 10, 20) : qRgb(5, 100, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                image.setPixel(x, y, Pixel(x, y));
        QPainter(this).drawImage(0, 0, image);
    }
};

// A second X server of our own, so that it can be taken away under a source.
class TSpareServer
{
public:
    explicit TSpareServer(int depth = 24)
    {
        FProcess.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("640x480x%1").arg(depth), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (FProcess.waitForStarted(5000) &&
            QTest::qWaitFor([this] { return FProcess.canReadLine() || FProcess.state() != QProcess::Running; }, 10000))
            FDisplay = ":" + FProcess.readLine().trimmed();
    }
    ~TSpareServer() { Kill(); }

    QByteArray Display() const { return FDisplay; }
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }

private:
    QProcess FProcess;
    QByteArray FDisplay;
};

} // namespace

class TestX11ScreenSource : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TQuartersWindow> FWindow;
    QRect FScreen;

private Q_SLOTS:
    void initTestCase()
    {
        FScreen = QGuiApplication::primaryScreen()->geometry();
        FWindow = std::make_unique<TQuartersWindow>(QRect(FScreen.right() - 399, 100, 400, 300));
        FWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
        QTRY_COMPARE(FWindow->frameGeometry().topLeft(), QPoint(FScreen.right() - 399, 100));
    }

    void cleanupTestCase() { FWindow.reset(); }

    void copiesThePixels_data()
    {
        QTest::addColumn<bool>("sharedMemory");
        QTest::addColumn<QRect>("inWindow"); // window coordinates; may reach past the screen's right edge
        for (bool shm : {true, false}) {
            const char* path = shm ? "shared memory" : "plain requests";
            QTest::addRow("%s, inside", path) << shm << QRect(13, 7, 250, 200);
            // Tall enough for the plain path to ask in more than one band of rows.
            QTest::addRow("%s, the whole window", path) << shm << QRect(0, 0, 400, 300);
            QTest::addRow("%s, one pixel", path) << shm << QRect(199, 149, 1, 1);
            QTest::addRow("%s, odd width", path) << shm << QRect(3, 3, 37, 36);
            QTest::addRow("%s, past the right edge", path) << shm << QRect(300, 50, 250, 100);
            QTest::addRow("%s, wholly outside", path) << shm << QRect(420, 50, 30, 20);
        }
    }

    void copiesThePixels()
    {
        QFETCH(bool, sharedMemory);
        QFETCH(QRect, inWindow);
        TX11ScreenSource source({QByteArray(), sharedMemory});
        QVERIFY(source.Open());
        QCOMPARE(source.UsesSharedMemory(), sharedMemory); // Xvfb is local: it grants the segment

        const QRect rect = inWindow.translated(FWindow->frameGeometry().topLeft());
        QImage expected(rect.size(), QImage::Format_BGR888);
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x) {
                const QPoint w = inWindow.topLeft() + QPoint(x, y);
                expected.setPixel(x, y,
                                  FScreen.contains(rect.topLeft() + QPoint(x, y)) ? TQuartersWindow::Pixel(w.x(), w.y())
                                                                                  : qRgb(0, 0, 0));
            }
        // The same source twice: a second copy of another size must not reuse stale rows.
        QTRY_COMPARE(source.Grab(rect), expected);
        QCOMPARE(source.Grab(QRect(0, 0, 5, 5)).size(), QSize(5, 5));
        const QImage again = source.Grab(rect);
        QCOMPARE(again.format(), QImage::Format_BGR888);
        QCOMPARE(again, expected);
        QCOMPARE(source.UsesSharedMemory(), sharedMemory);
    }

    // Open says why it failed, in words that name what is missing.
    void openFailureSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("display"); // "$DISPLAY.5": the test's own server, screen 5
        QTest::addColumn<QString>("because");
        QTest::newRow("no server") << QByteArray(":9876") << "cannot connect to the X display \":9876\"";
        QTest::newRow("not a display name") << QByteArray("nonsense") << "display name \"nonsense\" is not valid";
        QTest::newRow("no such screen") << QByteArray("$DISPLAY.5") << "has no such screen";
        QTest::newRow("DISPLAY unset") << QByteArray() << "no X display is set";
    }

    void openFailureSaysWhy()
    {
        QFETCH(QByteArray, display);
        QFETCH(QString, because);
        const QByteArray own = qgetenv("DISPLAY");
        display.replace("$DISPLAY", own);
        if (display.isEmpty())
            qunsetenv("DISPLAY");
        TX11ScreenSource source({display, true});
        const bool opened = source.Open();
        qputenv("DISPLAY", own);
        QVERIFY(!opened);
        QVERIFY2(source.LastError().contains(because), qPrintable(source.LastError()));
        // Nothing to copy from: every copy is a lost screen, the pointer unknown.
        QVERIFY_THROWS_EXCEPTION(EScreenLost, source.Grab(QRect(0, 0, 10, 10)));
        QVERIFY(!source.Pointer().Valid);
    }

    // A palette-based screen has no colour masks to turn its pixels into colours.
    void paletteScreenIsRefused()
    {
        TSpareServer server(8);
        QVERIFY(!server.Display().isEmpty());
        TX11ScreenSource source({server.Display(), true});
        QVERIFY(!source.Open());
        QVERIFY2(source.LastError().contains(QStringLiteral("colour format")), qPrintable(source.LastError()));

        TSpareServer trueColour(24);
        TX11ScreenSource good({trueColour.Display(), true});
        QVERIFY(good.Open());
        QVERIFY(good.LastError().isEmpty());
    }

    void lostServerIsAnError()
    {
        TSpareServer server;
        QVERIFY(!server.Display().isEmpty());
        TX11ScreenSource source({server.Display(), true});
        QVERIFY(source.Open());
        QCOMPARE(source.Grab(QRect(10, 10, 20, 20)).size(), QSize(20, 20));
        QVERIFY(source.Pointer().Valid);
        server.Kill();
        QVERIFY_THROWS_EXCEPTION(EScreenLost, source.Grab(QRect(10, 10, 20, 20)));
        QVERIFY_THROWS_EXCEPTION(EScreenLost, source.Pointer());
    }

    void lostServerEndsTheCaptureAndKeepsTheFrames()
    {
        TSpareServer server;
        QVERIFY(!server.Display().isEmpty());
        QWidget hole(nullptr, Qt::FramelessWindowHint);
        hole.setGeometry(20, 20, 200, 100);
        TCapturer capturer(&hole,
                           std::make_shared<TX11ScreenSource>(TX11ScreenSource::TOptions{server.Display(), true}));
        capturer.SetFramePeriod(std::chrono::milliseconds(20));
        QSignalSpy failures(&capturer, &TCapturer::CaptureFailed);
        capturer.start();
        QTRY_VERIFY(capturer.CaptureNum() >= 3);
        server.Kill();
        // Nobody asks the thread to end: the lost server does, at its first failed copy.
        QVERIFY(capturer.WaitForEnd(30000));
        QVERIFY(!capturer.IsRunning());
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(), QStringLiteral("the connection to the X server is lost"));
        QCOMPARE(capturer.FailedFrames(), 1);
        QCOMPARE(capturer.BitmapList().size(), capturer.CaptureNum());
        QVERIFY(capturer.BitmapList().size() >= 3);
        for (const QImage& frame : capturer.BitmapList())
            QCOMPARE(frame.size(), QSize(137, 86));
    }
};

QTEST_MAIN(TestX11ScreenSource)
#include "test_x11_screen_source.moc"
