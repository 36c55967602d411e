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
    FSubmitted = FTaken = std::clamp(first, 0, FCount);
    FPool.setMaxThreadCount(std::max(1, threads));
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
    Wait();
}

void TFramePipeline::Wait()
{
    FPool.waitForDone();
}

void TFramePipeline::Submit()
{
    while (FSubmitted < Count() && static_cast<int>(FPending.size()) < FInFlight) {
        const int index = FSubmitted++;
        FRepeated[size_t(index)] = FFrames.IsRepeat(index);
        if (FRepeated[size_t(index)])
            continue;
        // Read here, in order, so that a store coding each frame against the one before decodes each once.
        QImage bitmap = FFrames.Frame(index);
        const TCaptureSettings settings = FSettings;
        const qreal dpi = FDpi;
        const QSize canvas = FCanvas;
        FPending.push_back(QtConcurrent::run(&FPool, [bitmap = std::move(bitmap), settings, dpi, canvas]() mutable {
            TPrepared prepared;
            try {
                prepared.Frame = TFrameProcessing::PrepareFrame(bitmap, settings, dpi, canvas);
            } catch (...) {
                prepared.Error = std::current_exception();
            }
            return prepared;
        }));
    }
}

TGifFrame TFramePipeline::Next(const TGifFrame* previous)
{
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
    TPrepared prepared = FPending.front().takeResult();
    FPending.pop_front();
    Submit();
    if (prepared.Error)
        std::rethrow_exception(prepared.Error);
    return std::move(prepared.Frame);
}
