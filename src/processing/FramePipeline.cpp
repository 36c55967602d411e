#include "processing/FramePipeline.h"

#include <QtConcurrent>

#include <stdexcept>

TFramePipeline::TFramePipeline(QList<QImage>& bitmaps, const TCaptureSettings& settings, qreal dpi, int threads)
    : FBitmaps(bitmaps), FSettings(settings), FDpi(dpi), FRepeated(static_cast<size_t>(bitmaps.size()), 0)
{
    // Bitmaps differ in size when the frame window was resized while recording; the largest is known
    // before the first frame is made.
    for (const QImage& bitmap : bitmaps)
        FCanvas = FCanvas.expandedTo(TFrameProcessing::TransformedSize(bitmap.size(), settings));
    FPool.setMaxThreadCount(std::max(1, threads));
    // One more than the workers, so that a worker that finishes finds the next bitmap waiting.
    FInFlight = FPool.maxThreadCount() + 1;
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
        // Compare the next bitmap with this one while neither has been transformed in place yet.
        if (index + 1 < Count())
            FRepeated[size_t(index + 1)] = FBitmaps[index + 1] == FBitmaps[index];
        if (FRepeated[size_t(index)])
            continue;
        QImage* bitmap = &FBitmaps[index];
        const TCaptureSettings settings = FSettings;
        const qreal dpi = FDpi;
        const QSize canvas = FCanvas;
        FPending.push_back(QtConcurrent::run(&FPool, [bitmap, settings, dpi, canvas] {
            TPrepared prepared;
            try {
                prepared.Frame = TFrameProcessing::PrepareFrame(*bitmap, settings, dpi, canvas);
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
