#pragma once

#include "processing/FrameProcessing.h"
#include "processing/FrameSequence.h"

#include <QSize>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Prepares the frames of a recording while it is still being recorded, on one thread (the core the capture
// leaves idle), in capture order, as they arrive, each imported with the one before (TFrameChain). The settings cannot
// change while a capture runs, so what is prepared here is what the processing at Stop would make: Stop takes the
// frames done and prepares only the rest. Every frame must cover the largest frame of the recording; when a larger one
// arrives (the window was made larger) the frames done so far no longer fit and are made again.
class TBackgroundProcessing
{
public:
    // One prepared frame; none for a bitmap equal to the one before it (the frame before, copied, is its frame).
    using TPrepared = std::optional<TGifFrame>;

    // frames must outlive this object. Starts the worker.
    TBackgroundProcessing(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi);
    // Stops the worker (after the frame under way).
    ~TBackgroundProcessing();
    TBackgroundProcessing(const TBackgroundProcessing&) = delete;
    TBackgroundProcessing& operator=(const TBackgroundProcessing&) = delete;

    // Main thread: ends the worker after the frame under way and waits for it.
    void Stop();
    // Main thread, after Stop: the frames prepared from frame 0 on, when they were made for these settings, this
    // resolution and this canvas (the size the whole recording needs); otherwise none. They are handed over.
    std::vector<TPrepared> Take(const TCaptureSettings& settings, qreal dpi, const QSize& canvas);
    // Adds the first `limit` (at most) of the taken frames to the animation, in order, a repeat as a copy of the
    // frame before; returns how many were added: the frame Stop's own processing starts at.
    static int AddTaken(TGifImage& animation, std::vector<TPrepared> ready,
                        int limit = std::numeric_limits<int>::max());
    // Any thread: frames prepared so far.
    int Prepared() const { return FPreparedCount.load(); }
    // Test seam: prepares no more than `frames` frames, so that Stop has a known share left to do.
    void SetLimit(int frames) { FLimit.store(frames); }

private:
    void Work();

    const TFrameSequence& FFrames;
    const TCaptureSettings FSettings;
    const qreal FDpi;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    std::vector<TPrepared> FPrepared; // worker, then Take
    QSize FCanvas;                    // worker, then Take
    bool FFailed = false;             // a frame could not be prepared: Stop's processing meets the error again
    std::atomic<int> FPreparedCount{0};
    std::atomic<int> FLimit{std::numeric_limits<int>::max()};
    std::unique_ptr<QThread> FWorker;
};
