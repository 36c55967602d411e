#include "processing/FramePipeline.h"

#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <stdexcept>

TFramePipeline::TFramePipeline(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi)
    : TFramePipeline(nullptr, &frames, settings, dpi, true)
{
}

TFramePipeline::TFramePipeline(const TFrameSequence& frames, const TCaptureSettings& settings, qreal dpi, int threads)
    : TFramePipeline(nullptr, &frames, settings, dpi, false)
{
    Drain(settings, dpi, threads);
}

TFramePipeline::TFramePipeline(const QList<QImage>& bitmaps, const TCaptureSettings& settings, qreal dpi, int threads)
    : TFramePipeline(std::make_unique<TBitmapSequence>(bitmaps), nullptr, settings, dpi, false)
{
    Drain(settings, dpi, threads);
}

TFramePipeline::TFramePipeline(std::unique_ptr<TBitmapSequence> own, const TFrameSequence* frames,
                               const TCaptureSettings& settings, qreal dpi, bool recording)
    : FOwnSequence(std::move(own)), FFrames(frames ? *frames : *FOwnSequence), FSettings(settings), FDpi(dpi),
      FRecording(recording), FChainThread(QThread::create([this] { Run(); }))
{
    // While recording, below the capture thread and the user interface: it uses what they leave.
    FChainThread->start(recording ? QThread::LowPriority : QThread::InheritPriority);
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
    FChainThread->wait();
    FPool.waitForDone();
}

void TFramePipeline::Run()
{
    Record();
    {
        std::lock_guard lock(FLock);
        FRecordEnded = true;
    }
    FWake.notify_all();
    Import();
}

void TFramePipeline::Record()
{
    int sized = 0; // frames whose size is in FCanvas
    for (;;) {
        {
            std::lock_guard lock(FLock);
            if (!FRecording || FStopping || FMadeError)
                return;
        }
        const int count = FFrames.Count();
        QSize canvas = FCanvas;
        for (; sized < count; ++sized)
            canvas = canvas.expandedTo(TFrameProcessing::TransformedSize(FFrames.FrameSize(sized), FSettings));
        if (canvas != FCanvas) {
            // A larger frame: what was made for the smaller canvas would show the wrong picture size.
            std::lock_guard lock(FLock);
            FCanvas = canvas;
            FMade.clear();
            FMadeCount.store(0);
            FChain.Clear();
            FAside = {};
        }
        const int next = static_cast<int>(FMade.size());
        if (next >= count || next >= FLimit.load()) {
            // Nothing to do until a frame comes: wait a little rather than spin.
            std::unique_lock lock(FLock);
            FWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return !FRecording || FStopping; });
            continue;
        }
        if (!RecordNext(next))
            return;
    }
}

bool TFramePipeline::RecordNext(int index)
{
    std::future<TPrepared> made;
    try {
        if (!FFrames.IsRepeat(index)) {
            QImage bitmap = FFrames.Frame(index);
            TFrameProcessing::PrepareBitmap(bitmap, FSettings, FCanvas);
            std::promise<TPrepared> frame;
            made = frame.get_future();
            Start(std::move(bitmap), std::move(frame));
        }
    } catch (...) {
        // Kept for Next, which stops there, unless the frames are made again at Stop.
        std::lock_guard lock(FLock);
        FMadeError = std::current_exception();
        FChain.Clear();
        FAside = {};
        return false;
    }
    std::lock_guard lock(FLock);
    FMade.push_back(std::move(made));
    FMadeCount.store(static_cast<int>(FMade.size()));
    return true;
}

int TFramePipeline::Drain(const TCaptureSettings& settings, qreal dpi, int threads)
{
    {
        std::unique_lock lock(FLock);
        FRecording = false;
        FWake.notify_all();
        FWake.wait(lock, [this] { return FRecordEnded; });
    }
    FChainThread->setPriority(QThread::NormalPriority);
    // The chain's thread waits for imports now: what it made is read here without a lock.
    FCount = FFrames.Count();
    const QSize canvas = Canvas(FFrames, settings);
    if (settings != FSettings || dpi != FDpi || canvas != FCanvas) {
        FMade.clear();
        FMadeError = nullptr;
        FChain.Clear();
        FAside = {};
    }
    FSettings = settings;
    FDpi = dpi;
    FCanvas = canvas;
    FKept = static_cast<int>(FMade.size());
    // After a frame that could not be made the caller stops; the chain's thread makes nothing more for it.
    FTaken = 0;
    FSubmitted = FMadeError ? FCount : FKept;
    FRepeated.assign(static_cast<size_t>(FCount), 0);
    FPool.setMaxThreadCount(std::max(1, threads));
    // One more than the workers, so that a worker that finishes finds the next bitmap waiting.
    FInFlight = FPool.maxThreadCount() + 1;
    return FKept;
}

void TFramePipeline::Wait()
{
    {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return FJobs.empty() && !FBusy; });
    }
    FPool.waitForDone();
}

void TFramePipeline::Import()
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
        ImportJob(job);
        {
            std::lock_guard lock(FLock);
            FBusy = false;
        }
        FWake.notify_all();
    }
}

void TFramePipeline::ImportJob(TJob& job)
{
    TBitmap ready = job.Bitmap.takeResult();
    if (ready.Error) {
        // The frames after this one are imported without it; the caller stops at this one.
        FChain.Clear();
        FAside = {};
        job.Frame.set_value(TPrepared{{}, ready.Error});
        return;
    }
    Start(std::move(ready.Bitmap), std::move(job.Frame), job.Exact, job.AloneError);
}

void TFramePipeline::LookAhead(const QImage& bitmap)
{
    // A chained picture's table is judged against the table it would get alone, which depends on that picture
    // only. Learnt beside the chained table it held up the chain (on a grainy desktop it takes longer); learnt
    // here, a frame ahead, a worker does it while the chain makes this frame. A picture taken exactly needs no
    // frame before: told so early, the chain has it made aside. With one worker the chain keeps to one core.
    if (FPool.maxThreadCount() < 2)
        return;
    QImage next;
    auto exact = std::make_shared<std::promise<bool>>();
    auto alone = std::make_shared<std::promise<qint64>>();
    {
        std::lock_guard lock(FLock);
        if (FJobs.empty() || FJobs.front().AloneError.valid() || !FJobs.front().Bitmap.isFinished())
            return;
        // A copy shares the pixels; ImportJob takes the result later, on this thread.
        const TBitmap ready = FJobs.front().Bitmap.result();
        if (ready.Error)
            return;
        next = ready.Bitmap;
        FJobs.front().Exact = exact->get_future().share();
        FJobs.front().AloneError = alone->get_future().share();
    }
    FPool.start([next = std::move(next), current = bitmap, exact, alone]() mutable {
        // Not told: the chain finds out itself.
        bool taken = false;
        qint64 error = -1;
        try {
            if (TGifFrame::MayUsePrevious(next, current)) {
                taken = TGifFrame::TakenExactly(next);
                exact->set_value(taken);
                exact.reset();
                if (!taken)
                    error = TGifFrame::AloneError(next);
            }
        } catch (...) {
        }
        if (exact)
            exact->set_value(false);
        alone->set_value(error);
    });
}

void TFramePipeline::Start(QImage bitmap, std::promise<TPrepared> frame, const std::shared_future<bool>& exact,
                           const std::shared_future<qint64>& aloneError)
{
    TGifFrame made;
    LookAhead(bitmap);
    try {
        if (FChain.Bitmap.isNull() || (exact.valid() && exact.get()) ||
            !TGifFrame::MayUsePrevious(bitmap, FChain.Bitmap)) {
            MakeAside(std::move(bitmap), std::move(frame));
            return;
        }
        TakeAside();
        made = TFrameProcessing::ChainFrame(std::move(bitmap), FSettings, FDpi, FChain, FPool.maxThreadCount(),
                                            aloneError);
    } catch (...) {
        // The frames after this one are imported without it; the caller stops at this one.
        FChain.Clear();
        FAside = {};
        frame.set_value(TPrepared{{}, std::current_exception()});
        return;
    }
    Finish(std::move(made), std::move(frame));
}

void TFramePipeline::Finish(TGifFrame frame, std::promise<TPrepared> result)
{
    // What is handed on may wait for Stop, for minutes: encoded, as it will be written, and nothing more. The
    // encoding is a tenth of a frame's work or more, and the chain does not need it.
    Reserve();
    FPool.start([this, frame = std::move(frame),
                 result = std::make_shared<std::promise<TPrepared>>(std::move(result))]() mutable {
        TPrepared prepared;
        try {
            frame.Compact();
            prepared.Frame = std::move(frame);
        } catch (...) {
            prepared.Error = std::current_exception();
        }
        result->set_value(std::move(prepared));
        Release();
    });
}

void TFramePipeline::MakeAside(QImage bitmap, std::promise<TPrepared> frame)
{
    // A picture that changed almost everywhere, or that is taken exactly, is made as if alone: on a worker, while
    // the chain goes on with the next bitmap, so that both cores work on pictures that change everywhere (a video,
    // a page scrolling) and on a terminal's few colours. The next import that does use it waits for it
    // (TakeAside).
    auto result = std::make_shared<std::promise<TPrepared>>(std::move(frame));
    auto made = std::make_shared<std::promise<TPrepared>>();
    const TGifImportEffort effort = TFrameProcessing::EffortAfter(FChain);
    FAside = made->get_future().share();
    FChain.Bitmap = bitmap;
    FChain.Frame = TGifFrame();
    Reserve();
    FPool.start([this, bitmap = std::move(bitmap), settings = FSettings, dpi = FDpi, effort, result, made] {
        TPrepared prepared;
        try {
            prepared.Frame = TFrameProcessing::MakeFrame(bitmap, settings, dpi, {}, 1, effort);
        } catch (...) {
            prepared.Error = std::current_exception();
        }
        made->set_value(prepared); // the chain's copy keeps the pixels
        if (!prepared.Error) {
            try {
                prepared.Frame.Compact();
            } catch (...) {
                prepared.Error = std::current_exception();
            }
        }
        result->set_value(std::move(prepared));
        Release();
    });
}

void TFramePipeline::Reserve()
{
    // While recording, a worker that falls behind must not gather bitmaps (8 MB each at full HD) without end: the
    // chain waits for it, and the frames still to make wait in the store, compact.
    std::unique_lock lock(FLock);
    FWake.wait(lock, [this] { return FStopping || FWorking <= FPool.maxThreadCount(); });
    ++FWorking;
}

void TFramePipeline::Release()
{
    {
        std::lock_guard lock(FLock);
        --FWorking;
    }
    FWake.notify_all();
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
        TJob job{PrepareBitmap(index), {}, {}, {}};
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
    Submit();
    const int index = FTaken++;
    if (index < FKept) {
        // Made while recording.
        std::future<TPrepared> made = std::move(FMade[size_t(index)]);
        FRepeated[size_t(index)] = !made.valid();
        if (made.valid()) {
            TPrepared prepared = made.get();
            if (prepared.Error)
                std::rethrow_exception(prepared.Error);
            return std::move(prepared.Frame);
        }
    } else if (index == FKept && FMadeError) {
        std::rethrow_exception(FMadeError);
    }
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
