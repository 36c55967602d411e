#include "processing/FramePipeline.h"

#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

TFramePipeline::TFramePipeline(const QList<QImage>& bitmaps, const TCaptureSettings& settings, qreal dpi, int threads)
    : TFramePipeline(std::make_unique<TBitmapSequence>(bitmaps), nullptr, settings, dpi, threads, 0)
{
}

TFramePipeline::TFramePipeline(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi, int threads,
                               int first)
    : TFramePipeline(nullptr, &frames, settings, dpi, threads, first)
{
}

TFramePipeline::TFramePipeline(std::unique_ptr<TBitmapSequence> own, const TFrameSequence* frames,
                               const TCaptureSettings& settings, qreal dpi, int threads, int first)
    : FOwnSequence(std::move(own)), FFrames(frames ? *frames : *FOwnSequence), FCount(FFrames.Count()),
      FSettings(settings), FDpi(dpi), FRepeated(static_cast<size_t>(FCount), 0)
{
    FCanvas = Canvas(FFrames, settings);
    FFirst = FSubmitted = FTaken = std::clamp(first, 0, FCount);
    FPool.setMaxThreadCount(std::max(1, threads));
    FChainThread = std::thread([this] { Chain(); });
    // One more than the workers, so that a worker that finishes finds the next bitmap waiting.
    FInFlight = FPool.maxThreadCount() + 1;
}

QSize TFramePipeline::Canvas(const TFrameSequence& frames, const TCaptureSettings& settings)
{
    // Bitmaps differ in size when the frame window was resized while recording; the largest is known
    // before the first frame is made.
    QSize canvas;
    for (int i = 0; i < frames.Count(); ++i)
        canvas = canvas.expandedTo(TFrameProcessing::TransformedSize(frames.FrameSize(i), settings));
    return canvas;
}

TFramePipeline::~TFramePipeline()
{
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        // Frames nobody will take are not made.
        FJobs.clear();
    }
    FWake.notify_all();
    FChainThread.join();
    FPool.waitForDone();
}

void TFramePipeline::Wait()
{
    {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return FJobs.empty() && !FBusy; });
    }
    FPool.waitForDone();
}

void TFramePipeline::Chain()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
            if (FStopping)
                return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
            FBusy = true;
        }
        TPrepared prepared;
        bool aside = false;
        try {
            TBitmap ready = job.Bitmap.takeResult();
            if (ready.Error)
                std::rethrow_exception(ready.Error);
            if (!FChain.Bitmap.isNull() && TGifFrame::MayUsePrevious(ready.Bitmap, FChain.Bitmap)) {
                TakeAside();
                prepared.Frame = TFrameProcessing::ChainFrame(std::move(ready.Bitmap), FSettings, FDpi, FChain,
                                                              FPool.maxThreadCount());
            } else {
                MakeAside(std::move(ready.Bitmap), std::move(job.Frame));
                aside = true;
            }
        } catch (...) {
            // The frames after this one are imported without it; the caller stops at this one.
            FChain.Clear();
            FAside = {};
            prepared.Error = std::current_exception();
        }
        if (!aside)
            job.Frame.set_value(std::move(prepared));
        {
            std::lock_guard lock(FLock);
            FBusy = false;
        }
        FWake.notify_all();
    }
}

void TFramePipeline::MakeAside(QImage bitmap, std::promise<TPrepared> frame)
{
    // A picture that changed almost everywhere is reduced as if alone: on a worker, while the chain goes on
    // with the next bitmap, so that both cores work on pictures that change everywhere (a video, a page
    // scrolling). The next import that does use it waits for it (TakeAside).
    auto result = std::make_shared<std::promise<TPrepared>>(std::move(frame));
    auto made = std::make_shared<std::promise<TPrepared>>();
    FAside = made->get_future().share();
    FChain.Bitmap = bitmap;
    FChain.Frame = TGifFrame();
    FPool.start([bitmap = std::move(bitmap), settings = FSettings, dpi = FDpi, result, made] {
        TPrepared prepared;
        try {
            prepared.Frame = TFrameProcessing::MakeFrame(bitmap, settings, dpi);
        } catch (...) {
            prepared.Error = std::current_exception();
        }
        made->set_value(prepared);
        result->set_value(std::move(prepared));
    });
}

void TFramePipeline::TakeAside()
{
    if (!FAside.valid())
        return;
    const TPrepared made = FAside.get();
    FAside = {};
    if (made.Error)
        FChain.Clear(); // as when it failed in the chain: the next is imported without it
    else
        FChain.Frame = made.Frame;
}

QFuture<TFramePipeline::TBitmap> TFramePipeline::PrepareBitmap(int index)
{
    // Read here, in order, so that a store coding each frame against the one before decodes each once.
    QImage bitmap = FFrames.Frame(index);
    return QtConcurrent::run(&FPool, [bitmap = std::move(bitmap), settings = FSettings, canvas = FCanvas]() mutable {
        TBitmap prepared;
        try {
            TFrameProcessing::PrepareBitmap(bitmap, settings, canvas);
            prepared.Bitmap = std::move(bitmap);
        } catch (...) {
            prepared.Error = std::current_exception();
        }
        return prepared;
    });
}

void TFramePipeline::Submit()
{
    while (FSubmitted < Count() && static_cast<int>(FPending.size()) < FInFlight) {
        const int index = FSubmitted++;
        FRepeated[size_t(index)] = FFrames.IsRepeat(index);
        if (FRepeated[size_t(index)])
            continue;
        TJob job{PrepareBitmap(index), {}};
        FPending.push_back(job.Frame.get_future());
        {
            std::lock_guard lock(FLock);
            FJobs.push_back(std::move(job));
        }
        FWake.notify_all();
    }
}

TGifFrame TFramePipeline::Next(const TGifFrame* previous)
{
    if (FTaken == FFirst && FFirst > 0 && FFirst < Count() && previous) {
        // Frames before this one were made elsewhere: the chain goes on from the last of them.
        TBitmap before = PrepareBitmap(FTaken - 1).takeResult();
        if (before.Error)
            std::rethrow_exception(before.Error);
        FChain.Bitmap = std::move(before.Bitmap);
        FChain.Frame = *previous;
        FChain.Frame.ClearExtensions();
    }
    Submit();
    const int index = FTaken++;
    if (FRepeated[size_t(index)]) {
        if (!previous)
            throw std::logic_error("a repeated frame needs the frame before it");
        ++FRepeats;
        TGifFrame copy(*previous);
        copy.ClearExtensions();
        return copy;
    }
    TPrepared prepared = FPending.front().get();
    FPending.pop_front();
    Submit();
    if (prepared.Error)
        std::rethrow_exception(prepared.Error);
    return std::move(prepared.Frame);
}
