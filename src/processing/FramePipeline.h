#pragma once

#include "processing/FrameProcessing.h"
#include "processing/FrameSequence.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QThreadPool>

#include <deque>
#include <exception>
#include <memory>
#include <vector>

// Prepares the frames of a recording on worker threads, a few ahead of the one the caller takes, so that
// every core works while the caller appends frames in capture order. A bitmap equal to the one before
// it gives the same frame; it is not prepared again but copied from the frame before. Every frame has the
// size of the largest of the recording, its own picture at the top left and black around it.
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
    // for a repeated bitmap). Rethrows what went wrong on the worker.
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

    void Submit();

    std::unique_ptr<TBitmapSequence> FOwnSequence;
    const TFrameSequence& FFrames;
    int FCount;
    const TCaptureSettings FSettings;
    const qreal FDpi;
    QSize FCanvas;
    QThreadPool FPool;
    int FInFlight;
    int FSubmitted = 0;
    int FTaken = 0;
    int FRepeats = 0;
    std::vector<char> FRepeated;
    std::deque<QFuture<TPrepared>> FPending; // one per submitted bitmap that is not a repeat
};
