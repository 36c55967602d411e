/*
 * Tests the preview editor on a generated recording. Each test opens a TPreviewForm over FCapture,
 * drives it through child widgets and buttons found by object name, and checks the slider, the
 * information label, the view and the form's edited GifImage. The form gets the recording through
 * SetGifImage and through a callback returning FCapture's address. The tests show that edits land
 * only in the form's copy: FCapture keeps its frame count and never gains a loop extension.
 * Dialogs are answered by scoped TDialogAnswers and TModalAnswers objects, which are set up before
 * the click that raises them and read once it returns.
 */
#include "EditorFixture.h"
#include "helpers/SysUtils.h"
#include "shell/ProgramConfig.h"
#include "support/DialogAnswers.h"
#include "support/GifDecode.h"

#include <QGroupBox>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

// The editor's rules for stepping, deleting, resetting, playing and closing, on its own copy of a recording.
class TestPreviewForm : public QObject
{
    Q_OBJECT

private:
    // The recording handed to the form; tests compare it with the form's GifImage to show the
    // edits stay in the form's copy.
    TGifImage FCapture;
    // Replaced by each Open and destroyed in cleanup, so no window carries over from one test to
    // the next.
    std::unique_ptr<TPreviewForm> FForm;

    void Open(int frames)
    {
        // FCapture is assigned before the form is built because the callback captures this and
        // reads the member whenever it is called.
        FCapture = MakeAnimation(frames);
        FForm = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
        FForm->SetGifImage(FCapture);
        FForm->show();
    }

    // Each lookup goes by object name; findChild returns null if a name in the form changes, so
    // the helpers crash rather than fail to compile.
    QSlider* Slider() const { return FForm->findChild<QSlider*>(QStringLiteral("GifTrackBack")); }
    QLabel* Information() const { return FForm->findChild<QLabel*>(QStringLiteral("InformationLabel")); }
    QLabel* View() const { return FForm->findChild<QLabel*>(QStringLiteral("PreviewGifImage")); }
    // Looking up QAbstractButton covers both the push buttons and the tool buttons.
    void Click(const char* name) { FForm->findChild<QAbstractButton*>(QLatin1String(name))->click(); }

    // The colour of the still picture the view shows.
    QColor ShownColour() const { return View()->pixmap().toImage().pixelColor(5, 5); }

    // The frames' colours in order.
    QList<QColor> Colours(const TGifImage& gif) const
    {
        // Samples the same point as ShownColour, so lists can be compared with ColourOf values to
        // check frame order after deletions and undo.
        QList<QColor> colours;
        for (int i = 0; i < gif.Count(); ++i)
            colours.append(gif.Frame(i).StillPicture().pixelColor(5, 5));
        return colours;
    }

    // Closes the editor, answering its questions with `answers` (the test fails unless exactly these many
    // come); returns the questions asked.
    QStringList CloseAnswering(QList<TDialogAnswers::TAnswer> answers)
    {
        // The answers object lives across the click, so every message box raised by closing is
        // answered from the list and its text recorded.
        TDialogAnswers boxes(std::move(answers));
        FForm->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
        return boxes.Texts();
    }

    void SaveTo(const QString& path)
    {
        // The file dialog is answered with SaveAs(path), and an empty TDialogAnswers is in place
        // for message boxes; the comparison proves the file dialog was the only modal.
        TModalAnswers answers({SaveAs(path)});
        TDialogAnswers boxes;
        Click("SaveButton");
        QCOMPARE(answers.Texts, QStringList{QStringLiteral("QFileDialog")});
    }

private Q_SLOTS:
    // Each test starts from default settings; a test changes a single field afterwards if it needs
    // to.
    void init() { ProgramSettings = TProgramSettings{}; }
    void cleanup() { FForm.reset(); }

    // The 0.45 s for three frames matches the 0.30 s for two in the language test: 0.15 s per
    // frame.
    void firstShowPlaysWithLoopAndInformation()
    {
        // The plain size: the optimised one would follow from a worker.
        ProgramSettings.OptimizeGifOnSave = false;
        Open(3);
        QCOMPARE(Slider()->minimum(), 1);
        QCOMPARE(Slider()->maximum(), 3);
        QCOMPARE(Slider()->value(), 1);
        // The size is taken before the loop extension is added.
        const QString size = TSysUtils::FormatByteSize(FCapture.SizeOfGif());
        QCOMPARE(Information()->text(), QStringLiteral("帧: 3 - 大小: %1\n时长: 0.45 秒").arg(size));
        // Bold group titles; their contents in the window's font.
        QVERIFY(FForm->findChild<QGroupBox*>(QStringLiteral("InformationGroupBox"))->font().bold());
        QVERIFY(!Information()->font().bold());
        // The form's copy gains a loop extension with Loops 0 on its first frame, while the
        // recording itself has none.
        QVERIFY(FForm->GifImage().Frame(0).LoopExtension());
        QCOMPARE(FForm->GifImage().Frame(0).LoopExtension()->Loops, 0);
        QVERIFY(!FCapture.Frame(0).LoopExtension());
        // The view plays the animation, which loops for ever.
        QVERIFY(View()->movie());
        QCOMPARE(View()->movie()->state(), QMovie::Running);
        // PlayingAnimation holds the encoded bytes the movie plays; Loops 0 in that stream is what
        // QMovie reports as loopCount -1.
        const TDecodedGif playing = DecodeGif(FForm->PlayingAnimation());
        QCOMPARE(playing.Frames.size(), 3);
        QCOMPARE(playing.Frames[0].Loops, 0);
        QCOMPARE(View()->movie()->loopCount(), -1);
    }

    // Slider values are 1-based: value 3 shows frame index 2. Moving the slider empties
    // PlayingAnimation, and Play restarts at frame 0 even though the slider stands on 2.
    void sliderShowsStillPictureAndPlayRestarts()
    {
        Open(3);
        Slider()->setValue(3);
        QVERIFY(FForm->PlayingAnimation().isEmpty());
        QCOMPARE(ShownColour(), ColourOf(2));
        Slider()->setValue(2);
        QCOMPARE(ShownColour(), ColourOf(1));
        Click("PlayButton");
        QCOMPARE(View()->movie()->state(), QMovie::Running);
        QCOMPARE(View()->movie()->currentFrameNumber(), 0);
        QCOMPARE(View()->movie()->currentImage().pixelColor(5, 5), ColourOf(0));
    }

    void positionTipWhileDragging()
    {
        Open(4);
        // The tooltip appears only while the slider is held down, showing the 1-based position
        // being dragged to.
        Slider()->setSliderDown(true);
        Slider()->setSliderPosition(3);
        QCOMPARE(QToolTip::text(), QStringLiteral("3"));
        Slider()->setSliderDown(false);
    }

    void deleteRules_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("left");

        // Deleting asks only when exactly two frames remain. With one frame nothing is deleted and
        // nothing asked; with three the frame goes at once.
        QTest::newRow("one frame: nothing") << 1 << QMessageBox::Yes << 0 << 1;
        QTest::newRow("two frames, yes") << 2 << QMessageBox::Yes << 1 << 1;
        QTest::newRow("two frames, no") << 2 << QMessageBox::No << 1 << 2;
        QTest::newRow("three frames: at once") << 3 << QMessageBox::No << 0 << 2;
    }

    void deleteRules()
    {
        QFETCH(int, frames);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, asked);
        QFETCH(int, left);
        Open(frames);
        QStringList texts;
        {
            // With no expected question the list is empty, so any box that does come fails the
            // test.
            TDialogAnswers answers(asked ? QList<TDialogAnswers::TAnswer>{answer} : QList<TDialogAnswers::TAnswer>{});
            Click("DeleteButton");
            texts = answers.Texts();
        }
        QCOMPARE(texts.size(), asked);
        if (asked)
            QCOMPARE(texts[0], QStringLiteral("GIF 图像现在只有两帧. 您确认要删除?"));
        QCOMPARE(FForm->GifImage().Count(), left);
        QCOMPARE(Slider()->maximum(), left);
        // Whatever happened, the recording keeps all of its frames.
        QCOMPARE(FCapture.Count(), frames);
    }

    void sliderRangeFollowsDeletions()
    {
        Open(4);
        // On four frames with the slider at 4, deleting removes index 3; the maximum drops to 3
        // and the value is held at 3.
        Slider()->setValue(4);
        Click("DeleteButton");
        QCOMPARE(Slider()->maximum(), 3);
        QCOMPARE(Slider()->value(), 3);
        // The deleted frame was the last: the slider now stands on the new last frame.
        QCOMPARE(Colours(FForm->GifImage()), (QList<QColor>{ColourOf(0), ColourOf(1), ColourOf(2)}));
        // Deleting at position 1 removes the first frame, ColourOf(0), and the information line
        // then counts 2 frames.
        Slider()->setValue(1);
        Click("DeleteButton");
        QCOMPARE(Colours(FForm->GifImage()), (QList<QColor>{ColourOf(1), ColourOf(2)}));
        QVERIFY(Information()->text().startsWith(QStringLiteral("帧: 2 - ")));
    }

    void undoBringsBackEveryFrameInOrder()
    {
        Open(5);
        // Position 3 removes index 2, then position 1 removes index 0, leaving 3 frames; a single
        // Undo must bring back both deleted frames in their first order.
        Slider()->setValue(3);
        Click("DeleteButton");
        Slider()->setValue(1);
        Click("DeleteButton");
        QCOMPARE(FForm->GifImage().Count(), 3);
        Click("UndoButton");
        const TGifImage& gif = FForm->GifImage();
        QCOMPARE(Colours(gif), Colours(FCapture));
        QCOMPARE(gif.Count(), 5);
        int loops = 0;
        // Exactly one loop extension on frame 0 after undo, and none on later frames.
        for (const auto& ext : gif.Frame(0).Extensions())
            loops += ext->Kind() == TGifExtension::TKind::Loop;
        QCOMPARE(loops, 1);
        for (int i = 1; i < gif.Count(); ++i)
            QVERIFY(!gif.Frame(i).LoopExtension());
        QCOMPARE(Slider()->maximum(), 5);
        // The recording itself was not touched by the edits.
        QVERIFY(!FCapture.Frame(0).LoopExtension());
    }

    void closingAsksUntilSaved()
    {
        Open(3);
        // Answering No keeps the window open with its three frames; Yes then closes it after a
        // single question.
        QCOMPARE(CloseAnswering({QMessageBox::No}), QStringList{QStringLiteral("你想关闭此窗口而不保存 GIF 图像?")});
        QVERIFY(FForm->isVisible());
        QCOMPARE(FForm->GifImage().Count(), 3);
        QCOMPARE(CloseAnswering({QMessageBox::Yes}).size(), 1);
        QVERIFY(!FForm->isVisible());
        // Closing releases the edited copy.
        QCOMPARE(FForm->GifImage().Count(), 0);
    }

    void saveThenDeleteAsksAgain()
    {
        QTemporaryDir dir;
        Open(3);
        // Saving sets GifSaved; a later deletion clears it, so closing asks again.
        SaveTo(dir.filePath(QStringLiteral("a.gif")));
        QVERIFY(FForm->GifSaved());
        Click("DeleteButton");
        QVERIFY(!FForm->GifSaved());
        QCOMPARE(CloseAnswering({QMessageBox::No}).size(), 1);
        QVERIFY(FForm->isVisible());
    }

    void saveThenUndoDoesNotAsk()
    {
        QTemporaryDir dir;
        Open(3);
        SaveTo(dir.filePath(QStringLiteral("a.gif")));
        // After a save with no deletion to revert, neither Undo nor Play counts as an edit, so
        // closing asks nothing and hides the window.
        Click("UndoButton");
        Click("PlayButton");
        QCOMPARE(CloseAnswering({}), QStringList{});
        QVERIFY(!FForm->isVisible());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("questions");
        // Enter opens the save dialog, which Cancel() dismisses; Esc asks the close question,
        // answered No.
        QTest::newRow("Enter saves") << int(Qt::Key_Return) << QStringList{"QFileDialog"} << QStringList{};
        QTest::newRow("Esc closes") << int(Qt::Key_Escape) << QStringList{}
                                    << QStringList{"你想关闭此窗口而不保存 GIF 图像?"};
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(QStringList, dialogs);
        QFETCH(QStringList, questions);
        Open(2);
        QStringList texts;
        QStringList asked;
        {
            TModalAnswers answers({Cancel()});
            TDialogAnswers boxes(questions.isEmpty() ? QList<TDialogAnswers::TAnswer>{}
                                                     : QList<TDialogAnswers::TAnswer>{QMessageBox::No});
            // The key goes to the slider, so the form must act on it while that child control
            // receives it.
            QTest::keyClick(Slider(), Qt::Key(key));
            texts = answers.Texts;
            asked = boxes.Texts();
        }
        QCOMPARE(texts, dialogs);
        QCOMPARE(asked, questions);
        // Cancelling the save or refusing to close leaves both frames and leaves GifSaved false.
        QCOMPARE(FForm->GifImage().Count(), 2);
        QVERIFY(!FForm->GifSaved());
    }

    void withoutFramesNothingHappens()
    {
        // With zero frames, no action may raise a dialog. The slider, Enter, the buttons and the
        // direct calls are all tried.
        Open(0);
        QStringList texts;
        {
            TModalAnswers answers({});
            TDialogAnswers boxes;
            Click("DeleteButton");
            Slider()->setValue(1);
            QTest::keyClick(Slider(), Qt::Key_Return);
            FForm->SaveButtonClick();
            FForm->DeleteButtonClick();
            FForm->PlayButtonClick();
            // Gives queued work time to run, so a dialog raised late would still be recorded.
            QTest::qWait(50);
            texts = answers.Texts + boxes.Texts();
        }
        QCOMPARE(texts, QStringList{});
        QCOMPARE(FForm->GifImage().Count(), 0);
        QVERIFY(!FForm->GifSaved());
        QVERIFY(Information()->text().startsWith(QStringLiteral("帧: 0 - ")));
        // Still asks before closing: nothing was saved.
        QCOMPARE(CloseAnswering({QMessageBox::Yes}).size(), 1);
    }

    void largeAnimationScrolls()
    {
        // Built by hand as one 1600x1000 frame with a delay of 15, larger than the window, so the
        // scroll area must scroll both ways.
        FCapture = TGifImage();
        QImage big(1600, 1000, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        FCapture.Add(big).AddGraphicControlExtension().Delay = 15;
        FForm = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
        FForm->SetGifImage(FCapture);
        FForm->show();
        auto* area = FForm->findChild<QScrollArea*>(QStringLiteral("PreviewScrollBox"));
        // Layout settles only after show, so the first check waits for the horizontal range.
        QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 0);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        QVERIFY(View()->width() >= 1600);
    }
};

QTEST_MAIN(TestPreviewForm)
#include "test_previewform.moc"
