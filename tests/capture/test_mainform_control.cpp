#include "X11TestWindows.h"
#include "editor/PreviewCloser.h"
#include "support/MainFormDriver.h"

#include "capture/Capturer.h"
#include "capture/MainForm.h"
#include "dialogs/ProgramHint.h"
#include "platform/KeyInjector.h"
#include "platform/X11GlobalKeys.h"
#include "processing/FrameGeometry.h"
#include "shell/ProgramConfig.h"

#include <QAbstractSpinBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int VkF8 = 0x77, VkF9 = 0x78, VkF10 = 0x79;

// The window of another program, which has the focus and counts the keys that reach it.
class TOtherProgram : public QWidget
{
public:
    TOtherProgram() : QWidget(nullptr, Qt::FramelessWindowHint) { setGeometry(600, 500, 200, 100); }
    int Presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++Presses;
        event->accept();
    }
};

} // namespace

// The frame window driven from outside itself: keys pressed while another window has the focus, commands
// of a later copy, and the countdown before the first frame. On a real X server (Xvfb).
class TestMainFormControl : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    TPreviewCloser FCloser;

    static void Focus(QWidget& window)
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    static void ShowForm(TMainForm& form)
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.geometry(), QRect(120, 90, 300, 200));
    }

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true;
        ProgramSettings.MainFormLeft = 120;
        ProgramSettings.MainFormTop = 90;
        ProgramSettings.MainFormWidth = 300;
        ProgramSettings.MainFormHeight = 200;
        ProgramSettings.CapturePercentage = 100;
        ProgramSettings.ProgramUrlOnGif = false;
        FCloser.OpenedWith.clear();
    }

    // With another window focused, F8 starts, F9 pauses and resumes, F10 stops. While idle only Start's key
    // is taken from the desktop: F9 and F10 reach the focused window.
    void keysWorkFromAnyWindow()
    {
        TMainForm form;
        ShowForm(form);
        TOtherProgram other;
        Focus(other);

        QVERIFY(TKeyInjector::PressVirtualKey(VkF10));
        QVERIFY(TKeyInjector::PressVirtualKey(VkF9));
        QTRY_COMPARE(other.Presses, 2);
        QVERIFY(!form.IsCapturing());

        QVERIFY(TKeyInjector::PressVirtualKey(VkF8));
        QTRY_VERIFY(form.IsCapturing());
        QTRY_VERIFY(form.Capturer()->CaptureNum() >= 1);
        QVERIFY(TKeyInjector::PressVirtualKey(VkF9));
        QTRY_VERIFY(form.IsPaused());
        QVERIFY(TKeyInjector::PressVirtualKey(VkF9));
        QTRY_VERIFY(!form.IsPaused());
        QVERIFY(TKeyInjector::PressVirtualKey(VkF10));
        QTRY_VERIFY(!form.IsCapturing());
        QTRY_COMPARE(FCloser.OpenedWith.size(), 1);
        QVERIFY(FCloser.OpenedWith.at(0) >= 1);
        QCOMPARE(other.Presses, 2);

        // Idle again: F10 is the other window's once more.
        QVERIFY(TKeyInjector::PressVirtualKey(VkF10));
        QTRY_COMPARE(other.Presses, 3);
        form.close();
    }

    // Keys of the options' choosing, shown in the menu; with the whole-desktop box unticked none is taken.
    void keysOfTheOptions()
    {
        ProgramSettings.StartCaptureKey = QStringLiteral("Ctrl+F7");
        ProgramSettings.GlobalCaptureKeys = false;
        TMainForm form;
        TMainFormDriver driver(form);
        QCOMPARE(driver.Action("StartCaptureAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F7));
        QCOMPARE(driver.Action("StopCaptureAction")->shortcut(), QKeySequence(Qt::Key_F10));
        ShowForm(form);
        TOtherProgram other;
        Focus(other);
        QVERIFY(TKeyInjector::PressVirtualKey(VkF8));
        QTRY_COMPARE(other.Presses, 1);
        QTest::qWait(300);
        QVERIFY(!form.IsCapturing());
        // Another client may take every key: this window holds none.
        TX11GlobalKeys probe;
        for (const Qt::Key key : {Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10})
            QCOMPARE(probe.Grab(0, QKeySequence(Qt::CTRL | key)), TGlobalKeys::TGrab::Taken);
        form.close();
    }

    // A key another program holds: said once in a hint naming it, and the frame's own key still works.
    void keyHeldByAnotherProgram()
    {
        TX11GlobalKeys holder;
        QCOMPARE(holder.Grab(0, QKeySequence(Qt::Key_F10)), TGlobalKeys::TGrab::Taken);
        TMainForm form;
        QCOMPARE(form.KeysInUse(), QStringLiteral("F10"));
        ShowForm(form);
        auto* hint = form.findChild<TProgramHint*>();
        QVERIFY(hint);
        QTRY_VERIFY(hint->isVisible());
        QVERIFY2(hint->Text().contains(QLatin1String("F10")), qPrintable(hint->Text()));
        hint->HideHint();

        // Applying the same keys again says nothing new.
        form.ApplyCaptureKeys();
        QTest::qWait(100);
        QVERIFY(!hint->isVisible());

        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(TKeyInjector::PressVirtualKey(VkF8));
        QTRY_VERIFY(form.IsCapturing());
        QTest::qWait(300);
        QTest::keyClick(&form, Qt::Key_F10);
        QTRY_VERIFY(!form.IsCapturing());
        form.close();
    }

    // A later copy's commands act as the menu's: toggle starts and stops, pause pauses only a recording,
    // start does nothing while recording; an unknown name does nothing.
    void commandsOfALaterCopy()
    {
        TMainForm form;
        ShowForm(form);
        form.ExecuteCommand(QStringLiteral("pause"));
        form.ExecuteCommand(QStringLiteral("stop"));
        form.ExecuteCommand(QStringLiteral("quit"));
        QVERIFY(!form.IsCapturing());
        QVERIFY(form.isVisible());

        form.ExecuteCommand(QStringLiteral("toggle"));
        QVERIFY(form.IsCapturing());
        QTRY_VERIFY(form.Capturer()->CaptureNum() >= 1);
        TCapturer* capturer = form.Capturer();
        form.ExecuteCommand(QStringLiteral("start"));
        QCOMPARE(form.Capturer(), capturer);
        form.ExecuteCommand(QStringLiteral("pause"));
        QVERIFY(form.IsPaused());
        form.ExecuteCommand(QStringLiteral("toggle"));
        QVERIFY(!form.IsCapturing());
        QTRY_COMPARE(FCloser.OpenedWith.size(), 1);
        form.close();
    }

    // Stop, Esc, a second Start, or a later copy's stop cancel the countdown: nothing is recorded then or
    // later, and the window is idle.
    void countdownCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << "stop";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("second Start") << "start";
        QTest::newRow("toggle command") << "toggle";
    }

    void countdownCancelled()
    {
        QFETCH(QString, how);
        ProgramSettings.CountdownSeconds = 2;
        TMainForm form;
        ShowForm(form);
        Focus(form);
        TMainFormDriver driver(form);
        driver.Trigger("StartCaptureAction");
        QVERIFY(form.IsCountingDown());
        QCOMPARE(form.CountdownShown(), 2);
        QVERIFY(!form.IsCapturing());
        QCOMPARE(form.FormColor(), TMainForm::IdleColor());
        QVERIFY(driver.Action("StopCaptureAction")->isEnabled());
        QVERIFY(!driver.Action("OptionsAction")->isEnabled());

        if (how == u"stop")
            driver.Trigger("StopCaptureAction");
        else if (how == u"esc")
            QTest::keyClick(&form, Qt::Key_Escape);
        else if (how == u"start")
            driver.Trigger("StartCaptureAction");
        else
            form.ExecuteCommand(how);
        QVERIFY(!form.IsCountingDown());
        QCOMPARE(form.CountdownShown(), 0);
        QTest::qWait(2600);
        QVERIFY(!form.IsCapturing());
        QVERIFY(!form.Capturer());
        QVERIFY(driver.LooksIdle());
        QVERIFY(FCloser.OpenedWith.isEmpty());
        // The opening is whole again: nothing of the digit is left in the window's shape.
        QCOMPARE(form.mask(), QRegion(form.rect()).subtracted(TFrameGeometry::HoleRect(form.size())));
        form.close();
    }

    // The seconds show in the opening, part of the window; recording begins once they are gone, and its
    // first frame is the screen below without any digit.
    void countdownThenRecording()
    {
        ProgramSettings.CountdownSeconds = 2;
        TPatternWindow pattern(QRect(60, 40, 500, 400));
        pattern.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        TMainForm form;
        ShowForm(form);
        const QRect hole = TFrameGeometry::HoleRect(form.size());

        QElapsedTimer clock;
        clock.start();
        TMainFormDriver(form).Trigger("StartCaptureAction");
        // The digit is drawn into the window's shape inside the opening.
        QVERIFY(form.mask().intersects(hole));
        QTRY_COMPARE(form.CountdownShown(), 1);
        QVERIFY(!form.IsCapturing());
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(form.IsCapturing(), 3000);
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!form.mask().intersects(hole));
        QTRY_VERIFY(form.Capturer()->CaptureNum() >= 2);
        TMainFormDriver(form).Trigger("StopCaptureAction");
        const QImage expected = ExpectedFrame(QRect(127, 97, 237, 186), QPoint(60, 40), QRect(0, 0, 1280, 1024));
        const TFrameStore& frames = form.Capturer()->BitmapList();
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames[0], expected);
        form.close();
    }

    // The arrows move the idle window by a pixel, Shift by ten; Ctrl sizes it. The border then shows the
    // opening's size for a moment, beside the opening and never in it. While recording they do nothing.
    void arrowKeysPlaceTheWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QSize>("sized");
        QTest::newRow("left") << int(Qt::Key_Left) << 0 << QPoint(-1, 0) << QSize(0, 0);
        QTest::newRow("down, Shift") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QPoint(0, 10) << QSize(0, 0);
        QTest::newRow("right, Ctrl") << int(Qt::Key_Right) << int(Qt::ControlModifier) << QPoint() << QSize(1, 0);
        QTest::newRow("up, Ctrl+Shift") << int(Qt::Key_Up) << int(Qt::ControlModifier | Qt::ShiftModifier) << QPoint()
                                        << QSize(0, -10);
    }

    void arrowKeysPlaceTheWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QPoint, moved);
        QFETCH(QSize, sized);
        TMainForm form;
        ShowForm(form);
        Focus(form);
        QTest::qWait(600); // the window has its place
        QVERIFY(!form.ShowsOpeningSize());
        const QRect before = form.geometry();
        QTest::keyClick(&form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(form.geometry(), QRect(before.topLeft() + moved, before.size() + sized));
        QVERIFY(form.ShowsOpeningSize());

        // The size is drawn on the border; the opening's area holds nothing but the frame's colour.
        const QImage shown = form.grab().toImage();
        const QRect hole = TFrameGeometry::HoleRect(form.size());
        int written = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = hole.right() + 1; x < shown.width(); ++x)
                written += shown.pixelColor(x, y) == Qt::white;
        QVERIFY(written > 20);
        for (int y = hole.top(); y <= hole.bottom(); ++y)
            for (int x = hole.left(); x <= hole.right(); ++x)
                QCOMPARE(shown.pixelColor(x, y), form.FormColor());
        QTRY_VERIFY_WITH_TIMEOUT(!form.ShowsOpeningSize(), 3000);

        TMainFormDriver(form).Trigger("StartCaptureAction");
        const QRect recording = form.geometry();
        QTest::keyClick(&form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(200);
        QCOMPARE(form.geometry(), recording);
        QVERIFY(!form.ShowsOpeningSize());
        TMainFormDriver(form).Trigger("StopCaptureAction");
        form.close();
    }

    // The size box takes the opening's exact size, at least the least window's; Cancel changes nothing.
    void sizeBox_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QSize>("opening");
        QTest::newRow("exact") << "320"
                               << "240" << true << QSize(320, 240);
        QTest::newRow("below the least")
            << "5"
            << "3" << true << TFrameGeometry::HoleRect(QSize(TMainForm::MinWidth, TMainForm::MinHeight)).size();
        QTest::newRow("cancel") << "320"
                                << "240" << false << QSize(237, 186);
    }

    void sizeBox()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, ok);
        QFETCH(QSize, opening);
        TMainForm form;
        ShowForm(form);
        QCOMPARE(form.OpeningSize(), QSize(237, 186));
        bool seen = false;
        QMetaObject::invokeMethod(
            this,
            [&] {
                QWidget* box = QApplication::activeModalWidget();
                if (!box || box->objectName() != u"OpeningSizeForm")
                    return;
                seen = true;
                const auto type = [box](const char* name, const QString& text) {
                    auto* edit = box->findChild<QAbstractSpinBox*>(QLatin1String(name));
                    edit->selectAll();
                    QTest::keyClick(edit, Qt::Key_Backspace);
                    QTest::keyClicks(edit, text);
                };
                QCOMPARE(box->findChild<QAbstractSpinBox*>(QStringLiteral("WidthEdit"))->text(), QStringLiteral("237"));
                type("WidthEdit", width);
                type("HeightEdit", height);
                box->findChild<QPushButton*>(QLatin1String(ok ? "OkButton" : "CancelButton"))->click();
            },
            Qt::QueuedConnection);
        TMainFormDriver(form).Trigger("SizeAction");
        QVERIFY(seen);
        QTRY_COMPARE(form.OpeningSize(), opening);
        QCOMPARE(form.pos(), QPoint(120, 90));
        form.close();
    }
};

QTEST_MAIN(TestMainFormControl)
#include "test_mainform_control.moc"
