#pragma once

#include "gif/GifImage.h"
#include "processing/CaptureSettings.h"

#include <QImage>
#include <QString>

// What the import of the next frame keeps from the frame before (see TGifPreviousFrame): the bitmap of the
// last frame that was made, after the transforms and the extension but before the watermark, and that frame
// as it was appended. Under the watermark a still pixel keeps the watermark's colour, which the watermark
// then draws again anyway; so a processing that starts in the middle of a recording can go on from the
// frame appended last.
struct TFrameChain
{
    QImage Bitmap;
    TGifFrame Frame;

    TGifPreviousFrame Previous() const
    {
        return Bitmap.isNull() ? TGifPreviousFrame{} : TGifPreviousFrame{&Bitmap, &Frame};
    }
    void Clear() { *this = TFrameChain(); }
};

// Turning one captured bitmap into one frame of the animation.
class TFrameProcessing
{
public:
    TFrameProcessing() = delete;

    // Delay of every frame, in hundredths of a second: the capture period.
    static constexpr int FrameDelay = 15;

    // Scales the bitmap by the percentage where it scales (TCaptureSettings::ScalesBy) or else to the forced
    // size (both above 0), then turns it grey when asked. In place.
    static void ApplyTransforms(QImage& bitmap, const TCaptureSettings& settings);
    // The size ApplyTransforms gives a bitmap of `captured` size.
    static QSize TransformedSize(const QSize& captured, const TCaptureSettings& settings);
    // Extends the bitmap to `canvas` with black on the right and at the bottom; a side already as large
    // stays. In place. Throws EFrameTransformError, leaving the bitmap unchanged, above
    // TFrameTransforms::MaxArea.
    static void ExtendToCanvas(QImage& bitmap, const QSize& canvas);
    // The transforms, the extension to `canvas` (the size of the largest frame of the recording), the colour
    // reduction into a frame with its own palette and the watermark: all the work of a frame but appending
    // it. `dpi` is the screen's logical dots per inch. The bitmap is left transformed and extended, without
    // the watermark. This function is thread-safe for distinct bitmaps.
    static TGifFrame PrepareFrame(QImage& bitmap, const TCaptureSettings& settings, qreal dpi,
                                  const QSize& canvas = QSize(), const TGifPreviousFrame& previous = {});
    // The transforms and the extension to `canvas`: the picture a frame is made of. In place.
    static void PrepareBitmap(QImage& bitmap, const TCaptureSettings& settings, const QSize& canvas);
    // The colour reduction of a prepared bitmap, with the frame before when there is one, on up to `threads`
    // threads (the frame is the same for any number), and the watermark. The bitmap stays as it is. This
    // function is thread-safe.
    static TGifFrame MakeFrame(const QImage& bitmap, const TCaptureSettings& settings, qreal dpi,
                               const TGifPreviousFrame& previous = {}, int threads = 1,
                               TGifImportEffort effort = TGifImportEffort::Careful,
                               const std::shared_future<qint64>& aloneError = {});
    // The next frame of a recording in capture order, from its prepared bitmap and the chain of the frames before,
    // which then holds this one too. The frame shares its pixels with the chain's: callers compact it
    // (TGifFrame::Compact), best on another thread, before it waits for Stop. For a bitmap equal to the one before,
    // callers copy the frame before instead (the import is deterministic) and leave the chain as it is.
    // `aloneError`: TGifFrame::AloneError of the bitmap, when a worker worked it out beforehand.
    static TGifFrame ChainFrame(QImage bitmap, const TCaptureSettings& settings, qreal dpi, TFrameChain& chain,
                                int threads = 1, const std::shared_future<qint64>& aloneError = {});
    // How ChainFrame imports a bitmap that cannot use the chain: after a frame, a picture that changed almost
    // everywhere is learnt quickly (TGifImportEffort::Quick); the first is learnt carefully, since later frames
    // keep its colours.
    static TGifImportEffort EffortAfter(const TFrameChain& chain)
    {
        return chain.Bitmap.isNull() ? TGifImportEffort::Careful : TGifImportEffort::Quick;
    }
    // Appends a prepared frame, compact, with its control extension of FrameDelay.
    static TGifFrame& AddFrame(TGifImage& image, TGifFrame frame);

    // Writes " <web domain> " at (2, 2) onto the frame's own reduced picture in the palette entry nearest
    // to silver; no colour is added and nothing is reduced again. The bitmap becomes that 8-bit picture.
    // This function is thread-safe.
    static void DrawWatermark(TGifFrame& frame, QImage& bitmap, qreal dpi);
    static QString WatermarkText();
    // The glyphs of the watermark text at a resolution, opaque where a glyph is. This function is thread-safe.
    static QImage WatermarkMask(qreal dpi);
    // Index of the table entry nearest to silver (192, 192, 192).
    static int NearestToSilver(const QVector<QRgb>& table);
};
