#include "FakeScreenSource.h"
#include "SessionEnvironment.h"
#include "X11TestWindows.h"
#include "editor/PreviewCloser.h"
#include "support/DialogAnswers.h"
#include "support/MainFormDriver.h"

#include "capture/Capturer.h"
#include "capture/MainForm.h"
#include "dialogs/I18nModule.h"
#include "gif/GifImage.h"
#include "processing/FrameGeometry.h"
#include "shell/ProgramConfig.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

// Recording with the real frame window over a window of known pixels.
class TestMainFormCapture : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // Stop opens the editor modally after the processing: closed at once.
    TPreviewCloser FCloser;

    static void Trigger(TMainForm& form, const char* action) { TMainFormDriver(form).Trigger(action); }

    static QString Counter(TMainForm& form) { return TMainFormDriver(form).Counter(); }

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
    }

    void recordsTheOpening()
    {
        // Unscaled and unmarked, the captured bitmaps stay as they were copied.
        ProgramSettings.CapturePercentage = 100;
        ProgramSettings.ProgramUrlOnGif = false;
        TPatternWindow pattern(QRect(60, 40, 500, 400));
        pattern.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.geometry(), QRect(120, 90, 300, 200));

        Trigger(form, "StartCaptureAction");
        QTRY_COMPARE(Counter(form), QStringLiteral("1"));
        QTest::qWait(1400);
        Trigger(form, "StopCaptureAction");

        QVERIFY(form.Capturer());
        QVERIFY(!form.Capturer()->IsRunning());
        const TFrameStore& frames = form.Capturer()->BitmapList();
        QVERIFY2(frames.size() >= 6 && frames.size() <= 12, qPrintable(QString::number(frames.size())));
        const QImage expected = ExpectedFrame(QRect(127, 97, 237, 186), QPoint(60, 40), QRect(0, 0, 1280, 1024));
        for (const QImage& frame : frames)
            QCOMPARE(frame, expected);
        QCOMPARE(form.FormColor(), TMainForm::IdleColor());
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->isVisible());
        QCOMPARE(form.LastCapture().Count(), frames.size());
        form.close();
    }

    // F8, a while, F10: the recording ends as an animation, the window idle and on top again.
    void recordingWithKeys()
    {
        TPatternWindow pattern(QRect(60, 40, 500, 400));
        pattern.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_F8);
        QVERIFY(form.IsCapturing());
        QTest::qWait(1000);
        QTest::keyClick(&form, Qt::Key_F10);
        QVERIFY(!form.IsCapturing());
        const int frames = form.Capturer()->CaptureNum();
        QVERIFY2(frames >= 4 && frames <= 9, qPrintable(QString::number(frames)));
        QCOMPARE(form.LastCapture().Count(), frames);
        QCOMPARE(form.LastCapture().Frame(0).Rect(), QRect(0, 0, 166, 130)); // 70 % of 237 x 186
        QCOMPARE(form.FormColor(), TMainForm::IdleColor());
        QVERIFY(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form.findChild<QAction*>(QStringLiteral("StartCaptureAction"))->isEnabled());
        form.close();
    }

    void pausedCaptureTakesNothing()
    {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Trigger(form, "StartCaptureAction");
        QTRY_COMPARE(Counter(form), QStringLiteral("1"));
        Trigger(form, "PauseCaptureAction");
        QTest::qWait(200); // a capture already under way completes
        const QString counted = Counter(form);
        QTest::qWait(600);
        QCOMPARE(Counter(form), counted);
        QCOMPARE(form.Capturer()->CaptureNum(), counted.toInt());
        Trigger(form, "PauseCaptureAction");
        QTRY_VERIFY(Counter(form).toInt() > counted.toInt());
        TDialogAnswers discard({QMessageBox::Yes});
        QVERIFY(form.close());
    }

    void nextCaptureReplacesTheLast()
    {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Trigger(form, "StartCaptureAction");
        QTRY_COMPARE(Counter(form), QStringLiteral("2"));
        Trigger(form, "StopCaptureAction");
        // The allocator may hand the same address to the new thread object: watch the old one instead.
        const QPointer<TCapturer> first = form.Capturer();
        Trigger(form, "StartCaptureAction");
        QVERIFY(first.isNull());
        QTRY_COMPARE(form.Capturer()->CaptureNum(), 1);
        TDialogAnswers discard({QMessageBox::Yes});
        QVERIFY(form.close());
    }

    // A screen that cannot be recorded, from the start or after some frames: F8 ends in the idle state with a
    // message that says why; what was recorded before the failure goes to the editor as after Stop. A shared
    // screen that sends no picture ends the recording after some seconds, and its black frames go.
    void failingScreen_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("withoutFrame");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("message");
        QTest::newRow("cannot open") << false << false << false << false << 0
                                     << "Cannot record the screen: no display here";
        QTest::newRow("cannot open, in a Wayland session")
            << false << true << false << false << 0
            << "Cannot record the screen: no display here\n\n"
               "In a Wayland session, recording goes through the desktop's screen-sharing portal (xdg-desktop-portal "
               "with the backend for this desktop) and PipeWire: check that they are installed, and allow sharing the "
               "screen when the desktop asks.";
        QTest::newRow("lost after four frames")
            << true << false << false << false << 4
            << "The recording stopped: the display went away\n\nThe frames recorded so far are kept.";
        // The portal gave frames: the hint would not help.
        QTest::newRow("lost after four frames, in a Wayland session")
            << true << true << false << false << 4
            << "The recording stopped: the display went away\n\nThe frames recorded so far are kept.";
        QTest::newRow("a shared screen that sends nothing")
            << true << true << true << false << 0
            << "The screen the desktop shares sent no picture, so nothing was recorded. Try again; if it happens "
               "again, forget the shared screen in the options and pick another screen when the desktop asks, or "
               "check the desktop's screen sharing (xdg-desktop-portal and PipeWire).";
        QTest::newRow("a shared screen that does not show the frame")
            << true << true << false << true << 0
            << "The screen the desktop shares does not show the recording frame, so nothing was recorded. The next "
               "recording asks again which screen to share: pick the monitor the frame is on.";
    }

    void failingScreen()
    {
        QFETCH(bool, opens);
        QFETCH(bool, wayland);
        QFETCH(bool, silent);
        QFETCH(bool, withoutFrame);
        QFETCH(int, kept);
        QFETCH(QString, message);
        const TSessionEnvironment session(wayland);
        TI18nModule module(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick"),
                           QStringLiteral("en-US"));
        I18nModule = &module;
        QVERIFY(module.Localizer->HasCatalog());
        auto source = std::make_shared<TFakeScreenSource>();
        source->OpenResult = opens;
        source->OpenError = QStringLiteral("no display here");
        source->FailAtGrab = kept + 1;
        source->FailAsLost = true;
        source->Locates = silent || withoutFrame;
        source->FirstPictureAtGrab = silent ? int(TFakeScreenSource::Forever) : 0;
        source->OpeningAtGrab = withoutFrame ? int(TFakeScreenSource::Forever) : 0;
        const qsizetype editorsBefore = FCloser.OpenedWith.size();

        TMainForm form;
        form.SetScreenSource(source);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The message, then, when frames were kept, the editor's question before closing unsaved (closed by
        // FCloser): this hook is the innermost, so it answers both.
        TDialogAnswers answers(kept ? QList<TDialogAnswers::TAnswer>{QMessageBox::Ok, QMessageBox::Yes}
                                    : QList<TDialogAnswers::TAnswer>{QMessageBox::Ok});
        QTest::keyClick(&form, Qt::Key_F8);
        QVERIFY(form.IsCapturing());
        QTRY_VERIFY_WITH_TIMEOUT(!form.IsCapturing(), 10000);

        QTRY_COMPARE(answers.Seen.size(), kept ? 2 : 1);
        QCOMPARE(answers.Texts().first(), message);
        QCOMPARE(answers.Seen.first().Kind, TDialogKind::Error);
        QCOMPARE(form.FormColor(), TMainForm::IdleColor());
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->isVisible());
        for (const char* enabled : {"StartCaptureAction", "OptionsAction", "AboutAction"})
            QVERIFY2(form.findChild<QAction*>(QLatin1String(enabled))->isEnabled(), enabled);
        for (const char* disabled : {"PauseCaptureAction", "StopCaptureAction"})
            QVERIFY2(!form.findChild<QAction*>(QLatin1String(disabled))->isEnabled(), disabled);
        QVERIFY(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        // Only a screen without the frame makes the next recording ask which screen to share.
        QCOMPARE(source->Forgotten.load(), withoutFrame ? 1 : 0);
        if (silent || withoutFrame) {
            // Nothing of it is kept: the thread and its frames are gone.
            QVERIFY(source->Grabs.load() > 0);
            QTRY_VERIFY(!form.Capturer());
        } else {
            QVERIFY(!form.Capturer()->IsRunning());
            QCOMPARE(form.Capturer()->BitmapList().size(), kept);
        }
        QCOMPARE(form.LastCapture().Count(), kept);
        QCOMPARE(FCloser.OpenedWith.mid(editorsBefore), kept ? QList<int>{kept} : QList<int>{});

        // Idle again for good: the next F8 starts a new capture.
        source->OpenResult = true;
        source->FailAtGrab = 0;
        source->FirstPictureAtGrab = 0;
        source->OpeningAtGrab = 0;
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_F8);
        QVERIFY(form.IsCapturing());
        QTRY_VERIFY(form.Capturer()->CaptureNum() >= 1);
        TDialogAnswers discard({QMessageBox::Yes});
        QVERIFY(form.close());
        I18nModule = nullptr;
    }

    // A frame that leaves the shared monitor while recording (Wayland): after some seconds without its opening
    // the program says so in the user's language, forgets the shared screen, and what was recorded goes to the
    // editor as after Stop.
    void frameLeavesTheSharedScreen()
    {
        const TSessionEnvironment session(true);
        TI18nModule module(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick"),
                           QStringLiteral("en-US"));
        I18nModule = &module;
        auto source = std::make_shared<TFakeScreenSource>();
        source->Locates = true;
        source->OpeningLostAtGrab = 4;
        const qsizetype editorsBefore = FCloser.OpenedWith.size();
        TMainForm form;
        form.SetScreenSource(source);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The message, then the editor's question before closing unsaved (closed by FCloser).
        TDialogAnswers answers({QMessageBox::Ok, QMessageBox::Yes});
        QTest::keyClick(&form, Qt::Key_F8);
        QVERIFY(form.IsCapturing());
        QTRY_VERIFY_WITH_TIMEOUT(!form.IsCapturing(), 10000);
        QTRY_COMPARE(answers.Seen.size(), 2);
        QCOMPARE(
            answers.Texts().first(),
            QStringLiteral("The recording frame left the screen the desktop shares, so the recording stopped. The "
                           "frames recorded so far are kept; the next recording asks again which screen to share."));
        QCOMPARE(answers.Seen.first().Kind, TDialogKind::Error);
        QCOMPARE(source->Forgotten.load(), 1);
        QCOMPARE(form.FormColor(), TMainForm::IdleColor());
        const int recorded = form.Capturer()->BitmapList().size();
        QVERIFY2(recorded >= 4, qPrintable(QString::number(recorded)));
        QCOMPARE(FCloser.OpenedWith.mid(editorsBefore), QList<int>{recorded});
        I18nModule = nullptr;
    }

    // The close handler must never wait for a thread that waits for the main thread.
    void closingDuringCaptureNeverHangs()
    {
        // A recording that has frames asks before it goes: Yes, whenever it comes.
        const TDialogHook discard([](const TDialogRequest&) { return QMessageBox::Yes; });
        for (int round = 0; round < 15; ++round) {
            auto form = std::make_unique<TMainForm>();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            Trigger(*form, "StartCaptureAction");
            if (round % 3 == 1)
                Trigger(*form, "PauseCaptureAction");
            QTest::qWait(round * 20);
            // A hang here runs into the test's time limit.
            QVERIFY(form->close());
            QVERIFY(!form->Capturer());
        }
    }
};

QTEST_MAIN(TestMainFormCapture)
#include "test_mainform_capture.moc"
