/*
 * A single low-priority worker prepares a recording's frames in capture order while it runs,
 * importing each against the one before. Each time frames arrive, Work grows the canvas to fit the
 * largest of them and starts again from frame 0 if it grew. Stop ends the worker; Take then hands
 * over the prepared frames only if settings, dpi and canvas still match; AddTaken appends them to
 * an animation. Calls must go Stop, then Take, then AddTaken.
 */
#include "processing/BackgroundProcessing.h"

#include <QThread>

#include <chrono>

namespace {

// Any difference in these fields makes Take discard everything the worker made.
bool SameSettings(const TCaptureSettings& a, const TCaptureSettings& b)
{
    return a.CapturePercentage == b.CapturePercentage && a.CaptureWidth == b.CaptureWidth &&
           a.CaptureHeight == b.CaptureHeight && a.CaptureInGrayscale == b.CaptureInGrayscale &&
           a.ProgramUrlOnGif == b.ProgramUrlOnGif;
}

} // namespace

// FWorker is declared last, so Work starts only after every member it reads is initialised.
TBackgroundProcessing::TBackgroundProcessing(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi)
    : FFrames(frames), FSettings(settings), FDpi(dpi), FWorker(QThread::create([this] { Work(); }))
{
    // Below the capture thread and the user interface: it uses what they leave.
    FWorker->start(QThread::LowPriority);
}

TBackgroundProcessing::~TBackgroundProcessing()
{
    Stop();
}

// Calling it again, as the destructor does after an explicit Stop, only waits on a thread that has
// already finished.
void TBackgroundProcessing::Stop()
{
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    FWorker->wait();
}

std::vector<TBackgroundProcessing::TPrepared> TBackgroundProcessing::Take(const TCaptureSettings& settings, qreal dpi,
                                                                          const QSize& canvas)
{
    // Once the worker has ended, FPrepared and FCanvas are read here without the lock.
    Stop();
    // If a larger frame arrived after the worker's last pass, FCanvas is smaller than canvas and
    // nothing is handed over.
    if (!SameSettings(settings, FSettings) || dpi != FDpi || canvas != FCanvas)
        return {};
    return std::move(FPrepared);
}

void TBackgroundProcessing::Work()
{
    int next = 0;
    int sized = 0; // frames whose size is in FCanvas
    TFrameChain chain;
    for (;;) {
        {
            std::lock_guard lock(FLock);
            if (FStopping || FFailed)
                return;
        }
        const int count = FFrames.Count();
        QSize canvas = FCanvas;
        // sized keeps its value across passes, so each frame's size is measured only once.
        for (; sized < count; ++sized)
            canvas = canvas.expandedTo(TFrameProcessing::TransformedSize(FFrames.FrameSize(sized), FSettings));
        if (canvas != FCanvas) {
            // A larger frame: what was made for the smaller canvas would show the wrong picture size.
            std::lock_guard lock(FLock);
            FCanvas = canvas;
            FPrepared.clear();
            FPreparedCount.store(0);
            next = 0;
            // Clearing the chain makes frame 0 be imported alone again.
            chain.Clear();
        }
        if (next >= count || next >= FLimit.load()) {
            // Nothing to do until a frame comes: wait a little rather than spin.
            std::unique_lock lock(FLock);
            // The timeout, not a notification, is what makes the loop see new frames.
            FWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return FStopping; });
            continue;
        }
        TPrepared prepared;
        try {
            // A repeat pushes an empty optional, so FPrepared's indices stay equal to frame
            // indices.
            if (!FFrames.IsRepeat(next)) {
                QImage bitmap = FFrames.Frame(next);
                TFrameProcessing::PrepareBitmap(bitmap, FSettings, FCanvas);
                prepared = TFrameProcessing::ChainFrame(std::move(bitmap), FSettings, FDpi, chain);
            }
        } catch (...) {
            std::lock_guard lock(FLock);
            FFailed = true;
            return;
        }
        std::lock_guard lock(FLock);
        FPrepared.push_back(std::move(prepared));
        FPreparedCount.store(int(FPrepared.size()));
        ++next;
    }
}

int TBackgroundProcessing::AddTaken(TGifImage& animation, std::vector<TPrepared> ready, int limit)
{
    const int count = std::min(limit, static_cast<int>(ready.size()));
    for (int i = 0; i < count; ++i) {
        if (ready[size_t(i)]) {
            TFrameProcessing::AddFrame(animation, std::move(*ready[size_t(i)]));
        } else {
            // The repeat is copied from animation frame i-1, which is the previous entry only if
            // the animation was empty on entry.
            TGifFrame repeat(animation.Frame(i - 1));
            repeat.ClearExtensions();
            TFrameProcessing::AddFrame(animation, std::move(repeat));
        }
    }
    // For example, with limit 5 and 3 ready frames, 3 are added, and Stop's processing starts at
    // frame 3.
    return count;
}
