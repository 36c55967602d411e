// The Wayland screen source inside a private headless desktop (tests/wayland/session/run.sh): a window
// that paints the frame's marker around pictures of its own, placed by the compositor, recorded through
// the desktop portal and compared with the compositor's own screenshot (grim).

#include "capture/OpeningTracker.h"
#include "platform/PortalScreenCast.h"
#include "platform/WaylandScreenSource.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningMarker.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

// The frame window as the capture sees it: the frame's colour, the marker, and inside the opening a
// picture that changes with Step (colour bands, a checkerboard and a moving bar, so that a crop one pixel
// off or a stale frame shows).
class TMarkedWindow : public QRasterWindow
{
public:
    explicit TMarkedWindow(QSize outer)
    {
        setTitle(QStringLiteral("fennick-marked"));
        setFlags(Qt::FramelessWindowHint);
        setMinimumSize(outer);
        setMaximumSize(outer);
        resize(outer);
    }
    int Step = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(214, 200, 170));
        TOpeningMarker::Paint(painter, size());
        const QRect hole = TFrameGeometry::HoleRect(size());
        painter.setClipRect(hole);
        for (int x = 0; x < hole.width(); x += 8)
            painter.fillRect(QRect(hole.left() + x, hole.top(), 8, hole.height() / 2),
                             QColor::fromHsv((x * 3 + Step * 40) % 360, 200, 230));
        for (int y = hole.height() / 2; y < hole.height(); y += 4)
            for (int x = 0; x < hole.width(); x += 4)
                if (((x + y) / 4 + Step) % 2 == 0)
                    painter.fillRect(QRect(hole.left() + x, hole.top() + y, 4, 4), QColor(20, 40, 200));
        painter.fillRect(
            QRect(hole.left() + (Step * 23) % std::max(1, hole.width() - 12), hole.top(), 12, hole.height()),
            QColor(250, 250, 40));
    }
};

// A plain window to put over the other.
class TCoverWindow : public QRasterWindow
{
public:
    explicit TCoverWindow(QSize size)
    {
        setTitle(QStringLiteral("fennick-cover"));
        setFlags(Qt::FramelessWindowHint);
        setMinimumSize(size);
        setMaximumSize(size);
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(60, 60, 60)); }
};

QByteArray Sway(const QStringList& arguments)
{
    QProcess sway;
    sway.start(QStringLiteral("swaymsg"), arguments);
    sway.waitForFinished(10000);
    return sway.readAllStandardOutput();
}

qreal OutputScale()
{
    const QJsonArray outputs =
        QJsonDocument::fromJson(Sway({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")}))
            .array();
    return outputs.isEmpty() ? 0 : outputs.first().toObject().value(QStringLiteral("scale")).toDouble();
}

// The window's rectangle as the compositor has it (logical pixels), found by its title.
QRect SwayRect(const QString& title)
{
    std::function<QRect(const QJsonObject&)> walk = [&](const QJsonObject& node) -> QRect {
        if (node.value(QStringLiteral("name")).toString() == title) {
            const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
            return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                         r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
        }
        for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
            for (const QJsonValue child : node.value(key).toArray())
                if (const QRect found = walk(child.toObject()); !found.isNull())
                    return found;
        return {};
    };
    return walk(QJsonDocument::fromJson(Sway({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
                    .object());
}

// Floats the window titled `title` and moves it to `at` (logical pixels); true once the compositor has it
// there. A place off the monitor is only asked for.
bool Place(const QString& title, QPoint at)
{
    // Asked again until it holds: a window just shown may not carry its title in the compositor yet.
    const QString command =
        QStringLiteral("[title=\"^%1$\"] floating enable, move position %2 %3").arg(title).arg(at.x()).arg(at.y());
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0;; ++attempt) {
        if (attempt % 10 == 0)
            Sway({command});
        if (at.x() >= 1920 || at.y() >= 1080)
            return true;
        if (SwayRect(title).topLeft() == at)
            return true;
        if (clock.hasExpired(5000))
            return false;
        QTest::qWait(20);
    }
}

QImage Screenshot()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    QProcess::execute(QStringLiteral("grim"), {file});
    return QImage(file).convertToFormat(QImage::Format_RGB888);
}

// Pixels whose largest channel difference exceeds `tolerance`, and the largest difference of all.
struct TDifference
{
    int Count = 0;
    int Largest = 0;
};

TDifference Compare(const QImage& frame, const QImage& reference)
{
    TDifference d;
    const QImage a = frame.convertToFormat(QImage::Format_RGB888);
    const QImage b = reference.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < 3 * a.width(); x += 3) {
            const int worst =
                std::max({std::abs(p[x] - q[x]), std::abs(p[x + 1] - q[x + 1]), std::abs(p[x + 2] - q[x + 2])});
            d.Largest = std::max(d.Largest, worst);
            if (worst > 8)
                ++d.Count;
        }
    }
    return d;
}

} // namespace

class TestWaylandSource : public QObject
{
    Q_OBJECT

private:
    qreal FScale = 1;
    const QSize FOuter{340, 230};
    const QString FTitle = QStringLiteral("fennick-marked");

    // Grabs once the stream has shown the window's newest picture: waits for the compositor, then lets
    // a few stream pictures pass.
    QImage Settle(TWaylandScreenSource& source)
    {
        QTest::qWait(400);
        return source.GrabOpening(FOuter, {});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
            QSKIP("needs the private Wayland session (tests/wayland/session/run.sh)");
        FScale = OutputScale();
        QVERIFY(FScale > 0);
    }

    // The opening is cut out of the stream where the compositor put the window, follows it when it moves,
    // and shows what the compositor shows there.
    void followsAndMatchesTheScreen_data()
    {
        QTest::addColumn<QList<QPoint>>("places");
        QTest::newRow("one place") << QList<QPoint>{{100, 80}};
        QTest::newRow("moved twice") << QList<QPoint>{{100, 80}, {513, 301}, {37, 415}};
    }
    void followsAndMatchesTheScreen()
    {
        QFETCH(QList<QPoint>, places);
        TMarkedWindow window(FOuter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Place(FTitle, places.first()));
        QTest::qWait(300);

        TWaylandScreenSource source;
        source.SetOpeningLocator(std::make_unique<TOpeningTracker>());
        QVERIFY2(source.Open(), qPrintable(source.LastError()));
        const QSize expectedSize(std::floor(TFrameGeometry::HoleRect(FOuter).width() * FScale + 0.3),
                                 std::floor(TFrameGeometry::HoleRect(FOuter).height() * FScale + 0.3));
        for (const QPoint at : places) {
            QVERIFY(Place(FTitle, at));
            window.Step += 1;
            window.update();
            const QImage frame = Settle(source);
            QVERIFY(source.OpeningSeen());
            QCOMPARE(frame.size(), expectedSize);

            // Where the compositor says the window is.
            const QRect outer = SwayRect(QStringLiteral("fennick-marked"));
            QCOMPARE(outer.topLeft(), at);
            const QPointF expected =
                QPointF(outer.topLeft() + QPoint(TFrameGeometry::HoleMargin, TFrameGeometry::HoleMargin)) * FScale;
            // At a fractional scale the compositor puts the window on a whole pixel of its own rounding, and
            // an edge inside a pixel is found to within half a pixel.
            const qreal tolerance = FScale == std::floor(FScale) ? 0.01 : 1.0;
            QVERIFY2(std::abs(source.LastOpening()->left() - expected.x()) <= tolerance &&
                         std::abs(source.LastOpening()->top() - expected.y()) <= tolerance,
                     qPrintable(QStringLiteral("opening at %1,%2, window's at %3,%4")
                                    .arg(source.LastOpening()->left())
                                    .arg(source.LastOpening()->top())
                                    .arg(expected.x())
                                    .arg(expected.y())));

            const QImage shot = Screenshot();
            const QRect crop(
                QPoint(std::ceil(source.LastOpening()->left() - 0.3), std::ceil(source.LastOpening()->top() - 0.3)),
                frame.size());
            const TDifference d = Compare(frame, shot.copy(crop));
            if (FScale == 1) {
                QCOMPARE(d.Largest, 0);
            } else {
                // grim filters at fractional scales where the window's own picture, drawn at twice the size,
                // is scaled down: edges of the content differ, flat areas do not.
                QVERIFY2(d.Count <= frame.width() * frame.height() / 50,
                         qPrintable(QStringLiteral("%1 pixels differ, largest by %2").arg(d.Count).arg(d.Largest)));
            }
            qInfo("at %d,%d: opening %.2f,%.2f %.2fx%.2f; %d pixels differ from grim, largest by %d", at.x(), at.y(),
                  source.LastOpening()->left(), source.LastOpening()->top(), source.LastOpening()->width(),
                  source.LastOpening()->height(), d.Count, d.Largest);
        }
        source.Close();
    }

    // A covered opening of a frame that has not moved is still cut where it was: the frames show the window
    // above it. One moved off the monitor (the frame reports the move) is not there: the frame before is
    // repeated. Either way, of the same size, and the window is found again afterwards.
    void hiddenOpening_data()
    {
        QTest::addColumn<bool>("cover");
        QTest::newRow("covered") << true;
        QTest::newRow("off the monitor") << false;
    }
    void hiddenOpening()
    {
        QFETCH(bool, cover);
        TMarkedWindow window(FOuter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Place(FTitle, {200, 150}));
        QTest::qWait(300);
        TWaylandScreenSource source;
        const auto moves = std::make_shared<std::atomic<quint64>>(0);
        source.SetOpeningLocator(std::make_unique<TOpeningTracker>(moves));
        QVERIFY2(source.Open(), qPrintable(source.LastError()));
        const QImage before = Settle(source);
        QVERIFY(source.OpeningSeen());

        TCoverWindow coverWindow(FOuter + QSize(40, 40));
        if (cover) {
            coverWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&coverWindow));
            QVERIFY(Place(QStringLiteral("fennick-cover"), {180, 130}));
        } else {
            ++*moves;
            Place(FTitle, {5000, 5000});
        }
        window.Step += 3;
        window.update();
        const QImage hidden = Settle(source);
        QVERIFY(!source.OpeningSeen());
        if (cover) {
            QImage grey(before.size(), QImage::Format_BGR888);
            grey.fill(QColor(60, 60, 60));
            QCOMPARE(hidden, grey);
        } else {
            QCOMPARE(hidden, before);
        }

        coverWindow.hide();
        QVERIFY(Place(FTitle, {200, 150}));
        window.Step += 1;
        window.update();
        const QImage back = Settle(source);
        QVERIFY(source.OpeningSeen());
        QCOMPARE(back.size(), before.size());
        QVERIFY(back != before);
    }

    // The stream ending under a recording (the sharing stopped, PipeWire gone) loses the screen for good.
    void streamEndedLosesTheScreen()
    {
        TWaylandScreenSource source;
        source.SetOpeningLocator(std::make_unique<TOpeningTracker>());
        QVERIFY2(source.Open(), qPrintable(source.LastError()));
        source.GrabOpening(FOuter, {});
        QVERIFY(source.NodeId() != 0);
        QCOMPARE(
            QProcess::execute(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), QString::number(source.NodeId())}),
            0);
        QElapsedTimer clock;
        clock.start();
        bool lost = false;
        while (!lost && !clock.hasExpired(5000)) {
            try {
                source.GrabOpening(FOuter, {});
                QTest::qWait(50);
            } catch (const EScreenLost& error) {
                lost = true;
                qInfo("lost: %s", error.what());
            }
        }
        QVERIFY(lost);
        source.Close();
    }

    // A sharing granted once is restored with the portal's token: the real portal takes the token and
    // persistence as sent (types and all) and hands a token out again (this one gives the same back).
    // That the token goes into the request is shown with the stand-in portal (test_portal_screencast).
    void restoresWithTheToken()
    {
        TWaylandScreenSource source;
        source.SetOpeningLocator(std::make_unique<TOpeningTracker>());
        QVERIFY2(source.Open(), qPrintable(source.LastError()));
        const QString first = source.RestoreToken();
        source.Close();
        if (first.isEmpty())
            QSKIP("this portal gives no restore token");
        QVERIFY2(source.Open(), qPrintable(source.LastError()));
        qInfo("first token %s, then %s", qPrintable(first), qPrintable(source.RestoreToken()));
        QVERIFY(!source.RestoreToken().isEmpty());
        source.Close();
    }

    // The portal is asked to draw the pointer in or to leave it out, as the recording wants.
    void asksForTheCursorMode_data()
    {
        QTest::addColumn<bool>("draw");
        QTest::addColumn<uint>("mode");
        QTest::newRow("drawn") << true << uint(TPortalScreenCast::CursorEmbedded);
        QTest::newRow("hidden") << false << uint(TPortalScreenCast::CursorHidden);
    }
    void asksForTheCursorMode()
    {
        QFETCH(bool, draw);
        QFETCH(uint, mode);
        TWaylandScreenSource source;
        source.SetOpeningLocator(std::make_unique<TOpeningTracker>());
        source.SetPointerInFrames(draw);
        QVERIFY2(source.Open(), qPrintable(source.LastError()));
        QCOMPARE(source.CursorMode(), mode);
        source.Close();
    }
};

QTEST_MAIN(TestWaylandSource)
#include "test_wayland_source.moc"
