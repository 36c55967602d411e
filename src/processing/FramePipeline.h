#pragma once

#include "processing/FrameProcessing.h"
#include "processing/FrameSequence.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Turns the bitmaps of a recording into the frames of its animation, one way from the first frame to the last.
// Each frame is imported with the one before (TFrameChain), so the imports run one after the other on a
// thread of their own, which owns the chain throughout.
//
// While the recording runs the pipeline is fed: the sequence grows, and the chain's thread prepares each new
// frame as it is stored, in capture order, with the workers on what the capture leaves of both cores. The settings
// cannot change while a capture runs, so what it makes is what Stop needs. Every frame must cover the largest frame of
// the recording; when a larger one arrives (the window was made larger) the frames made so far no longer fit and are
// made again.
//
// At Stop it drains (Drain): the frames made while recording are handed out as they are, and the workers read,
// transform and extend the bitmaps after them, a few ahead of the one the caller takes; the chain goes on from
// the last frame it made, and imports with all the workers. A picture that changed almost everywhere does not
// need the frame before: it is imported on a worker beside the chain. A frame made in the chain is encoded
// (compacted) on a worker while the chain goes on. A bitmap equal to the one before it gives the same frame;
// it is not prepared again but copied from the frame before. Every frame has the size of the
// largest of the recording, its own picture at the top left and black around it.
class TFramePipeline
{
public:
    // Recording: frames are prepared as the sequence grows, until Drain. The sequence must outlive the pipeline.
    TFramePipeline(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi);
    // A sequence that is complete (it must outlive the pipeline), drained at once on `threads` workers.
    TFramePipeline(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi, int threads);
    // Bitmaps in a list, which must outlive the pipeline; the list stays as it is. Drained at once.
    TFramePipeline(const QList<QImage>& bitmaps, const TCaptureSettings& settings, qreal dpi, int threads);
    // Stops the chain's thread after the frame under way, and waits for the workers.
    ~TFramePipeline();
    TFramePipeline(const TFramePipeline&) = delete;
    TFramePipeline& operator=(const TFramePipeline&) = delete;

    // The size every frame of these frames is extended to: that of the largest after the transforms.
    static QSize Canvas(const TFrameSequence& frames, const TCaptureSettings& settings);

    // Main thread, once, when no frame comes any more (Stop): ends the preparing while recording after the frame
    // under way, and makes the rest on `threads` workers with these settings and this resolution. The frames made
    // while recording are kept when they were made for the same settings, resolution and canvas (otherwise all
    // are made again). Returns how many are kept: Next hands them out as soon as their workers are done.
    int Drain(const TCaptureSettings& settings, qreal dpi, int threads);
    // After Drain: the number of frames.
    int Count() const { return FCount; }
    // After Drain: the next frame in capture order, without extensions; `previous` is the frame taken before
    // (needed for a repeated bitmap). Rethrows what went wrong on the thread that made it.
    TGifFrame Next(const TGifFrame* previous);
    // After Drain: waits until no worker touches the bitmaps any more.
    void Wait();
    // Repeated bitmaps handed out as copies so far.
    int Repeats() const { return FRepeats; }

    // Any thread: frames prepared while recording so far.
    int Prepared() const { return FMadeCount.load(); }
    // Test seam: prepares no more than `frames` frames while recording, so that Stop has a known share left.
    void SetLimit(int frames) { FLimit.store(frames); }

private:
    TFramePipeline(std::unique_ptr<TBitmapSequence> own, const TFrameSequence* frames, const TCaptureSettings& settings,
                   qreal dpi, bool recording);

    struct TPrepared
    {
        TGifFrame Frame;
        std::exception_ptr Error;
    };
    struct TBitmap
    {
        QImage Bitmap;
        std::exception_ptr Error;
    };
    struct TJob
    {
        QFuture<TBitmap> Bitmap;
        std::promise<TPrepared> Frame;
        // What a worker works out ahead (LookAhead), when it does: whether the bitmap is taken exactly (and so
        // needs no frame before), then its TGifFrame::AloneError.
        std::shared_future<bool> Exact;
        std::shared_future<qint64> AloneError;
    };

    // The chain's thread: records, then imports what Drain submits.
    void Run();
    void Record();
    bool RecordNext(int index);
    void Import();
    void ImportJob(TJob& job);
    // The chain's thread: makes the frame of a prepared bitmap, in capture order, and leaves what need not hold
    // up the chain (the import of a picture that changed almost everywhere, the encoding) to a worker.
    void Start(QImage bitmap, std::promise<TPrepared> frame, const std::shared_future<bool>& exact = {},
               const std::shared_future<qint64>& aloneError = {});
    // The chain's thread, as it starts on `bitmap`: has a worker find out, while this frame is made, what the next
    // bitmap (when it is ready and follows this one closely enough to be chained) needs of its own: whether it is
    // taken exactly, and otherwise its AloneError.
    void LookAhead(const QImage& bitmap);
    void Finish(TGifFrame frame, std::promise<TPrepared> result);
    void MakeAside(QImage bitmap, std::promise<TPrepared> frame);
    void TakeAside();
    // The chain's thread, before it hands a frame to a worker: waits while as many are being made as there are
    // workers and one more. Release: a worker is done with one.
    void Reserve();
    void Release();
    // Draining, on the caller's thread.
    QFuture<TBitmap> PrepareBitmap(int index);
    void Submit();

    std::unique_ptr<TBitmapSequence> FOwnSequence;
    const TFrameSequence& FFrames;
    // Fixed while the chain's thread records; set again by Drain before anything is submitted.
    TCaptureSettings FSettings;
    qreal FDpi;
    QSize FCanvas;
    QThreadPool FPool;  // bitmaps read, transformed, extended; and the imports made aside
    TFrameChain FChain; // only the chain's thread touches it, but in Drain while that thread waits
    // The frame of FChain.Bitmap while a worker still makes it (MakeAside); FChain.Frame is empty meanwhile.
    std::shared_future<TPrepared> FAside;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FRecording;           // asked to prepare frames as they come
    bool FRecordEnded = false; // the chain's thread has stopped recording
    bool FStopping = false;
    std::deque<TJob> FJobs; // imports to make, in capture order
    bool FBusy = false;
    int FWorking = 0; // frames handed to workers and not finished

    // Made while recording, from frame 0 on, as a worker may still finish them; no future (not valid) for a
    // repeated bitmap. The chain's thread fills it under FLock until it stops recording; then Next hands it out.
    std::vector<std::future<TPrepared>> FMade;
    std::exception_ptr FMadeError; // the frame after FMade could not be made
    std::atomic<int> FMadeCount{0};
    std::atomic<int> FLimit{std::numeric_limits<int>::max()};

    int FCount = 0;
    int FKept = 0; // frames of FMade that Next hands out
    int FInFlight = 1;
    int FSubmitted = 0;
    int FTaken = 0;
    int FRepeats = 0;
    std::vector<char> FRepeated;
    std::deque<std::future<TPrepared>> FPending; // one per submitted bitmap that is not a repeat
    std::unique_ptr<QThread> FChainThread;       // last: started once everything above is there
};
