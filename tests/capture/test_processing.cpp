#include "FakeScreenSource.h"
#include "editor/PreviewCloser.h"
#include "support/DialogAnswers.h"
#include "support/MainFormDriver.h"

#include "capture/Capturer.h"
#include "capture/FrameStore.h"
#include "capture/MainForm.h"
#include "capture/MainFormTexts.h"
#include "capture/ProcessForm.h"
#include "gif/GifImage.h"
#include "processing/FramePipeline.h"
#include "shell/ProgramConfig.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

// The processing that Stop runs, on the real frame window with a screen whose copies are numbered.
class TestProcessing : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    std::shared_ptr<TFakeScreenSource> FSource;
    std::unique_ptr<TMainForm> FForm;
    // Stop opens the editor modally after the processing: closed at once.
    std::unique_ptr<TPreviewCloser> FCloser;

    void Trigger(const char* action) { TMainFormDriver(*FForm).Trigger(action); }

    // Records until at least `frames` frames are there, and `ahead` of them were made while recording,
    // then stops: the processing runs inside Stop.
    void Record(int frames, int ahead = 0)
    {
        Trigger("StartCaptureAction");
        QTRY_VERIFY_WITH_TIMEOUT(FForm->Capturer()->CaptureNum() >= frames, 10000);
        if (ahead > 0)
            QTRY_VERIFY_WITH_TIMEOUT(FForm->Background()->Prepared() >= ahead, 10000);
        Trigger("StopCaptureAction");
    }

    static QByteArray Encoded(const TGifImage& animation)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString error;
        if (!animation.SaveToStream(buffer, &error))
            qWarning("%s", qPrintable(error));
        return buffer.data();
    }

    // Runs `action` on the progress dialog at the first message pump of the processing.
    void AtFirstPump(std::function<void(TProcessForm*)> action)
    {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, poll, [poll, action] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<TProcessForm*>(widget); dialog && dialog->isVisible()) {
                    poll->deleteLater();
                    poll->stop();
                    action(dialog);
                    return;
                }
            }
        });
        poll->start(0);
    }

    bool IsTopmost() const { return TMainFormDriver(*FForm).IsTopmost(); }
    bool LooksIdle() const { return TMainFormDriver(*FForm).LooksIdle(); }

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true;
        ProgramSettings.MainFormWidth = 263; // an opening of 200 x 100
        ProgramSettings.MainFormHeight = 114;
        FCloser = std::make_unique<TPreviewCloser>();
        FSource = std::make_shared<TFakeScreenSource>();
        FForm = std::make_unique<TMainForm>();
        FForm->SetScreenSource(FSource);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void cleanup()
    {
        FForm.reset();
        FCloser.reset();
    }

    void framesInCaptureOrder()
    {
        Record(4);
        const int count = FForm->Capturer()->CaptureNum();
        const TGifImage& animation = FForm->LastCapture();
        QCOMPARE(animation.Count(), count);
        for (int i = 0; i < count; ++i) {
            const TGifFrame& frame = animation.Frame(i);
            QCOMPARE(frame.Rect(), QRect(0, 0, 140, 70));
            QCOMPARE(frame.Delay(), 15);
            // Copy n of the screen is filled with (n, 100, 200); one colour survives the reduction exactly.
            QCOMPARE(frame.StillPicture().pixelColor(100, 50), QColor(i + 1, 100, 200));
        }
        QVERIFY(LooksIdle());
        QCOMPARE(FCloser->OpenedWith, QList<int>{count});
    }

    void resizedWhileRecording()
    {
        // A smaller opening halfway: the frames after it are as large as the first ones, their own picture at
        // the top left and black where the larger picture before them would otherwise still show.
        Trigger("StartCaptureAction");
        QTRY_VERIFY_WITH_TIMEOUT(FForm->Capturer()->CaptureNum() >= 2, 10000);
        FForm->resize(FForm->width() - 60, FForm->height() - 30);
        const int resizedAt = FForm->Capturer()->CaptureNum();
        QTRY_VERIFY_WITH_TIMEOUT(FForm->Capturer()->CaptureNum() >= resizedAt + 3, 10000);
        Trigger("StopCaptureAction");
        const TGifImage& animation = FForm->LastCapture();
        QCOMPARE(animation.Count(), FForm->Capturer()->CaptureNum());
        for (int i = 0; i < animation.Count(); ++i) {
            const QImage picture = animation.Frame(i).StillPicture();
            QCOMPARE(animation.Frame(i).Rect(), QRect(0, 0, 140, 70));
            QCOMPARE(picture.pixelColor(20, 20), QColor(i + 1, 100, 200));
            const QColor corner = picture.pixelColor(139, 69);
            QVERIFY2(corner == QColor(i + 1, 100, 200) || corner == QColor(Qt::black), qPrintable(corner.name()));
        }
        QCOMPARE(animation.Frame(animation.Count() - 1).StillPicture().pixelColor(139, 69), QColor(Qt::black));
    }

    void cancelAfterFirstFrame_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<int>("ahead"); // frames made while recording; 0: none, all at Stop
        QTest::newRow("cancel button") << true << 0;
        QTest::newRow("close box") << false << 0;
        QTest::newRow("cancel button, 2 made while recording") << true << 2;
        QTest::newRow("close box, 2 made while recording") << false << 2;
    }

    // The dialog counts the frames left at Stop; a cancel keeps those made before it and shows nothing.
    void cancelAfterFirstFrame()
    {
        QFETCH(bool, byButton);
        QFETCH(int, ahead);
        FForm->SetProcessWhileRecording(ahead > 0, ahead);
        int maximum = -1;
        AtFirstPump([byButton, &maximum](TProcessForm* dialog) {
            QCOMPARE(dialog->ProgressBar()->value(), 0);
            maximum = dialog->ProgressBar()->maximum();
            if (byButton)
                dialog->CancelButton()->click();
            else
                dialog->close();
        });
        Record(ahead + 3, ahead);
        QCOMPARE(maximum, FForm->Capturer()->CaptureNum() - ahead);
        QCOMPARE(FForm->LastCapture().Count(), ahead + 1);
        QVERIFY(FForm->AbortCapture());
        QVERIFY(LooksIdle());
        QVERIFY(FCloser->OpenedWith.isEmpty());
    }

    void escapeDoesNotCancel()
    {
        FForm->SetProcessWhileRecording(false);
        // A dialog hides on Escape without a close event, so the flag alone would not show a cancel.
        bool shownAfterEscape = false;
        AtFirstPump([&shownAfterEscape](TProcessForm* dialog) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            shownAfterEscape = dialog->isVisible();
        });
        Record(3);
        QVERIFY(shownAfterEscape);
        const int count = FForm->Capturer()->CaptureNum();
        QCOMPARE(FForm->LastCapture().Count(), count);
        QVERIFY(!FForm->AbortCapture());
        QCOMPARE(FCloser->OpenedWith, QList<int>{count});
    }

    void dialogHasTheProgramsFont()
    {
        // A window does not take its owner's font: the dialog must be given the frame window's own.
        TProcessForm dialog(FForm.get());
        const QFont designed = FForm->font();
        QCOMPARE(designed.pixelSize(), 11);
        for (QWidget* widget :
             {static_cast<QWidget*>(&dialog), dialog.findChild<QWidget*>("InfoStaticText"),
              static_cast<QWidget*>(dialog.ProgressLabel()), static_cast<QWidget*>(dialog.CancelButton())}) {
            QVERIFY(widget);
            QCOMPARE(widget->font().families(), designed.families());
            QCOMPARE(widget->font().pixelSize(), 11);
        }
        QVERIFY(dialog.ProgressLabel()->font().bold());
        QVERIFY(!dialog.CancelButton()->font().bold());
    }

    void closingTheWindowDuringProcessing()
    {
        FForm->SetProcessWhileRecording(false);
        TMainForm* form = FForm.get();
        AtFirstPump([form](TProcessForm*) { form->close(); });
        Record(5);
        QVERIFY(!FForm->isVisible());
        QVERIFY(!FForm->Capturer());
        QCOMPARE(FForm->LastCapture().Count(), 0);
        QVERIFY(FCloser->OpenedWith.isEmpty());
    }

    void errorInTransformLeavesWindowUsable_data()
    {
        QTest::addColumn<QSize>("forced");
        QTest::newRow("sides beyond a GIF's") << QSize(300000, 300000);
        QTest::newRow("sides legal, 17 GB a picture") << QSize(65535, 65535);
    }

    void errorInTransformLeavesWindowUsable()
    {
        // A forced size no memory can hold is refused; the error is reported in a message box.
        QFETCH(QSize, forced);
        ProgramSettings.CapturePercentage = 100;
        ProgramSettings.CaptureWidth = forced.width();
        ProgramSettings.CaptureHeight = forced.height();
        {
            TDialogAnswers answers({QMessageBox::Ok});
            Record(2);
            QCOMPARE(answers.Seen.size(), 1);
            QCOMPARE(answers.Seen[0].Kind, TDialogKind::Error);
            QVERIFY(!answers.Seen[0].Text.isEmpty());
        }
        QTRY_VERIFY(LooksIdle());
        QVERIFY(!FForm->findChild<TProcessForm*>());
        // Usable: the next capture runs.
        ProgramSettings.CaptureWidth = 0;
        Record(1);
        QVERIFY(FForm->LastCapture().Count() >= 1);
    }

    void noFrames()
    {
        // Every copy fails, but Stop comes long before enough failures in a row would end the recording.
        FSource->FailAtGrab = 1;
        FSource->FailingGrabs = TFakeScreenSource::Forever;
        Trigger("StartCaptureAction");
        QTest::qWait(200);
        Trigger("StopCaptureAction");
        QCOMPARE(FForm->LastCapture().Count(), 0);
        QVERIFY(FForm->Capturer()->FailedFrames() > 0);
        QVERIFY(LooksIdle());
        // The editor opens with nothing to show.
        QCOMPARE(FCloser->OpenedWith, QList<int>{0});
    }

    // The memory budget spent and the disk nearly full: the capture pauses itself and says why; every frame
    // taken so far is kept, and Stop processes it as usual into an animation that can be saved.
    void outOfRoomPausesAndKeepsEveryFrame()
    {
        TFrameStore::TOptions options;
        options.MemoryBudget = 1;
        options.SpillFolder = FDir.path();
        options.FreeSpace = [](const QString&) { return qint64(0); };
        TFrameStore::SetDefaultOptions(options);
        const auto restore = qScopeGuard([] { TFrameStore::SetDefaultOptions({}); });
        int kept = 0;
        {
            TDialogAnswers answers({QMessageBox::Ok});
            Trigger("StartCaptureAction");
            QTRY_COMPARE_WITH_TIMEOUT(answers.Seen.size(), 1, 10000);
            QCOMPARE(answers.Seen[0].Kind, TDialogKind::Error);
            QVERIFY2(answers.Seen[0].Text.startsWith(MainFormText::OutOfRoom), qPrintable(answers.Seen[0].Text));
            QVERIFY(FForm->Capturer()->IsPaused());
            QCOMPARE(FForm->FormColor(), QColor(0, 0, 255));
            QCOMPARE(TMainFormDriver(*FForm).Caption("PauseCaptureAction"), MainFormText::Resume);
            kept = FForm->Capturer()->CaptureNum();
            QVERIFY(kept >= 1);
            QTest::qWait(400);
            QCOMPARE(FForm->Capturer()->CaptureNum(), kept);
        }
        Trigger("StopCaptureAction");
        QCOMPARE(FCloser->OpenedWith, QList<int>{kept});
        const TGifImage& animation = FForm->LastCapture();
        QCOMPARE(animation.Count(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(animation.Frame(i).StillPicture().pixelColor(100, 50), QColor(i + 1, 100, 200));
        const QString file = FDir.filePath(QStringLiteral("kept.gif"));
        QString error;
        QVERIFY2(animation.SaveToFile(file, &error), qPrintable(error));
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(LooksIdle());
    }

    void processingWhileRecordingGivesTheSameAnimation_data()
    {
        QTest::addColumn<int>("ahead"); // -1: as many as are ready
        QTest::addColumn<bool>("watermark");
        QTest::newRow("all that are ready") << -1 << true;
        QTest::newRow("two, the rest at Stop") << 2 << true;
        QTest::newRow("two, no watermark") << 2 << false;
    }

    // The animation Stop makes is, byte for byte, the one it would make from all the recorded frames alone.
    void processingWhileRecordingGivesTheSameAnimation()
    {
        QFETCH(int, ahead);
        QFETCH(bool, watermark);
        ProgramSettings.ProgramUrlOnGif = watermark;
        FForm->SetProcessWhileRecording(true, ahead);
        Record(5, ahead < 0 ? 3 : ahead);
        const TFrameStore& frames = FForm->Capturer()->BitmapList();
        QCOMPARE(FCloser->OpenedWith, QList<int>{frames.Count()});

        TGifImage atStop;
        TCaptureSettings settings;
        settings.CapturePercentage = ProgramSettings.CapturePercentage;
        settings.CaptureWidth = ProgramSettings.CaptureWidth;
        settings.CaptureHeight = ProgramSettings.CaptureHeight;
        settings.CaptureInGrayscale = ProgramSettings.CaptureInGrayscale;
        settings.ProgramUrlOnGif = ProgramSettings.ProgramUrlOnGif;
        TFramePipeline pipeline(frames, settings, FForm->screen()->logicalDotsPerInchY(), 2);
        for (int i = 0; i < frames.Count(); ++i)
            TFrameProcessing::AddFrame(atStop, pipeline.Next(i > 0 ? &atStop.Frame(i - 1) : nullptr));
        QCOMPARE(Encoded(FForm->LastCapture()), Encoded(atStop));
    }

    // Closing the window while it records and makes frames: nothing is processed, nothing opens, nothing hangs.
    void closingTheWindowWhileRecording()
    {
        Trigger("StartCaptureAction");
        QTRY_VERIFY_WITH_TIMEOUT(FForm->Background() && FForm->Background()->Prepared() >= 2, 10000);
        // Frames were taken: the window asks before it drops them.
        TDialogAnswers discard({QMessageBox::Yes});
        FForm->close();
        QVERIFY(!FForm->isVisible());
        QVERIFY(!FForm->Capturer());
        QVERIFY(!FForm->Background());
        QCOMPARE(FForm->LastCapture().Count(), 0);
        QVERIFY(FCloser->OpenedWith.isEmpty());
    }
};

QTEST_MAIN(TestProcessing)
#include "test_processing.moc"
