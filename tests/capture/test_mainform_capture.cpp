#include "X11TestWindows.h"
#include "editor/PreviewCloser.h"

#include "capture/Capturer.h"
#include "capture/MainForm.h"
#include "gif/GifImage.h"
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

    static void Trigger(TMainForm& form, const char* action)
    {
        form.findChild<QAction*>(QLatin1String(action))->trigger();
    }

    static QString Counter(TMainForm& form)
    {
        return form.findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->text();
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
        const TCapturer::TBitmapList& frames = form.Capturer()->BitmapList();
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
        form.close();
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
        form.close();
    }

    // The close handler must never wait for a thread that waits for the main thread.
    void closingDuringCaptureNeverHangs()
    {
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
