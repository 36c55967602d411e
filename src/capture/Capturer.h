#pragma once

#include "capture/FrameStore.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

class QWidget;

// Records the screen under the opening of the frame window: one frame at once, then one every 150 ms,
// each a Format_BGR888 image of the opening in physical pixels, optionally with the pointer drawn in.
// One object serves one capture. It is created not running; its owner starts it with start().
// The frames are not kept as raw bitmaps, which at 1920 x 1080 would fill 8 GB of memory in four minutes and
// lose the whole recording to the kernel: the frame store keeps them compressed (and past its memory budget
// on disk) and hands them back one at a time, in the same order and bit for bit the same.
//
// Errors are caught on the capture thread. These end the recording: the thread body returns, the frames
// taken so far stay in BitmapList, and CaptureFailed tells why:
//  - the screen cannot be opened at the start (no display, no connection, a screen we cannot read);
//    the reason is the source's LastError;
//  - the source says the screen is gone for good (EScreenLost: the connection to the display broke);
//  - MaxFailedFramesInRow copies in a row failed (1.5 s at the usual pace); the reason is the last one's;
//  - the screen has shown no picture at all for the first-picture time after it opened (a shared screen
//    whose stream runs but sends nothing): ScreenSentNothing() is then true, and the frames recorded (all
//    black) are worth nothing;
//  - a screen that finds the opening itself has shown pictures for that time, none of them with the opening
//    in it (the user shared a monitor that does not show the frame): OpeningNotFound() is then true, the
//    frames (black) are worth nothing, and the source forgets the screen chosen so that the next recording
//    asks again;
//  - such a screen showed the opening, but none of its pictures for that time since the frame moved (to a
//    monitor not shared): OpeningLeft() is then true, the frames until then are kept (those of that time
//    repeat the last one), and the screen chosen is forgotten as well.
// Any other failure of one frame (the server refused one copy, sent a short image, no memory for one
// frame) is retried: that frame is skipped, counted in FailedFrames, and the next pass tries again at
// the usual pace. A failed frame does not move the counter.
//
// The counter update FramesCounted is emitted on the capture thread; connect it with
// Qt::BlockingQueuedConnection so the label is set before the next frame. Every wait of the main thread
// for this thread must keep serving that call: use WaitForEnd, or delete the object, never a bare wait().
class TCapturer : public QThread
{
    Q_OBJECT

public:
    static constexpr int MaxFailedFramesInRow = 10;
    static constexpr std::chrono::milliseconds DefaultFirstPictureTime{5000};

    // holeForm: the frameless frame window (not owned); its outer geometry is followed for every frame.
    // source: nullptr picks the backend of the running platform.
    explicit TCapturer(QWidget* holeForm, std::shared_ptr<TScreenSource> source = nullptr);
    // Ends the thread if it still runs (serving a pending counter update meanwhile), then releases the
    // frames.
    ~TCapturer() override;

    // Any thread.
    bool IsRunning() const { return FIsRunning.load(); }
    bool IsPaused() const { return FIsPaused.load(); }
    int CaptureNum() const { return FCaptureNum.load(); }
    // Copies of the screen that failed in this capture, the fatal one included.
    int FailedFrames() const { return FFailedFrames.load(); }
    bool DrawCursor() const { return FDrawCursor.load(); }
    // Whether the thread may first wait for the user to choose the screen (ScreenOpened then follows). Any thread.
    bool OpenAsksUser() const { return FSource && FSource->OpenAsksUser(); }
    // After CaptureFailed: whether the recording ended because the screen never showed a picture.
    bool ScreenSentNothing() const { return FSentNothing.load(); }
    // After CaptureFailed: whether the recording ended because the shared screen never showed the frame.
    bool OpeningNotFound() const { return FOpeningNotFound.load(); }
    // After CaptureFailed: whether the recording ended because the frame left the shared screen.
    bool OpeningLeft() const { return FOpeningLeft.load(); }

    // Main thread; a change takes effect at the next pass.
    void PauseCapture() { FIsPaused.store(true); }
    void ResumeCapture() { FIsPaused.store(false); }
    // Main thread, before start().
    void SetDrawCursor(bool draw) { FDrawCursor.store(draw); }
    // Main thread, before start(); 150 ms unless a test needs a slower pace.
    void SetFramePeriod(std::chrono::milliseconds period) { FFramePeriod = period; }
    // Main thread, before start(): how long an opened screen may show no picture, or pictures without the
    // opening (while not paused), before the recording ends.
    void SetFirstPictureTime(std::chrono::milliseconds time) { FFirstPictureTime = time; }

    // The frames, oldest first, compressed and read back one at a time. The capture thread appends to it; any
    // thread may read the frames stored.
    TFrameStore& BitmapList() { return *FBitmapList; }

    // Main thread: waits until the thread body has ended, serving the counter update meanwhile.
    // timeoutMs < 0 waits for good; false when the time ran out.
    bool WaitForEnd(int timeoutMs = -1);

Q_SIGNALS:
    // Capture thread: the screen is open (the user chose it where asked); frames follow. Connect it queued.
    void ScreenOpened();
    // Capture thread: the number of frames so far, after each frame.
    void FramesCounted(int captureNum);
    // Capture thread, as the thread body's last act: the recording ended by itself, for reason (plain
    // words from the screen source, not translated). Connect it queued.
    void CaptureFailed(const QString& reason);
    // Capture thread: the frame store has no room left (memory budget spent, disk nearly full), so the
    // capture paused itself; every frame so far is kept. reason: plain words, not translated. Connect it
    // queued.
    void CaptureSelfPaused(const QString& reason);

protected:
    // Execute: the thread body.
    void run() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the capture thread needs of the window, published by the main thread as one piece.
    struct THoleGeometry
    {
        QRect Hole;         // physical pixels, screen coordinates
        qreal Ratio = 1;    // device pixels per logical pixel on the window's screen
        QRegion Screens;    // physical pixels: the union of all screens
        QSize LogicalOuter; // the window's outer size in logical pixels
    };

    void PublishHoleGeometry();
    THoleGeometry HoleGeometry() const;
    QString CaptureFrames();
    void CaptureFrame();
    bool SleepPeriod();
    void PrepareNextFrame();

    QPointer<QWidget> FHoleForm;
    quintptr FHoleWindow = 0; // the native window, for asking the window system where it is
    std::shared_ptr<TScreenSource> FSource;
    TScreenSource* FDesktopDC = nullptr; // the screen once opened; none if it could not be (capture thread only)
    std::atomic<bool> FIsPaused{false};
    std::atomic<bool> FDrawCursor{false};
    std::atomic<int> FCaptureNum{0};
    std::atomic<int> FFailedFrames{0};
    std::atomic<bool> FIsRunning{false};
    std::unique_ptr<TFrameStore> FBitmapList;
    QImage FNextFrame;    // memory made ready for the next frame (capture thread only)
    QSize FLastFrameSize; // of a source that finds the opening itself (capture thread only)
    // Whether such a source has shown the opening since the start (capture thread only).
    bool FOpeningSeen = false;
    std::chrono::milliseconds FFramePeriod{150};
    std::chrono::milliseconds FFirstPictureTime{DefaultFirstPictureTime};
    std::atomic<bool> FSentNothing{false};
    std::atomic<bool> FOpeningNotFound{false};
    std::atomic<bool> FOpeningLeft{false};
    // Raised by the main thread whenever the frame may have moved or changed its size; the opening
    // tracker keeps cutting a covered opening at its last place only while this stands.
    std::shared_ptr<std::atomic<quint64>> FFrameMoves = std::make_shared<std::atomic<quint64>>(0);
    bool FDragging = false; // main thread: a press on the frame whose release has not come

    mutable QMutex FGeometryLock;
    THoleGeometry FGeometry;
};
