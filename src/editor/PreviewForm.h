#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class QMovie;
class TEditHistory;
struct TGifProgress;
class TGifImage;
class TGifStreamDevice;
class TSaveForm;
class TTaskbarService;
class TTranslator;

namespace Ui {
class TPreviewForm;
}

// The frame editor: steps through the frames of its own copy of a recording on a slider and a row of
// thumbnails, selects a range of them, deletes or keeps only that range, sets or scales its delays, merges
// repeated frames, resizes the animation, undoes and redoes each edit, plays the animation, resets the edits to
// the recording as processing left it, and saves the result as a GIF file. Closing without saving asks first.
//
// Keys while the window is active: Delete, Ctrl+T (trim), Ctrl+D (timing), Ctrl+M (merge), Ctrl+R (resize),
// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, Ctrl+A, Home, End, Left and Right (with Shift: extend the selection), Ctrl+S,
// Enter (save), Esc (close), F1 (help).
class TPreviewForm : public QDialog
{
    Q_OBJECT

public:
    // Where Undo copies the unedited recording from; asked at each Undo, since the frame window replaces
    // its recording at the next start. None: Undo does nothing.
    using TSource = std::function<const TGifImage*()>;

    explicit TPreviewForm(QWidget* owner, TSource source = {});
    ~TPreviewForm() override;

    // The animation being edited; the opener fills it (a deep copy) before showing the window.
    TGifImage& GifImage() { return *FGifImage; }
    void SetGifImage(const TGifImage& gif);
    // A save has written the file since the window opened or since the last deletion (a failed save clears
    // it, a cancelled one leaves it as it was).
    bool GifSaved() const { return FGifSaved; }

    // Slider range, information line, the loop extension of the first frame, and the animation playing
    // from its first frame.
    void RefreshPreview();

    // The encoded animation the picture view plays, or empty while it shows one frame's still picture.
    QByteArray PlayingAnimation() const;

    // Removes the selected frames (never the last one left).
    void DeleteButtonClick();
    void PlayButtonClick();
    // Back to the recording as processing left it; an edit of its own, which Undo takes back.
    void UndoButtonClick();

    // The frame the slider stands on (from 0), and the selection: the frames from the anchor to it.
    int CurrentFrame() const;
    std::pair<int, int> Selection() const;
    // Makes `index` current; `extend` keeps the anchor, so that the selection runs from it to `index`.
    void SelectFrame(int index, bool extend = false);
    void SelectAll();

    void TrimButtonClick();
    // Opens the timing box for the selection.
    void DelayButtonClick();
    // The timing box's result: delay in hundredths of a second, or a percentage to scale by.
    void ApplyDelay(bool scale, int value);
    void MergeButtonClick();
    // Opens the resize box.
    void ResizeButtonClick();
    // Scales every frame to an animation of `size`; false when it failed or was cancelled.
    bool ApplyResize(QSize size);
    void UndoEditClick();
    void RedoEditClick();
    bool CanUndoEdit() const;
    bool CanRedoEdit() const;

    // The size the information line shows: with optimisation on, the size of the optimised file once it is
    // known, else the plain size of the last refresh.
    qint64 ShownSize() const;
    // With optimisation on: the optimised size of the current animation is known.
    bool OptimizedSizeReady() const { return FOptimizedSize >= 0; }
    // Returns once the save has ended; the writing runs on a worker with a progress dialog (Cancel) over
    // the window meanwhile.
    void SaveButtonClick();
    // Where the save's taskbar progress goes; none: the platform's.
    void SetTaskbarService(std::shared_ptr<TTaskbarService> service) { FTaskbarService = std::move(service); }

    // The comment every saved file carries, as written (text and line break in the system's 8-bit
    // encoding, UTF-8 where it has none).
    static QByteArray CommentText();

Q_SIGNALS:
    // The optimised size of the current animation is known.
    void OptimizedSizeKnown(qint64 size);

public Q_SLOTS:
    // Every way of closing (Close, Esc, the close box) comes here: asks first when the animation is unsaved.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void GifTrackBackChange(int position);
    void ShowPositionTip(int position);
    void UpdateInformation();
    void ShowAnimation();
    void ShowStill(int index);
    void CreateCommands();
    void UpdateCommands();
    void ShowSelection();
    // Every edit: its state before goes to the history, the animation changes, the window follows.
    void Edit(const std::function<void(TGifImage&)>& edit, int current);
    void EditDone(int current);
    // Runs `job` on a copy of the animation on a worker while a progress box shows; the copy replaces the
    // animation (an edit) when the job returns true.
    bool EditInBackground(const QString& text, const std::function<bool(TGifImage&, const TGifProgress&)>& job);
    // The copy a save writes: the loop and comment extensions of the first frame as the loop box says.
    std::shared_ptr<TGifImage> SaveCopy() const;
    void StartSizeEstimate();
    void CancelSizeEstimate();
    // Optimises (when asked) and writes gif on a worker while a progress dialog runs; true when written.
    bool WriteInBackground(std::shared_ptr<TGifImage> gif, const QString& fileName, bool optimize);

    std::unique_ptr<Ui::TPreviewForm> FUi;
    std::unique_ptr<TGifImage> FGifImage;
    TSource FSource;
    TTranslator* Translator = nullptr;
    bool FGifSaved = false;
    bool FShown = false;
    // A save is running: nothing may change the animation, and a close waits for the save to stop.
    bool FSaving = false;
    bool FCloseAfterSave = false;
    // While an edit runs in the background (merge, resize): stops it.
    std::atomic<bool>* FEditCancel = nullptr;
    TSaveForm* FSaveForm = nullptr;
    std::shared_ptr<TTaskbarService> FTaskbarService;
    // The size of the last refresh, taken before the loop extension is added.
    qint64 FGifSize = 0;
    // The size of the file a save with optimisation writes, or -1 while it is being worked out (or off).
    qint64 FOptimizedSize = -1;
    std::shared_ptr<std::atomic<bool>> FEstimateCancel;
    quint64 FEstimateGeneration = 0;
    std::unique_ptr<TEditHistory> FHistory;
    // The other end of the selection (the slider's frame is the current end).
    int FAnchor = 0;
    // The slider is being set by the window, not the user: the selection stays.
    bool FSyncing = false;
    // The slider is set just before a refresh plays the animation: its frame's still picture would not show.
    bool FSkipStill = false;

    // The animation the picture view plays: the movie reads the file the animation would be saved as, one
    // frame's picture at a time, so that playing a long recording holds no second copy of it.
    std::unique_ptr<TGifStreamDevice> FMovieDevice;
    std::unique_ptr<QMovie> FMovie;
};
