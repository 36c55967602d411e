/*
 * Tests the capture main form on a real display: where it opens from stored settings and what it
 * stores on close, the margins of its opening, the shape the X server shows, clicks through the
 * opening, dragging and sizing without a window manager, which commands each capture state
 * enables, the popup menu and Exit. Before each test, init points QSettings at a temporary folder
 * and resets ProgramSettings. ShowForm then makes a fresh form, and cleanup destroys it. Screen
 * tests read pixels back by grabbing the screen and move the pointer through xdotool, so they need
 * an X server and that tool. TFrameGeometry and TFrameDragger are checked directly, without any
 * window.
 */
#include "support/MainFormDriver.h"

#include "capture/FrameDragger.h"
#include "capture/MainForm.h"
#include "editor/PreviewCloser.h"
#include "processing/FrameGeometry.h"
#include "shell/ProgramConfig.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <limits>
#include <memory>

namespace {

// A plain window of one colour that records the mouse presses it receives.
class TUnderWindow : public QWidget
{
public:
    // Frameless top-level window, so its area is exactly the geometry set on it.
    explicit TUnderWindow(const QColor& color) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FColor(color)
    {
    }
    // Counted on every press that reaches this window; clickThroughOpening compares it to tell
    // whether a click passed through the form.
    int Presses = 0;

protected:
    // One colour over the whole window, so any screen pixel read inside it names this window.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), FColor); }
    void mousePressEvent(QMouseEvent*) override { ++Presses; }

private:
    QColor FColor;
};

// True only when xdotool runs and exits with status 0, so a missing tool fails the calling
// QVERIFY.
bool XdoTool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Window 0 grabs the whole screen, so x and y are global coordinates; the 1 x 1 grab holds the one
// pixel asked for.
QColor ScreenPixel(int x, int y)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private:
    // Made the user-scope settings path by init, so nothing a test saves touches real settings.
    QTemporaryDir FDir;
    // Stop opens the editor modally after the processing: closed at once.
    TPreviewCloser FCloser;
    // Replaced by each ShowForm and reset in cleanup, so every test starts with a form of its own.
    std::unique_ptr<TMainForm> FForm;

    // Needs a form, so ShowForm must come first.
    QAction* Action(const char* name) const { return TMainFormDriver(*FForm).Action(name); }

    // Waits until the form is exposed and active: key clicks go to the active window, and geometry
    // and pixels are only settled once it is mapped.
    void ShowForm()
    {
        FForm = std::make_unique<TMainForm>();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    }

    // Names of the enabled commands, shorn of "Action" and "Capture" and joined by spaces, e.g.
    // StartCaptureAction gives "Start"; the order is this list's, which the expected strings in
    // commandsByState follow.
    QString Enabled() const
    {
        QString result;
        for (const char* name : {"StartCaptureAction", "PauseCaptureAction", "StopCaptureAction", "OptionsAction",
                                 "HelpAction", "UpdateAction", "SupportAction", "AboutAction", "ExitAction"}) {
            if (Action(name)->isEnabled())
                result +=
                    QString::fromLatin1(name).remove(QStringLiteral("Action")).remove(QStringLiteral("Capture")) + u' ';
        }
        return result.trimmed();
    }

private Q_SLOTS:
    // Removing the stored file means TProgramConfig::Load later reads back only what the form
    // saved during this test; ProgramSettings starts from defaults with the first-run flag set.
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        QFile::remove(FDir.path() + QStringLiteral("/Orvath/Fennick.conf"));
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true;
    }

    void cleanup() { FForm.reset(); }

    // "shown" is the geometry on screen; "storedAtClose" is what Load reads back after the form
    // closes.
    void placement_data()
    {
        QTest::addColumn<bool>("saveMainFormPos");
        // Place and size apart: a stored width of INT_MAX is no QRect.
        QTest::addColumn<QPoint>("storedPlace");
        QTest::addColumn<QSize>("storedSize");
        QTest::addColumn<QRect>("shown");
        QTest::addColumn<QRect>("storedAtClose");

        QTest::newRow("first start") << true << QPoint(100, 100) << QSize(300, 250) << QRect(100, 100, 300, 250)
                                     << QRect(100, 100, 300, 250);
        // 20 x 20 is below the form's minimum and grows to 100 x 50; the place is kept.
        QTest::newRow("below minimum") << true << QPoint(40, 60) << QSize(20, 20) << QRect(40, 60, 100, 50)
                                       << QRect(40, 60, 100, 50);
        // When the place is not remembered, the form opens at design size at the origin, while the
        // stored values come back unchanged.
        QTest::newRow("not remembered") << false << QPoint(300, 200) << QSize(500, 400)
                                        << QRect(0, 0, TMainForm::DesignWidth, TMainForm::DesignHeight)
                                        << QRect(300, 200, 500, 400);
        // A window larger than the desktop would only make every captured frame larger than the screen.
        const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
        // Both an INT_MAX width and a height 500 beyond the desktop are cut to the desktop's
        // virtual size, on screen and in what is stored.
        QTest::newRow("beyond the desktop")
            << true << QPoint(40, 60) << QSize(std::numeric_limits<int>::max(), desktop.height() + 500)
            << QRect(QPoint(40, 60), desktop) << QRect(QPoint(40, 60), desktop);
    }

    void placement()
    {
        QFETCH(bool, saveMainFormPos);
        QFETCH(QPoint, storedPlace);
        QFETCH(QSize, storedSize);
        QFETCH(QRect, shown);
        QFETCH(QRect, storedAtClose);
        ProgramSettings.SaveMainFormPos = saveMainFormPos;
        ProgramSettings.MainFormLeft = storedPlace.x();
        ProgramSettings.MainFormTop = storedPlace.y();
        ProgramSettings.MainFormWidth = storedSize.width();
        ProgramSettings.MainFormHeight = storedSize.height();

        ShowForm();
        // Retried, because the geometry may reach the window only after show returns.
        QTRY_COMPARE(FForm->geometry(), shown);
        QVERIFY(FForm->close());

        // Reads back what closing the form wrote into the temporary settings file.
        TProgramConfig::Load();
        QCOMPARE(QRect(ProgramSettings.MainFormLeft, ProgramSettings.MainFormTop, ProgramSettings.MainFormWidth,
                       ProgramSettings.MainFormHeight),
                 storedAtClose);
        // Closing does not clear the first-run flag.
        QCOMPARE(ProgramSettings.ProgramFirstRun, true);
    }

    // The one table that pins the margins: 7 pixels left, top and bottom, 56 on the right, scaled with the
    // screen's pixel ratio; everything else takes them from TFrameGeometry.
    void holeGeometry_data()
    {
        QTest::addColumn<QRect>("outer");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("hole");
        // 408 - 7 - 56 = 345 wide and 246 - 7 - 7 = 232 high, placed 7 pixels in from the
        // top-left.
        QTest::newRow("designed") << QRect(0, 0, 408, 246) << 1.0 << QRect(7, 7, 345, 232);
        // The minimum form leaves 100 - 63 = 37 by 50 - 14 = 36, at the outer top-left plus 7.
        QTest::newRow("minimum, placed") << QRect(100, 50, 100, 50) << 1.0 << QRect(107, 57, 37, 36);
        // 60 pixels cannot hold the 63 of the left and right margins, so there is no hole: an
        // empty QRect.
        QTest::newRow("too small") << QRect(0, 0, 60, 14) << 1.0 << QRect();
        // Margins double to 14 and 112: 816 - 126 = 690 and 492 - 28 = 464, at 200 + 14 and 100 +
        // 14.
        QTest::newRow("twice the pixels") << QRect(200, 100, 816, 492) << 2.0 << QRect(214, 114, 690, 464);
    }

    void holeGeometry()
    {
        QFETCH(QRect, outer);
        QFETCH(qreal, ratio);
        QFETCH(QRect, hole);
        QCOMPARE(TFrameGeometry::ScaledHoleRect(outer, ratio), hole);
        // The HoleRect overloads take no ratio, so only rows at ratio 1 can check them.
        if (ratio != 1.0)
            return;
        QCOMPARE(TFrameGeometry::HoleRect(outer), hole);
        // The size-only overload measures from the window's own origin, hence the shift back by
        // the outer top-left.
        QCOMPARE(TFrameGeometry::HoleRect(outer.size()), hole.isEmpty() ? QRect() : hole.translated(-outer.topLeft()));
        if (!hole.isEmpty())
            QCOMPARE(TFrameGeometry::OuterSize(hole.size()), outer.size());
    }

    // What the X server really shows: the window below through the opening, the frame's colour around it.
    void shapeOnScreen()
    {
        // Green beneath the whole form, so only the opening shows green.
        TUnderWindow under(QColor(0, 200, 0));
        under.setGeometry(50, 50, 500, 400);
        under.show();
        QVERIFY(QTest::qWaitForWindowExposed(&under));
        // Stored place and size, read when the form is shown.
        ProgramSettings.MainFormLeft = 100;
        ProgramSettings.MainFormTop = 80;
        ProgramSettings.MainFormWidth = 300;
        ProgramSettings.MainFormHeight = 200;
        ShowForm();

        // The shape cut on screen is the rectangle the capture thread records.
        const QColor idle = TMainForm::IdleColor();
        const QColor green(0, 200, 0);
        QRect hole = TFrameGeometry::HoleRect(QRect(100, 80, 300, 200));
        // Retried until the form's shape has reached the screen.
        QTRY_COMPARE(ScreenPixel(hole.center().x(), hole.center().y()), green);
        QCOMPARE(ScreenPixel(hole.left(), hole.top()), green);     // its first pixel
        QCOMPARE(ScreenPixel(hole.right(), hole.bottom()), green); // its last pixel
        // 3 pixels in from the form's left edge, inside the 7-pixel left margin.
        QCOMPARE(ScreenPixel(100 + 3, hole.center().y()), idle);   // left frame
        QCOMPARE(ScreenPixel(hole.left() - 1, hole.center().y()), idle);
        QCOMPARE(ScreenPixel(hole.center().x(), hole.top() - 1), idle);    // top frame
        QCOMPARE(ScreenPixel(hole.center().x(), hole.bottom() + 1), idle); // bottom frame
        QCOMPARE(ScreenPixel(hole.right() + 1, hole.center().y()), idle);  // right frame

        // The opening follows a resize.
        FForm->resize(200, 150);
        // The place stays at 100, 80; only the size changes, so the hole is worked out again for
        // 200 x 150.
        hole = TFrameGeometry::HoleRect(QRect(100, 80, 200, 150));
        QTRY_COMPARE(ScreenPixel(hole.right(), hole.bottom()), green);
        QTRY_COMPARE(ScreenPixel(hole.right() + 1, hole.center().y()), idle);

        // Capturing turns the frame red.
        FForm->findChild<QAction*>(QStringLiteral("StartCaptureAction"))->trigger();
        // 103, 180 lies in the left margin, halfway down the 150-pixel form.
        QTRY_COMPARE(ScreenPixel(100 + 3, 80 + 100), QColor(255, 0, 0));
    }

    void clickThroughOpening()
    {
        TUnderWindow under(Qt::yellow);
        under.setGeometry(50, 50, 500, 400);
        under.show();
        QVERIFY(QTest::qWaitForWindowExposed(&under));
        ShowForm();
        // After init's reset the form opens at 100, 100, 300 x 250, as in the "first start" row of
        // placement.
        QTRY_COMPARE(FForm->geometry(), QRect(100, 100, 300, 250));

        // 200, 200 lies inside the hole, which runs from 107 to 343 across and from 107 to 342
        // down.
        QVERIFY(XdoTool({"mousemove", "200", "200", "click", "1"}));
        QTRY_COMPARE(under.Presses, 1);
        // A click on the frame does not reach the window below.
        QVERIFY(XdoTool({"mousemove", "103", "200", "click", "1"}));
        // A press that must not come cannot be waited for, so the test waits a fixed time and then
        // checks.
        QTest::qWait(200);
        QCOMPARE(under.Presses, 1);
    }

    void dragAndSizeWithoutWindowManager()
    {
        ShowForm();
        QTRY_COMPARE(FForm->geometry(), QRect(100, 100, 300, 250));
        // A drag on the wide right frame moves the window.
        QVERIFY(XdoTool({"mousemove", "380", "200", "mousedown", "1"}));
        QVERIFY(XdoTool({"mousemove", "420", "230"}));
        QVERIFY(XdoTool({"mousemove", "430", "250", "mouseup", "1"}));
        QTRY_COMPARE(FForm->geometry(), QRect(150, 150, 300, 250));
        // A drag on the bottom-right corner sizes it, not below the minimum.
        QVERIFY(XdoTool({"mousemove", "449", "399", "mousedown", "1"}));
        QVERIFY(XdoTool({"mousemove", "300", "300"}));
        QVERIFY(XdoTool({"mousemove", "100", "100", "mouseup", "1"}));
        QTRY_COMPARE(FForm->geometry(), QRect(150, 150, 100, 50));
    }

    void draggedGeometry_data()
    {
        QTest::addColumn<int>("edges");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        const int left = Qt::LeftEdge, top = Qt::TopEdge, right = Qt::RightEdge, bottom = Qt::BottomEdge;
        // With no edge, the whole rectangle moves by the delta.
        QTest::newRow("move") << 0 << QPoint(-30, 40) << QRect(70, 140, 300, 250);
        QTest::newRow("left grows") << left << QPoint(-20, 0) << QRect(80, 100, 320, 250);
        // 290 to the right would leave 10 pixels; the right edge stays at 400 and the width stops
        // at 100, so the left edge ends at 300.
        QTest::newRow("left stops at minimum") << left << QPoint(290, 0) << QRect(300, 100, 100, 250);
        // The top comes down 10, so the height falls to 240; the right goes out 10, so the width
        // grows to 310.
        QTest::newRow("top-right") << (top | right) << QPoint(10, 10) << QRect(100, 110, 310, 240);
        // The top stays and the height stops at the minimum 50.
        QTest::newRow("bottom stops at minimum") << bottom << QPoint(0, -400) << QRect(100, 100, 300, 50);
    }

    void draggedGeometry()
    {
        QFETCH(int, edges);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        // The minimum size 100 x 50 is passed in, not taken from the form.
        QCOMPARE(TFrameDragger::DraggedGeometry(QRect(100, 100, 300, 250), delta, Qt::Edges(edges), QSize(100, 50)),
                 expected);
    }

    void commandsByState_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("pauseCaption");
        QTest::addColumn<bool>("labelVisible");

        const QColor idle = TMainForm::IdleColor();
        // F8 starts, F9 pauses and resumes, F10 stops; the pause command's caption changes only
        // while paused.
        QTest::newRow("idle") << QStringList{} << "Start Options Help Update Support About Exit" << idle
                              << QStringLiteral("暂停") << false;
        QTest::newRow("capturing") << QStringList{"F8"} << "Pause Stop Support Exit" << QColor(255, 0, 0)
                                   << QStringLiteral("暂停") << true;
        QTest::newRow("paused") << QStringList{"F8", "F9"} << "Pause Stop Support Exit" << QColor(0, 0, 255)
                                << QStringLiteral("恢复") << true;
        QTest::newRow("resumed") << QStringList{"F8", "F9", "F9"} << "Pause Stop Support Exit" << QColor(255, 0, 0)
                                 << QStringLiteral("暂停") << true;
        QTest::newRow("stopped while paused")
            << QStringList{"F8", "F9", "F10"} << "Start Options Help Update Support About Exit" << idle
            << QStringLiteral("暂停") << false;
        // Keys of commands that are disabled in the state change nothing.
        QTest::newRow("F9 and F10 when idle")
            << QStringList{"F9", "F10"} << "Start Options Help Update Support About Exit" << idle
            << QStringLiteral("暂停") << false;
        QTest::newRow("F8 while capturing") << QStringList{"F8", "F8"} << "Pause Stop Support Exit" << QColor(255, 0, 0)
                                            << QStringLiteral("暂停") << true;
        QTest::newRow("F8 while paused") << QStringList{"F8", "F9", "F8"} << "Pause Stop Support Exit"
                                         << QColor(0, 0, 255) << QStringLiteral("恢复") << true;
        // The capture button toggles: the first click starts and the second stops.
        QTest::newRow("button starts") << QStringList{"button"} << "Pause Stop Support Exit" << QColor(255, 0, 0)
                                       << QStringLiteral("暂停") << true;
        QTest::newRow("button stops") << QStringList{"button", "button"}
                                      << "Start Options Help Update Support About Exit" << idle
                                      << QStringLiteral("暂停") << false;
    }

    void commandsByState()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, enabled);
        QFETCH(QColor, color);
        QFETCH(QString, pauseCaption);
        QFETCH(bool, labelVisible);
        ShowForm();
        // Steps run in order; "button" clicks CaptureButton, and any other step that is not F8 or
        // F9 clicks F10.
        for (const QString& step : steps) {
            if (step == QLatin1String("button"))
                FForm->findChild<QToolButton*>(QStringLiteral("CaptureButton"))->click();
            else
                QTest::keyClick(FForm.get(), step == QLatin1String("F8")   ? Qt::Key_F8
                                             : step == QLatin1String("F9") ? Qt::Key_F9
                                                                           : Qt::Key_F10);
        }
        QCOMPARE(Enabled(), enabled);
        QCOMPARE(FForm->FormColor(), color);
        QCOMPARE(Action("PauseCaptureAction")->text(), pauseCaption);
        // The frames count label shows only while capturing or paused.
        QCOMPARE(FForm->findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->isVisible(), labelVisible);
    }

    void menuInOrder()
    {
        ShowForm();
        auto* popup = FForm->findChild<QMenu*>(QStringLiteral("MainPopup"));
        QStringList entries;
        // Separators are written as "-", so the grouping is checked along with the order.
        for (QAction* action : popup->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        QCOMPARE(entries.join(u' '),
                 QStringLiteral("StartCaptureAction PauseCaptureAction StopCaptureAction - "
                                "SizeAction OptionsAction - HelpAction UpdateAction - SupportAction "
                                "AboutAction - ExitAction"));
        QCOMPARE(Action("ExitAction")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
        // The capture button drops down the very same popup.
        QCOMPARE(FForm->findChild<QToolButton*>(QStringLiteral("CaptureButton"))->menu(), popup);
    }

    void exitClosesAndSaves()
    {
        ShowForm();
        FForm->move(123, 77);
        // Retried, because the move may reach the window only later.
        QTRY_COMPARE(FForm->pos(), QPoint(123, 77));
        // Exit hides the form and saves its place, which Load then reads back.
        Action("ExitAction")->trigger();
        QVERIFY(!FForm->isVisible());
        TProgramConfig::Load();
        QCOMPARE(ProgramSettings.MainFormLeft, 123);
        QCOMPARE(ProgramSettings.MainFormTop, 77);
    }
};

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
