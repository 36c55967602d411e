// The editor's edits: the selection, the commands and their keys, Undo and Redo, and the optimised size
// worked out in the background after each edit.
#include "editor/EditForms.h"
#include "editor/EditHistory.h"
#include "editor/FrameEdits.h"
#include "editor/FrameStrip.h"
#include "editor/PreviewForm.h"
#include "editor/PreviewTexts.h"

#include "dialogs/Dialogs.h"
#include "gif/GifImage.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"
#include "ui_PreviewForm.h"

#include <QAction>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

// Each command is an action on the form with its keys and a callback.
void TPreviewForm::CreateCommands()
{
    // Window shortcuts: they work wherever the focus is in the window (the slider and the strip would take the
    // arrows, Home and End for themselves), while a text box that wants one of these keys takes it first.
    const auto command = [this](QList<QKeySequence> keys, std::function<void()> run) {
        // Parented to the form, which owns and deletes it.
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    command({QKeySequence(Qt::Key_Delete)}, [this] { DeleteButtonClick(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_T)}, [this] { TrimButtonClick(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_D)}, [this] { DelayButtonClick(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_M)}, [this] { MergeButtonClick(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_R)}, [this] { ResizeButtonClick(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { UndoEditClick(); });
    command({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
            [this] { RedoEditClick(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_A)}, [this] { SelectAll(); });
    command({QKeySequence(Qt::CTRL | Qt::Key_S)}, [this] { SaveButtonClick(); });
    // Runs twice: the plain keys move the anchor with the frame, the Shift keys keep it and extend
    // the selection.
    for (const bool extend : {false, true}) {
        const Qt::KeyboardModifiers shift = extend ? Qt::ShiftModifier : Qt::NoModifier;
        command({QKeySequence(shift | Qt::Key_Home)}, [this, extend] { SelectFrame(0, extend); });
        // With no frames this asks for -1; SelectFrame returns early on an empty animation.
        command({QKeySequence(shift | Qt::Key_End)}, [this, extend] { SelectFrame(FGifImage->Count() - 1, extend); });
        command({QKeySequence(shift | Qt::Key_Left)}, [this, extend] { SelectFrame(CurrentFrame() - 1, extend); });
        command({QKeySequence(shift | Qt::Key_Right)}, [this, extend] { SelectFrame(CurrentFrame() + 1, extend); });
    }
}

void TPreviewForm::UpdateCommands()
{
    // Undo and Redo follow the history alone; the edit buttons need at least one frame.
    const bool frames = FGifImage->Count() > 0;
    FUi->UndoEditButton->setEnabled(FHistory->CanUndo());
    FUi->RedoEditButton->setEnabled(FHistory->CanRedo());
    for (QWidget* button : {static_cast<QWidget*>(FUi->TrimButton), static_cast<QWidget*>(FUi->DelayButton),
                            static_cast<QWidget*>(FUi->MergeButton), static_cast<QWidget*>(FUi->ResizeButton)})
        button->setEnabled(frames);
}

int TPreviewForm::CurrentFrame() const
{
    // The slider counts from 1: value 5 is frame 4. Without frames this is 0.
    return FGifImage->Count() > 0 ? std::clamp(FUi->GifTrackBack->value() - 1, 0, FGifImage->Count() - 1) : 0;
}

std::pair<int, int> TPreviewForm::Selection() const
{
    const int current = CurrentFrame();
    // The anchor is clamped because it may point past the end after frames were removed: anchor 10
    // with 5 frames becomes 4.
    const int anchor = std::clamp(FAnchor, 0, std::max(0, FGifImage->Count() - 1));
    // Ordered whichever way the selection was made: anchor 7 and current 3 give 3..7.
    return {std::min(anchor, current), std::max(anchor, current)};
}

void TPreviewForm::ShowSelection()
{
    const auto [first, last] = Selection();
    // -1 makes the strip clear its selection when there are no frames.
    FUi->FrameStrip->ShowSelection(first, last, FGifImage->Count() > 0 ? CurrentFrame() : -1);
}

void TPreviewForm::SelectFrame(int index, bool extend)
{
    const int count = FGifImage->Count();
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    // Extending keeps the anchor, so the selection runs from it to index.
    if (!extend)
        FAnchor = index;
    // The slider is moved with FSyncing raised. If it already sits on the frame, setValue emits
    // nothing, so the still is shown directly.
    FSyncing = true;
    if (FUi->GifTrackBack->value() != index + 1)
        FUi->GifTrackBack->setValue(index + 1);
    else
        ShowStill(index);
    FSyncing = false;
    ShowSelection();
}

void TPreviewForm::SelectAll()
{
    // Anchor at the first frame, then extend to the last, selects them all.
    FAnchor = 0;
    SelectFrame(FGifImage->Count() - 1, true);
}

void TPreviewForm::Edit(const std::function<void(TGifImage&)>& edit, int current)
{
    if (FSaving)
        return;
    // The state before the edit is copied first and pushed after it, so Undo returns to it.
    TEditHistory::TState before{*FGifImage, CurrentFrame(), FAnchor};
    edit(*FGifImage);
    FHistory->Push(std::move(before));
    FGifSaved = false;
    // The anchor joins the new current frame, so the selection shrinks to that one frame.
    FAnchor = std::clamp(current, 0, std::max(0, FGifImage->Count() - 1));
    EditDone(current);
}

void TPreviewForm::EditDone(int current)
{
    // The slider first, so that the refresh finds it in range and plays the animation (decoding the still picture
    // of the slider's frame first would cost a full picture for nothing).
    const int count = FGifImage->Count();
    FUi->FrameStrip->StripModel()->SetAnimation(FGifImage.get());
    FSyncing = FSkipStill = true;
    // At least 1 so the slider keeps a valid range with no frames.
    FUi->GifTrackBack->setMaximum(std::max(1, count));
    // Example: 3 frames and current 5 put the slider on 3, the last frame.
    FUi->GifTrackBack->setValue(std::clamp(current, 0, std::max(0, count - 1)) + 1);
    FSyncing = FSkipStill = false;
    RefreshPreview();
}

void TPreviewForm::TrimButtonClick()
{
    if (FGifImage->Count() == 0)
        return;
    const auto [first, last] = Selection();
    // Keeping every frame changes nothing, so no history entry is made.
    if (first == 0 && last == FGifImage->Count() - 1)
        return;
    // Frames before first go away, so the current frame moves back by first: selection 3..6 with
    // current 5 ends on frame 2.
    Edit([first, last](TGifImage& gif) { TFrameEdits::Trim(gif, first, last); }, CurrentFrame() - first);
}

void TPreviewForm::DelayButtonClick()
{
    if (FGifImage->Count() == 0 || FSaving)
        return;
    TDelayForm form(this, FGifImage->Frame(CurrentFrame()).Delay());
    if (form.exec() != QDialog::Accepted)
        return;
    // The value is a percent when scaling and a delay in hundredths otherwise.
    ApplyDelay(form.ScalesDelay(), form.ScalesDelay() ? form.Percent() : form.Delay());
}

void TPreviewForm::ApplyDelay(bool scale, int value)
{
    if (FGifImage->Count() == 0)
        return;
    const auto [first, last] = Selection();
    // Edit collapses the anchor onto the current frame, so it is saved here and restored below.
    const int anchor = FAnchor;
    Edit(
        [=](TGifImage& gif) {
            if (scale)
                TFrameEdits::ScaleDelay(gif, first, last, value);
            else
                TFrameEdits::SetDelay(gif, first, last, value);
        },
        CurrentFrame());
    // A change of timing keeps the selection, to be changed again.
    FAnchor = anchor;
    ShowSelection();
}

void TPreviewForm::MergeButtonClick()
{
    // Fewer than two frames have no runs to merge.
    if (FGifImage->Count() < 2)
        return;
    EditInBackground(Translator->GetText(PreviewText::Working), [](TGifImage& gif, const TGifProgress& progress) {
        // Only removed frames count as a change; 0 and -1 (cancelled) leave no history entry.
        return TFrameEdits::MergeIdentical(gif, progress) > 0;
    });
}

void TPreviewForm::ResizeButtonClick()
{
    if (FGifImage->Count() == 0 || FSaving)
        return;
    TResizeForm form(this, FGifImage->ScreenSize());
    if (form.exec() == QDialog::Accepted)
        ApplyResize(form.Result());
}

bool TPreviewForm::ApplyResize(QSize size)
{
    // Resizing to the same size is not an edit.
    if (FGifImage->Count() == 0 || size == FGifImage->ScreenSize())
        return false;
    // At least one thread, whatever idealThreadCount reports.
    const int threads = std::max(1, QThread::idealThreadCount());
    return EditInBackground(Translator->GetText(PreviewText::Working),
                            [size, threads](TGifImage& gif, const TGifProgress& progress) {
                                return TFrameEdits::Resize(gif, size, progress, threads);
                            });
}

bool TPreviewForm::EditInBackground(const QString& text,
                                    const std::function<bool(TGifImage&, const TGifProgress&)>& job)
{
    if (FSaving)
        return false;
    // Shared between the worker and this thread. Cancel and Permille cross threads while the job
    // runs; Changed and Error are written by the worker and read only after wait().
    struct TState
    {
        std::atomic<bool> Cancel{false};
        std::atomic<int> Permille{0};
        bool Changed = false;
        QString Error;
    };
    auto state = std::make_shared<TState>();
    // The job works on a copy, so a cancel or an exception leaves the shown animation untouched.
    auto copy = std::make_shared<TGifImage>(*FGifImage);
    std::unique_ptr<QThread> worker(QThread::create([copy, state, job] {
        TGifProgress progress;
        progress.Cancel = &state->Cancel;
        progress.Report = [&state](int done, int total) {
            // Example: 250 of 1000 done gives 250; a total of 0 is treated as 1.
            state->Permille = int(qint64(1000) * done / std::max(1, total));
        };
        try {
            // A cancel raised after the job returned true still counts as no change.
            state->Changed = job(*copy, progress) && !state->Cancel;
        } catch (const std::exception& e) {
            state->Error = QString::fromLocal8Bit(e.what());
        }
    }));
    // Nothing else may change the animation meanwhile: the box is modal and the window counts as saving.
    FSaving = true;
    // Points at this edit's cancel flag only while the loop below runs.
    FEditCancel = &state->Cancel;
    QProgressDialog box(text, Translator->GetText(PreviewText::Cancel), 0, 1000, this);
    box.setObjectName(QStringLiteral("EditProgress"));
    box.setWindowModality(Qt::WindowModal);
    // Short jobs end before the box appears.
    box.setMinimumDuration(300);
    // Without these, reaching the maximum would close or reset the box before the loop ends.
    box.setAutoClose(false);
    box.setAutoReset(false);
    // Cancel only raises the flag; the loop still waits for the worker to end.
    connect(&box, &QProgressDialog::canceled, &box, [state] { state->Cancel = true; });
    QTimer poll;
    poll.setInterval(40);
    // Polled every 40 ms from the atomic instead of having the worker touch the box.
    connect(&poll, &QTimer::timeout, &box, [&] { box.setValue(state->Permille.load()); });
    QEventLoop loop;
    // Queued because finished is emitted on the worker's thread; the quit is posted and handled
    // once loop.exec runs, even if the worker ends first.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    poll.start();
    worker->start();
    loop.exec();
    // The thread must have ended before state is read and the QThread is destroyed.
    worker->wait();
    poll.stop();
    box.close();
    FSaving = false;
    FEditCancel = nullptr;
    if (FCloseAfterSave) {
        // The window was closed meanwhile: the edit was cancelled, the close goes on.
        FCloseAfterSave = false;
        reject();
        return false;
    }
    if (!state->Error.isEmpty()) {
        TDialogs::ShowError(state->Error);
        return false;
    }
    if (!state->Changed)
        return false;
    // The result goes in through Edit, so the history records the state before it.
    Edit([&copy](TGifImage& gif) { gif = std::move(*copy); }, CurrentFrame());
    return true;
}

void TPreviewForm::UndoEditClick()
{
    // The animation is moved into state for the history, so both branches below move state.Gif
    // back into FGifImage.
    TEditHistory::TState state{std::move(*FGifImage), CurrentFrame(), FAnchor};
    // FSaving is tested after the move; the branch then returns the animation untouched.
    if (FSaving || !FHistory->Undo(state)) {
        *FGifImage = std::move(state.Gif);
        return;
    }
    *FGifImage = std::move(state.Gif);
    FAnchor = state.Anchor;
    FGifSaved = false;
    EditDone(state.Current);
}

void TPreviewForm::RedoEditClick()
{
    TEditHistory::TState state{std::move(*FGifImage), CurrentFrame(), FAnchor};
    if (FSaving || !FHistory->Redo(state)) {
        *FGifImage = std::move(state.Gif);
        return;
    }
    *FGifImage = std::move(state.Gif);
    FAnchor = state.Anchor;
    FGifSaved = false;
    EditDone(state.Current);
}

bool TPreviewForm::CanUndoEdit() const
{
    return FHistory->CanUndo();
}

bool TPreviewForm::CanRedoEdit() const
{
    return FHistory->CanRedo();
}

void TPreviewForm::CancelSizeEstimate()
{
    // Tells a running estimate to stop; its result would carry an old generation anyway.
    if (FEstimateCancel)
        *FEstimateCancel = true;
    FEstimateCancel.reset();
}

void TPreviewForm::StartSizeEstimate()
{
    CancelSizeEstimate();
    // -1 means no optimised size is known.
    FOptimizedSize = -1;
    // A new generation makes the main thread ignore results of every earlier estimate.
    ++FEstimateGeneration;
    if (!ProgramSettings.OptimizeGifOnSave || FGifImage->Count() == 0)
        return;
    // The file the save would write, optimised as the save does, on a copy that shares the pictures.
    std::shared_ptr<TGifImage> copy = SaveCopy();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FEstimateCancel = cancel;
    // The form may be gone before the pool task ends; the posted call checks this pointer.
    QPointer<TPreviewForm> self(this);
    const quint64 generation = FEstimateGeneration;
    QThreadPool::globalInstance()->start([copy, cancel, self, generation] {
        TGifProgress progress;
        progress.Cancel = cancel.get();
        qint64 size = -1;
        try {
            // One thread: the window, its player and its thumbnails keep the other cores. The file is the same
            // whatever the count, so the size is the save's.
            if (copy->Optimize(TGifOptimizeOptions{.Crop = true, .Merge = true, .Threads = 1}, progress) && !*cancel)
                size = copy->SizeOfGif();
        } catch (const std::exception&) {
            size = -1;
        }
        // A failed or cancelled estimate posts nothing, so the size stays unknown.
        if (size < 0)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, size] {
                // Dropped if the form is gone or a later edit started a newer estimate.
                if (!self || self->FEstimateGeneration != generation)
                    return;
                self->FOptimizedSize = size;
                // The estimate has ended, so its cancel flag is let go.
                self->FEstimateCancel.reset();
                self->UpdateInformation();
                Q_EMIT self->OptimizedSizeKnown(size);
            },
            Qt::QueuedConnection);
    });
}
