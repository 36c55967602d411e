/*
 * Drives the editor form through scripted edits on a selection, through undo and redo, and checks
 * each saved file against a separate model of frame colours and delays, encoded afresh for
 * comparison. Step applies each script word to the editor and to TModel alike, and keeps its own
 * undo and redo stacks of models. editSequences checks the frame count and undo/redo availability
 * after every step. Further tests cover merge delay limits, keyboard shortcuts from any focused
 * control, strip clicks and thumbnails, closing during a resize, and the optimised size shown
 * against the file a save writes.
 */
#include "EditorFixture.h"
#include "editor/FrameStrip.h"
#include "gif/GifPictureStore.h"
#include "helpers/SysUtils.h"
#include "shell/ProgramConfig.h"
#include "support/DialogAnswers.h"
#include "support/GifDecode.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// What the edited animation should be, kept apart from the editor: frames as colour numbers and delays.
struct TModel
{
    // A colour number, passed to ColourOf, and the frame's delay as stored in the file.
    struct TFrame
    {
        int Colour;
        int Delay;
        bool operator==(const TFrame&) const = default;
    };
    QList<TFrame> Frames;
    // Matches the 40 x 30 bitmaps MakeRuns draws.
    QSize Screen{40, 30};
    // Defaulted equality lets Step tell an edit that changed nothing from one that did.
    bool operator==(const TModel&) const = default;
};

// Ten frames of 40 x 30, some colours repeated in runs (for the merge): 0 0 1 2 2 2 3 4 5 5.
const QList<int> Colours{0, 0, 1, 2, 2, 2, 3, 4, 5, 5};

// One uniformly filled frame per entry of Colours, each with delay 15.
TGifImage MakeRuns()
{
    TGifImage gif;
    for (const int colour : Colours) {
        QImage bitmap(40, 30, QImage::Format_RGB32);
        bitmap.fill(ColourOf(colour));
        // Add returns the new frame; the delay goes on its newly added graphic control extension.
        gif.Add(bitmap).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

// The model of MakeRuns: the same colours, each with delay 15.
TModel RunsModel()
{
    TModel model;
    for (const int colour : Colours)
        model.Frames.append({colour, 15});
    return model;
}

// The animation the model describes, made afresh.
TGifImage Made(const TModel& model)
{
    // The reference animation CompareFile encodes and plays back.
    TGifImage gif;
    for (const TModel::TFrame& frame : model.Frames) {
        QImage bitmap(model.Screen, QImage::Format_RGB32);
        bitmap.fill(ColourOf(frame.Colour));
        gif.Add(bitmap).AddGraphicControlExtension().Delay = frame.Delay;
    }
    return gif;
}

} // namespace

// The editor's edits on a selection, Undo and Redo, and the size it shows, checked against the files it
// saves.
class TestPreviewEdit : public QObject
{
    Q_OBJECT

private:
    // Settings folder; FFiles is new for each test and holds the saves and spilled pictures.
    QTemporaryDir FDir;
    std::unique_ptr<QTemporaryDir> FFiles;
    // Open copies the capture here before creating the form, whose callback returns this address.
    TGifImage FCapture;
    std::unique_ptr<TPreviewForm> FForm;
    // Numbers the save files save1.gif, save2.gif and so on. It is not reset between tests, but
    // FFiles is new for each test, so names never clash.
    int FSaves = 0;

    void Open(const TGifImage& capture)
    {
        // Copied first, because the form's callback reads FCapture.
        FCapture = capture;
        FForm = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
        FForm->SetGifImage(FCapture);
        FForm->show();
        FForm->activateWindow();
    }

    // Saves through the dialog; the file's path.
    QString Save()
    {
        // The pre-increment makes the first file save1.gif.
        const QString path = FFiles->filePath(QStringLiteral("save%1.gif").arg(++FSaves));
        // Both answer objects exist before the click that opens the dialogs and go away when Save
        // returns; the file dialog is answered with this path.
        TModalAnswers answers({SaveAs(path)});
        TDialogAnswers boxes;
        FForm->SaveButtonClick();
        return path;
    }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // An unreadable file gives empty bytes, which then fail the decode comparisons.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The saved file holds the model's frames (optimisation off: one per frame) and plays as the model made
    // afresh does.
    static void CompareFile(const QByteArray& data, const TModel& model)
    {
        // Checks the header size, the frame count, each delay and each frame's centre colour. Then
        // it compares the played pictures with the model encoded afresh, so the file must look the
        // same when played, however its frames are stored.
        const TDecodedGif gif = DecodeGif(data);
        QCOMPARE(gif.Screen, model.Screen);
        QCOMPARE(gif.Frames.size(), model.Frames.size());
        for (qsizetype i = 0; i < model.Frames.size(); ++i) {
            const TDecodedFrame& frame = gif.Frames[i];
            QCOMPARE(frame.Delay, model.Frames[i].Delay);
            // The centre of the frame's own rect, which a uniform fill colours throughout.
            QCOMPARE(QColor(frame.ColorAt(frame.Rect.width() / 2, frame.Rect.height() / 2)),
                     ColourOf(model.Frames[i].Colour));
        }
        const QList<TShownPicture> actual = Playback(gif);
        const QList<TShownPicture> expected = Playback(DecodeGif(EncodeToBytes(Made(model))));
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(actual[i].Image == expected[i].Image, qPrintable(QStringLiteral("picture %1").arg(i)));
            QCOMPARE(actual[i].Delay, expected[i].Delay);
        }
    }

    // One step on the editor and on the model. Steps: "select A B" (A the anchor, B the current frame),
    // "delete", "trim", "delay N", "scale P", "merge", "resize W H", "undo", "redo", "reset", "save".
    void Step(const QString& step, TModel& model, QList<TModel>& undo, QList<TModel>& redo)
    {
        // Words split on single spaces: "select 6 3" gives the verb and two numbers.
        const QStringList words = step.split(u' ');
        const QString& verb = words[0];
        // Read before the editor acts, since delete, trim and delay use the range selected
        // beforehand. The model takes the lower index first, whichever way the selection was made.
        const auto [first, last] = FForm->Selection();
        TModel next = model;
        if (verb == u"select") {
            // The second call, with true, extends from the anchor, so "select 6 3" selects frames
            // 3 to 6 backwards.
            FForm->SelectFrame(words[1].toInt());
            FForm->SelectFrame(words[2].toInt(), true);
            return;
        }
        // A save only checks the file; it changes nothing and records no step.
        if (verb == u"save") {
            CompareFile(Read(Save()), model);
            return;
        }
        if (verb == u"undo" || verb == u"redo") {
            // The editor button is always clicked. The model moves only when its stack is not
            // empty, so an undo with nothing to undo must also leave the editor's frame count
            // unchanged, which editSequences checks.
            verb == u"undo" ? FForm->UndoEditClick() : FForm->RedoEditClick();
            QList<TModel>& from = verb == u"undo" ? undo : redo;
            QList<TModel>& to = verb == u"undo" ? redo : undo;
            if (!from.isEmpty()) {
                to.append(model);
                model = from.takeLast();
            }
            return;
        }
        if (verb == u"delete") {
            FForm->DeleteButtonClick();
            // Deleting every frame changes nothing: with "select 0 9" on ten frames, 10 < 10
            // fails, so no frame is removed and no undo step is recorded.
            if (last - first + 1 < next.Frames.size())
                next.Frames.remove(first, last - first + 1);
        } else if (verb == u"trim") {
            FForm->TrimButtonClick();
            // Keeps only the selection: "select 3 6" on the runs keeps colours 2 2 3 4.
            next.Frames = next.Frames.mid(first, last - first + 1);
        } else if (verb == u"delay" || verb == u"scale") {
            const int value = words[1].toInt();
            FForm->ApplyDelay(verb == u"scale", value);
            for (int i = first; i <= last; ++i)
                next.Frames[i].Delay = verb == u"delay" ? value : (next.Frames[i].Delay * value + 50) / 100;
        } else if (verb == u"merge") {
            FForm->MergeButtonClick();
            QList<TModel::TFrame> merged;
            for (const TModel::TFrame& frame : std::as_const(next.Frames))
                if (!merged.isEmpty() && merged.last().Colour == frame.Colour)
                    merged.last().Delay += frame.Delay;
                else
                    merged.append(frame);
            next.Frames = merged;
        } else if (verb == u"resize") {
            // Only the screen size changes; the colours survive because every frame is one uniform
            // fill.
            next.Screen = QSize(words[1].toInt(), words[2].toInt());
            FForm->ApplyResize(next.Screen);
        } else if (verb == u"reset") {
            // The reset button, not the edit undo: it returns to the recorded runs and is itself
            // an undoable step.
            FForm->UndoButtonClick();
            next = RunsModel();
        } else {
            QFAIL(qPrintable(QStringLiteral("no step ") + step));
        }
        // An edit that changes nothing leaves no step to undo.
        if (next != model) {
            undo.append(model);
            redo.clear();
            model = next;
        }
    }

    // Reads each frame's centre pixel and turns its red channel into a number by dividing by ten.
    // In keys, after frames 0 to 4 of twelve are deleted, the first frame reads 5.
    QList<int> EditorColours() const
    {
        QList<int> colours;
        for (int i = 0; i < FForm->GifImage().Count(); ++i) {
            const QImage picture = FForm->GifImage().Frame(i).StillPicture();
            const QColor colour = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            colours.append(colour.red() / 10);
        }
        return colours;
    }

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        // A new folder for each test, so saves and spilled pictures from one test never reach the
        // next.
        FFiles = std::make_unique<QTemporaryDir>();
        ProgramSettings = TProgramSettings{};
        // With optimisation off, the file holds exactly one frame per model frame, as CompareFile
        // expects.
        ProgramSettings.OptimizeGifOnSave = false;
    }

    void cleanup() { FForm.reset(); }

    void editSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The frames of a recording: compact, their pictures spilled to the store's file.
        QTest::addColumn<bool>("compact");
        // Frames 2 to 4 are deleted, leaving seven.
        QTest::newRow("delete a range") << QStringList{"select 2 4", "delete", "save"} << false;
        QTest::newRow("delete backwards, undo, redo")
            << QStringList{"select 6 3", "delete", "save", "undo", "save", "redo", "save"} << false;
        QTest::newRow("delete every frame deletes none") << QStringList{"select 0 9", "delete", "save"} << false;
        QTest::newRow("trim, undo across saves")
            << QStringList{"select 3 6", "trim", "save", "undo", "save", "redo", "save"} << false;
        QTest::newRow("delay of a range, scale another")
            << QStringList{"select 1 2", "delay 40", "select 1 5", "scale 50", "save", "undo", "save", "undo", "save"}
            << false;
        QTest::newRow("merge runs, undo, redo")
            << QStringList{"merge", "save", "undo", "save", "redo", "save"} << false;
        QTest::newRow("merge after a delete joins the runs")
            << QStringList{"select 3 3", "delete", "select 2 2", "delete", "merge", "save"} << false;
        QTest::newRow("resize, undo, redo")
            << QStringList{"resize 20 16", "save", "undo", "save", "redo", "save", "select 0 1", "delete", "save"}
            << false;
        QTest::newRow("reset is undone") << QStringList{"select 0 3", "delete", "reset", "save",
                                                        "undo",       "save",   "undo",  "save"}
                                         << false;
        // After the undo, the new delete clears redo, so the later redo changes nothing.
        QTest::newRow("an edit after undo drops redo")
            << QStringList{"select 0 0", "delete", "undo", "select 9 9", "delete", "redo", "save"} << false;
        QTest::newRow("everything, then all undone")
            << QStringList{"select 2 4", "delete", "merge", "select 0 2", "delay 30", "resize 80 60",
                           "select 1 3", "trim",   "save",  "undo",       "undo",     "undo",
                           "undo",       "undo",   "save",  "redo",       "redo",     "save"}
            << false;
        QTest::newRow("compact: everything, then all undone")
            << QStringList{"select 2 4", "delete", "merge", "select 0 2", "delay 30", "resize 80 60",
                           "select 1 3", "trim",   "save",  "undo",       "undo",     "undo",
                           "undo",       "undo",   "save",  "redo",       "redo",     "save"}
            << true;
        QTest::newRow("compact: reset is undone")
            << QStringList{"select 0 3", "delete", "reset", "save", "undo", "save"} << true;
    }

    // Each sequence of edits, undone and redone across saves, saves what the same edits give on a fresh copy.
    void editSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, compact);
        // Last: the store as it was, once no frame keeps a picture in it.
        const auto restore = qScopeGuard([this] {
            FForm.reset();
            FCapture.Clear();
            TGifPictureStore::Configure({});
        });
        TGifImage recording = MakeRuns();
        if (compact) {
            TGifPictureStore::TOptions options;
            // A one-byte budget forces compacted pictures out to the spill folder; frame 1 is
            // checked to be spilled.
            options.MemoryBudget = 1;
            options.SpillFolder = FFiles->path();
            TGifPictureStore::Configure(options);
            for (int i = 0; i < recording.Count(); ++i)
                recording.Frame(i).Compact();
            QVERIFY(recording.Frame(1).StoredPicture()->IsSpilled());
        }
        Open(recording);
        TModel model = RunsModel();
        QList<TModel> undo, redo;
        for (const QString& step : std::as_const(steps)) {
            Step(step, model, undo, redo);
            // A failure inside Step only returns from Step; this names the failing step and stops
            // the test.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("at ") + step));
            // After every step, including undo and redo, the editor and the model agree on frame
            // count and on whether undo and redo are possible.
            QCOMPARE(FForm->GifImage().Count(), model.Frames.size());
            QCOMPARE(FForm->CanUndoEdit(), !undo.isEmpty());
            QCOMPARE(FForm->CanRedoEdit(), !redo.isEmpty());
        }
    }

    // A run is merged only as far as its summed delay fits the file's 16 bits.
    void mergeKeepsDelaysInRange()
    {
        TGifImage gif = MakeAnimation(3, true);
        for (int i = 0; i < 3; ++i)
            gif.Frame(i).GraphicControlExtension()->Delay = 30000;
        Open(gif);
        FForm->MergeButtonClick();
        QCOMPARE(FForm->GifImage().Count(), 2);
        QCOMPARE(FForm->GifImage().Frame(0).Delay(), 60000);
        QCOMPARE(FForm->GifImage().Frame(1).Delay(), 30000);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("slider") << "GifTrackBack";
        QTest::newRow("strip") << "FrameStrip";
        QTest::newRow("a button") << "PlayButton";
        QTest::newRow("the loop box") << "InfiniteLoopCheckBox";
    }

    // The keys of the sequence work wherever the focus is in the window.
    void keys()
    {
        QFETCH(QString, focus);
        Open(MakeAnimation(12));
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
        auto* widget = FForm->findChild<QWidget*>(focus);
        QVERIFY(widget);
        widget->setFocus();
        QCOMPARE(QApplication::focusWidget(), widget);
        const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(code), modifiers);
        };
        // From frame 6, Home goes to (0,0). Four Shift+Right presses give (0,4), and Delete then
        // leaves 12 - 5 = 7 frames, the first of them colour 5.
        FForm->SelectFrame(6);
        key(Qt::Key_Home);
        QCOMPARE(FForm->Selection(), std::make_pair(0, 0));
        for (int i = 0; i < 4; ++i)
            key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(FForm->Selection(), std::make_pair(0, 4));
        QCOMPARE(FForm->CurrentFrame(), 4);
        key(Qt::Key_Delete);
        QCOMPARE(FForm->GifImage().Count(), 7);
        QCOMPARE(EditorColours().first(), 5);
        // Ctrl+Z restores 12 frames and Ctrl+Shift+Z redoes the delete. Ctrl+Z followed by Ctrl+Y
        // redoes it again, so both redo keys work.
        key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(FForm->GifImage().Count(), 12);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(FForm->GifImage().Count(), 7);
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(FForm->GifImage().Count(), 7);
        key(Qt::Key_End);
        QCOMPARE(FForm->Selection(), std::make_pair(6, 6));
        key(Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(FForm->Selection(), std::make_pair(5, 6));
        key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(FForm->Selection(), std::make_pair(0, 6));

        // Ctrl+D, the delay typed, Enter.
        TModalAnswers answers({[](QWidget* box) {
            // The delay box has the focus, its number selected: typing replaces it.
            auto* delay = box->findChild<QSpinBox*>(QStringLiteral("DelaySpinBox"));
            QVERIFY(delay);
            QCOMPARE(box->focusWidget(), delay);
            QTest::keyClicks(delay, QStringLiteral("50"));
            QTest::keyClick(delay, Qt::Key_Return);
        }});
        // Opens the delay box; the modal answer above types 50 and Enter, and Texts records the
        // box's class name.
        key(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(answers.Texts, QStringList{QStringLiteral("TDelayForm")});
        // Every one of the seven frames gets 50, since Ctrl+A selected them all.
        for (int i = 0; i < FForm->GifImage().Count(); ++i)
            QCOMPARE(FForm->GifImage().Frame(i).Delay(), 50);
        QCOMPARE(FForm->Selection(), std::make_pair(0, 6));

        // The strip follows: its selection is the editor's.
        auto* strip = FForm->findChild<TFrameStrip*>(QStringLiteral("FrameStrip"));
        QCOMPARE(strip->selectionModel()->selectedIndexes().size(), 7);
        // Row 2 shows frame number 3 and its delay of 50 hundredths as 0.50 seconds, formatted in
        // the current locale.
        QCOMPARE(strip->model()->data(strip->model()->index(2, 0)).toString(),
                 QStringLiteral("3 · %1").arg(QLocale().toString(0.5, 'f', 2)));
    }

    void stripClicks()
    {
        // 200 frames, far more than the strip shows at once.
        Open(MakeAnimation(200, true));
        auto* strip = FForm->findChild<TFrameStrip*>(QStringLiteral("FrameStrip"));
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
            // An empty rect means the row is not laid out, and the click would miss.
            const QRect rect = strip->visualRect(strip->model()->index(row, 0));
            QVERIFY(!rect.isEmpty());
            QTest::mouseClick(strip->viewport(), Qt::LeftButton, modifiers, rect.center());
        };
        click(2, Qt::NoModifier);
        QCOMPARE(FForm->Selection(), std::make_pair(2, 2));
        // The slider counts from one: frame 2 shows as 3, and setting it to 7 below selects frame
        // 6.
        QCOMPARE(FForm->findChild<QSlider*>(QStringLiteral("GifTrackBack"))->value(), 3);
        click(4, Qt::ShiftModifier);
        QCOMPARE(FForm->Selection(), std::make_pair(2, 4));
        // The slider moved by the user selects its one frame.
        FForm->findChild<QSlider*>(QStringLiteral("GifTrackBack"))->setValue(7);
        QCOMPARE(FForm->Selection(), std::make_pair(6, 6));
        QCOMPARE(strip->selectionModel()->selectedIndexes().size(), 1);
        // Thumbnails come from the worker for the frames in view, and only for them.
        QTRY_VERIFY(strip->StripModel()->HasThumbnail(0));
        FForm->SelectFrame(199);
        QTRY_VERIFY(strip->StripModel()->HasThumbnail(199));
        // After jumping from the first frame to the last, fewer than 60 of the 200 frames have
        // thumbnails, so frames never in view got none.
        QVERIFY2(strip->StripModel()->ThumbnailCount() < 60,
                 qPrintable(QString::number(strip->StripModel()->ThumbnailCount())));
    }

    void closeDuringResize_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("kept open") << QMessageBox::No;
        QTest::newRow("closed") << QMessageBox::Yes;
    }

    // A close while a resize runs stops it: the animation stays as it was, and the close asks as ever.
    void closeDuringResize()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        TGifImage busy;
        // Sixteen 320 x 240 frames of varied pixels, so a resize takes long enough for the close
        // to come during it.
        for (int i = 0; i < 16; ++i) {
            QImage bitmap(320, 240, QImage::Format_RGB32);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    bitmap.setPixel(x, y, qRgb((x * 7 + i) & 255, (y * 3 + x) & 255, (x ^ y) & 255));
            busy.Add(bitmap).AddGraphicControlExtension().Delay = 15;
        }
        Open(busy);
        TDialogAnswers boxes({answer});
        // Queued with a zero delay, so the close arrives from the event loop while ApplyResize is
        // working.
        QTimer::singleShot(0, FForm.get(), [this] { FForm->reject(); });
        // ApplyResize returns false when it was stopped.
        QVERIFY(!FForm->ApplyResize(QSize(300, 200)));
        // The built-in close question; this test sets no culture, so the texts are the built-in
        // ones.
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("你想关闭此窗口而不保存 GIF 图像?")});
        QCOMPARE(FForm->isVisible(), answer == QMessageBox::No);
        if (answer == QMessageBox::No) {
            // Kept open: the frames and screen size are as before and no undo step was recorded.
            QCOMPARE(FForm->GifImage().Count(), 16);
            QCOMPARE(FForm->GifImage().ScreenSize(), QSize(320, 240));
            QVERIFY(!FForm->CanUndoEdit());
        }
    }

    void optimizedSizeMatchesTheFile_data()
    {
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("loop");
        // The optimiser joins the runs of equal frames: smaller than the frames as they are, unless merged.
        QTest::addColumn<bool>("smaller");
        QTest::newRow("as recorded") << QStringList{} << true << true;
        QTest::newRow("played once") << QStringList{} << false << true;
        QTest::newRow("after a delete") << QStringList{"delete"} << true << true;
        QTest::newRow("after a merge") << QStringList{"merge"} << true << false;
        // Pictures that change in a band each: the optimiser's work is spread over threads for the save.
        QTest::newRow("busy frames, after a delete") << QStringList{"delete", "busy"} << true << true;
    }

    // With optimisation on, the size shown is the plain size at once, then the size of the file a save writes.
    void optimizedSizeMatchesTheFile()
    {
        QFETCH(QStringList, edits);
        QFETCH(bool, loop);
        QFETCH(bool, smaller);
        ProgramSettings.OptimizeGifOnSave = true;
        // The marker only picks the animation and is removed, so the loop below handles only
        // delete and merge.
        Open(edits.contains(QStringLiteral("busy")) ? MakeBusyAnimation(24) : MakeRuns());
        edits.removeAll(QStringLiteral("busy"));
        auto* information = FForm->findChild<QLabel*>(QStringLiteral("InformationLabel"));
        if (!loop) {
            // The loop box changes the file: its size is worked out again.
            QTRY_VERIFY(FForm->OptimizedSizeReady());
            // Unchecking the loop box starts a new size calculation, which shows as not ready at
            // once.
            FForm->findChild<QCheckBox*>(QStringLiteral("InfiniteLoopCheckBox"))->setChecked(false);
            QVERIFY(!FForm->OptimizedSizeReady());
            QVERIFY(information->text().contains(QStringLiteral("正在优化")));
        }
        for (const QString& edit : std::as_const(edits)) {
            if (edit == u"delete") {
                // Frame 7 holds colour 4, a single frame, so the runs of 0, 2 and 5 remain for the
                // optimiser.
                FForm->SelectFrame(7);
                FForm->DeleteButtonClick();
            } else {
                FForm->MergeButtonClick();
            }
            // At once: the plain size, and that the optimised one is coming.
            QVERIFY(!FForm->OptimizedSizeReady());
            QVERIFY(information->text().contains(QStringLiteral("正在优化")));
        }
        QTRY_VERIFY(FForm->OptimizedSizeReady());
        QVERIFY(!information->text().contains(QStringLiteral("正在优化")));
        // The first line of the information label is the built-in format, filled with the frame
        // count and the formatted size shown.
        QCOMPARE(information->text().section(u'\n', 0, 0), QStringLiteral("帧: %1 - 大小: %2")
                                                               .arg(FForm->GifImage().Count())
                                                               .arg(TSysUtils::FormatByteSize(FForm->ShownSize())));
        const qint64 shown = FForm->ShownSize();
        const QByteArray file = Read(Save());
        // The size shown must equal the bytes a save actually writes.
        QCOMPARE(qint64(file.size()), shown);
        // Compared with the current frames encoded plainly: smaller exactly when runs remain to be
        // joined, which is not the case after a merge.
        QCOMPARE(shown < EncodeToBytes(FForm->GifImage()).size(), smaller);
    }
};

// Creates the application and runs each private slot and data row between init and cleanup.
QTEST_MAIN(TestPreviewEdit)
#include "test_previewedit.moc"
