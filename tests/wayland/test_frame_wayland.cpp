// The frame window in a real Wayland desktop (sway, inside tests/wayland/session/run.sh), on Wayland itself
// or on XWayland as QT_QPA_PLATFORM says: it floats above a window of known pixels, which shows through the
// opening and takes the clicks made there; the marker around the opening is found in a screenshot; the
// compositor moves and sizes it.
#include "SwayDriver.h"

#include "capture/FrameDragger.h"
#include "capture/MainForm.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningFinder.h"
#include "shell/ProgramConfig.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Blocks of 40 logical pixels, each of its own colour.
QRgb BlockColour(int x, int y)
{
    const int bx = x / 40, by = y / 40;
    return qRgb(20 + 45 * (bx % 5), 20 + 45 * (by % 5), 40 + 50 * ((bx + 2 * by) % 4));
}

// Fills the workspace (sway tiles it) with blocks, and keeps the places of the presses it gets.
class TBelowWindow : public QWidget
{
public:
    TBelowWindow()
    {
        setWindowTitle(QStringLiteral("Below"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QList<QPoint> Presses;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 40)
            for (int x = 0; x < width(); x += 40)
                painter.fillRect(x, y, 40, 40, QColor(BlockColour(x, y)));
    }
    void mousePressEvent(QMouseEvent* event) override { Presses << event->position().toPoint(); }
};

bool Near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestFrameWayland : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    std::unique_ptr<TBelowWindow> FBelow;
    std::unique_ptr<TMainForm> FForm;
    qreal FScale = 1;
    const QString FTitle = QStringLiteral("^Fennick$");

    QRect FormRect() const { return Sway::Rect(Sway::Window(QStringLiteral("Fennick"))); }

    // Puts the frame at a logical place; true when sway shows it there.
    bool Place(const QPoint& at)
    {
        if (!Sway::Command(QStringLiteral("[title=\"%1\"] move position %2 %3").arg(FTitle).arg(at.x()).arg(at.y())))
            return false;
        return QTest::qWaitFor([&] { return FormRect().topLeft() == at; }, 5000);
    }

    // A pointer device of our own: the headless seat has none, and without one no client gets pointer events.
    QProcess FPointer;

    bool Pointer(const QString& command)
    {
        FPointer.write(command.toLatin1() + '\n');
        return FPointer.waitForReadyRead(5000) && FPointer.readLine().trimmed() == "ok";
    }

    // A press and release of the left button at a logical place, with the pointer moved by `drag` between
    // them, in steps as a hand moves (a compositor's move follows motion events).
    bool Click(const QPoint& at, const QPoint& drag = {})
    {
        bool ok = Pointer(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
        QTest::qWait(100);
        ok = ok && Pointer(QStringLiteral("press"));
        QTest::qWait(100);
        for (int step = 1; step <= 4 && ok && !drag.isNull(); ++step) {
            const QPoint to = at + drag * step / 4;
            ok = Pointer(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y()));
            QTest::qWait(50);
        }
        ok = ok && Pointer(QStringLiteral("release"));
        QTest::qWait(100);
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("SWAYSOCK"), "run me inside tests/wayland/session/run.sh");
        FScale = Sway::OutputScale();
        QVERIFY(FScale > 0);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true;
        ProgramSettings.MainFormWidth = 420;
        ProgramSettings.MainFormHeight = 260;

        // Made before the windows, so that they find a pointer on the seat.
        const QString tool = qEnvironmentVariable("FENNICK_VIRTUAL_POINTER");
        QVERIFY2(QFile::exists(tool), "FENNICK_VIRTUAL_POINTER names no program");
        const QSize layout = Sway::LayoutSize();
        FPointer.start(tool, {QString::number(layout.width()), QString::number(layout.height())});
        QVERIFY(FPointer.waitForReadyRead(5000));
        QCOMPARE(FPointer.readLine().trimmed(), QByteArray("ok"));
        QTRY_VERIFY(Sway::HasPointer());

        FBelow = std::make_unique<TBelowWindow>();
        FBelow->show();
        QVERIFY(QTest::qWaitForWindowExposed(FBelow.get()));
        QTRY_VERIFY(!Sway::Window(QStringLiteral("Below")).isEmpty());

        FForm = std::make_unique<TMainForm>();
        QVERIFY(FForm->OpeningMarker());
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QTRY_VERIFY(!Sway::Window(QStringLiteral("Fennick")).isEmpty());
    }

    void cleanupTestCase()
    {
        FForm.reset();
        FBelow.reset();
        FPointer.closeWriteChannel();
        FPointer.waitForFinished(5000);
    }

    // Sway tiles every window that does not ask otherwise: the frame floats, at its own size, and goes
    // where sway is told; its size limits are back once it is shown, so it can be sized.
    void floatsAndIsPlaced()
    {
        const QJsonObject window = Sway::Window(QStringLiteral("Fennick"));
        QVERIFY(Sway::IsFloating(window));
        QCOMPARE(Sway::Rect(window).size(), QSize(ProgramSettings.MainFormWidth, ProgramSettings.MainFormHeight));
        QVERIFY(!Sway::IsFloating(Sway::Window(QStringLiteral("Below"))));
        QVERIFY(Place(QPoint(150, 90)));
        QTRY_COMPARE(FForm->minimumSize(), QSize(TMainForm::MinWidth, TMainForm::MinHeight));
        QVERIFY(Sway::Command(QStringLiteral("[title=\"%1\"] resize set 500 300").arg(FTitle)));
        QTRY_COMPARE(FormRect().size(), QSize(500, 300));
        QTRY_COMPARE(FForm->size(), QSize(500, 300));
    }

    // The opening shows the window below; the frame shows its own colour; the marker around the opening
    // tells where the opening is, in the screenshot's own pixels.
    void openingShowsWhatIsBelow()
    {
        QVERIFY(Place(QPoint(123, 77)));
        QTest::qWait(300);
        const QRect outer = FormRect();
        const QRect hole = TFrameGeometry::HoleRect(outer);
        const QImage shot = Sway::Screenshot();
        QCOMPARE(shot.size(), (QSizeF(FBelow->size()) * FScale).toSize());

        // Block centres only: at a fractional scale the compositor filters the edges of every block.
        int seen = 0;
        for (int y = hole.top() / 40 * 40 + 20; y < hole.bottom() - 4; y += 40) {
            for (int x = hole.left() / 40 * 40 + 20; x < hole.right() - 4; x += 40) {
                if (!hole.adjusted(4, 4, -4, -4).contains(x, y))
                    continue;
                const QRgb pixel = shot.pixel(qFloor(x * FScale), qFloor(y * FScale));
                QVERIFY2(Near(pixel, BlockColour(x, y), 3), qPrintable(QStringLiteral("%1,%2: %3 instead of %4")
                                                                           .arg(x)
                                                                           .arg(y)
                                                                           .arg(pixel, 6, 16)
                                                                           .arg(BlockColour(x, y), 6, 16)));
                ++seen;
            }
        }
        QVERIFY2(seen >= 20, qPrintable(QString::number(seen)));
        // The wide right side of the frame, between the button and the counter.
        const QPoint frame = outer.topLeft() + QPoint(outer.width() - 25, outer.height() / 2);
        QVERIFY(Near(shot.pixel((QPointF(frame) * FScale).toPoint()), FForm->FormColor().rgb(), 3));

        const auto match = TOpeningFinder::Find(shot);
        QVERIFY(match.has_value());
        const QRectF expected(QPointF(hole.topLeft()) * FScale, QSizeF(hole.size()) * FScale);
        QVERIFY2(qAbs(match->Opening.left() - expected.left()) <= 1 &&
                     qAbs(match->Opening.top() - expected.top()) <= 1 &&
                     qAbs(match->Opening.right() - expected.right()) <= 1 &&
                     qAbs(match->Opening.bottom() - expected.bottom()) <= 1,
                 qPrintable(QStringLiteral("found %1,%2 %3x%4, expected %5,%6 %7x%8")
                                .arg(match->Opening.x())
                                .arg(match->Opening.y())
                                .arg(match->Opening.width())
                                .arg(match->Opening.height())
                                .arg(expected.x())
                                .arg(expected.y())
                                .arg(expected.width())
                                .arg(expected.height())));
        QVERIFY2(qAbs(match->Scale - FScale) < 0.05, qPrintable(QString::number(match->Scale)));
    }

    // A click in the opening reaches the window below at that place; one on the frame does not.
    void clicksPassThroughTheOpening()
    {
        QVERIFY(Place(QPoint(200, 100)));
        const QRect outer = FormRect();
        const QRect hole = TFrameGeometry::HoleRect(outer);
        FBelow->Presses.clear();
        const QPoint inside = hole.center();
        QVERIFY(Click(inside));
        // The frame sets its surface's input region without the opening (WAYLAND_DEBUG shows
        // wl_surface.set_input_region), but sway 1.7 picks the floating window by its rectangle and then
        // finds no surface there: the press goes to no window. XWayland passes it on itself.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QEXPECT_FAIL("", "sway 1.7 gives a press in a floating window's input-region hole to no window", Continue);
        QVERIFY(QTest::qWaitFor([&] { return FBelow->Presses.size() == 1; }, 3000));
        if (!FBelow->Presses.isEmpty())
            QVERIFY2(
                (FBelow->Presses.first() - inside).manhattanLength() <= 1,
                qPrintable(QStringLiteral("%1,%2").arg(FBelow->Presses.first().x()).arg(FBelow->Presses.first().y())));
        // Nor does the opening take it: the frame did not start a move.
        QCOMPARE(FormRect(), outer);
        const qsizetype below = FBelow->Presses.size();

        QVERIFY(Click(outer.topLeft() + QPoint(outer.width() - 25, outer.height() / 2)));
        QTest::qWait(500);
        QCOMPARE(FBelow->Presses.size(), below);
        QCOMPARE(FormRect(), outer);
    }

    // A drag on the frame moves the window, one on its outer edge sizes it: the compositor does both.
    void compositorMovesAndSizes()
    {
        QVERIFY(Place(QPoint(100, 80)));
        QRect outer = FormRect();
        QVERIFY(Click(outer.topLeft() + QPoint(outer.width() - 25, outer.height() / 2), QPoint(120, 60)));
        QTRY_COMPARE(FormRect().topLeft(), outer.topLeft() + QPoint(120, 60));
        QCOMPARE(FormRect().size(), outer.size());

        outer = FormRect();
        QVERIFY(Click(outer.topLeft() + QPoint(outer.width() - TFrameDragger::GripWidth / 2, outer.height() / 2),
                      QPoint(80, 0)));
        QTRY_COMPARE(FormRect().size(), outer.size() + QSize(80, 0));
        QCOMPARE(FormRect().topLeft(), outer.topLeft());
        QTRY_COMPARE(FForm->size(), outer.size() + QSize(80, 0));
    }
};

QTEST_MAIN(TestFrameWayland)
#include "test_frame_wayland.moc"
