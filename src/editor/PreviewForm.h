#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QMovie;
class TGifImage;
class TGifStreamDevice;
class TSaveForm;
class TTaskbarService;
class TTranslator;

namespace Ui {
class TPreviewForm;
}

// The frame editor: steps through the frames of its own copy of a recording, deletes frames, plays the
// animation, resets the edits to the recording as processing left it, and saves the result as a GIF file.
// Closing without saving asks first.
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

    void DeleteButtonClick();
    void PlayButtonClick();
    void UndoButtonClick();
    // Returns once the save has ended; the writing runs on a worker with a progress dialog (Cancel) over
    // the window meanwhile.
    void SaveButtonClick();
    // Where the save's taskbar progress goes; none: the platform's.
    void SetTaskbarService(std::shared_ptr<TTaskbarService> service) { FTaskbarService = std::move(service); }

    // The comment every saved file carries, as written (text and line break in the system's 8-bit
    // encoding, UTF-8 where it has none).
    static QByteArray CommentText();

public Q_SLOTS:
    // Every way of closing (Close, Esc, the close box) comes here: asks first when the animation is unsaved.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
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
    TSaveForm* FSaveForm = nullptr;
    std::shared_ptr<TTaskbarService> FTaskbarService;
    // The size of the last refresh, taken before the loop extension is added.
    qint64 FGifSize = 0;

    // The animation the picture view plays: the movie reads the file the animation would be saved as, one
    // frame's picture at a time, so that playing a long recording holds no second copy of it.
    std::unique_ptr<TGifStreamDevice> FMovieDevice;
    std::unique_ptr<QMovie> FMovie;
};
