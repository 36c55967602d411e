#pragma once

#include "processing/FrameProcessing.h"
#include "processing/FrameSequence.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Prepares the frames of a recording on worker threads, a few ahead of the one the caller takes, while the
// caller appends frames in capture order. Each frame is imported with the one before (TFrameChain), so the
// imports run one after the other on a thread of their own; the workers read, transform and extend the
// bitmaps ahead of them, and import those that changed almost everywhere, which do not need the frame
// before. A bitmap equal to the one before it gives the same frame; it is not prepared again
// but copied from the frame before. Every frame has the size of the largest of the recording, its own
// picture at the top left and black around it.
class TFramePipeline
{
public:
    // The frames are read one at a time as the workers need them; the sequence must outlive the pipeline.
    // first: the frames before it are done already (Next starts there).
    TFramePipeline(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi, int threads,
                   int first = 0);
    // Bitmaps in a list, which must outlive the pipeline; the list stays as it is.
    TFramePipeline(const QList<QImage>& bitmaps, const TCaptureSettings& settings, qreal dpi, int threads);
    // Waits for the workers.
    ~TFramePipeline();
    TFramePipeline(const TFramePipeline&) = delete;
    TFramePipeline& operator=(const TFramePipeline&) = delete;

    int Count() const { return FCount; }
    // The size every frame of these frames is extended to: that of the largest after the transforms.
    static QSize Canvas(const TFrameSequence& frames, const TCaptureSettings& settings);
    // The next frame in capture order, without extensions; `previous` is the frame taken before (needed
    // for a repeated bitmap, and by the first call when frames before `first` were made elsewhere: the
    // chain goes on from it). Rethrows what went wrong on the worker.
    TGifFrame Next(const TGifFrame* previous);
    // Waits until no worker touches the bitmaps any more.
    void Wait();
    int Repeats() const { return FRepeats; }

private:
    TFramePipeline(std::unique_ptr<TBitmapSequence> own, const TFrameSequence* frames, const TCaptureSettings& settings,
                   qreal dpi, int threads, int first);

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
    };

    QFuture<TBitmap> PrepareBitmap(int index);
    void Submit();
    void Chain();
    void MakeAside(QImage bitmap, std::promise<TPrepared> frame);
    void TakeAside();

    std::unique_ptr<TBitmapSequence> FOwnSequence;
    const TFrameSequence& FFrames;
    int FCount;
    const TCaptureSettings FSettings;
    const qreal FDpi;
    QSize FCanvas;
    QThreadPool FPool;  // bitmaps read, transformed, extended; and the imports made aside
    TFrameChain FChain; // only the chain's thread touches it once the first import is submitted
    // The frame of FChain.Bitmap while a worker still makes it (MakeAside); FChain.Frame is empty meanwhile.
    std::shared_future<TPrepared> FAside;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TJob> FJobs; // imports to make, in capture order
    bool FBusy = false;
    bool FStopping = false;
    std::thread FChainThread; // the imports, one after the other
    int FInFlight;
    int FFirst = 0;
    int FSubmitted = 0;
    int FTaken = 0;
    int FRepeats = 0;
    std::vector<char> FRepeated;
    std::deque<std::future<TPrepared>> FPending; // one per submitted bitmap that is not a repeat
};
