#pragma once

#include "gif/GifImage.h"
#include "processing/CaptureSettings.h"

#include <QImage>
#include <QString>

// Turning one captured bitmap into one frame of the animation.
class TFrameProcessing
{
public:
    TFrameProcessing() = delete;

    // Delay of every frame, in hundredths of a second: the capture period.
    static constexpr int FrameDelay = 15;

    // Scales the bitmap by the percentage (10 to 99 %) or else to the forced size (both above 0), then
    // turns it grey when asked. In place.
    static void ApplyTransforms(QImage& bitmap, const TCaptureSettings& settings);
    // The size ApplyTransforms gives a bitmap of `captured` size.
    static QSize TransformedSize(const QSize& captured, const TCaptureSettings& settings);
    // Extends the bitmap to `canvas` with black on the right and at the bottom; a side already as large
    // stays. In place. Throws EFrameTransformError, leaving the bitmap unchanged, above
    // TFrameTransforms::MaxArea.
    static void ExtendToCanvas(QImage& bitmap, const QSize& canvas);
    // The transforms, the extension to `canvas` (the size of the largest frame of the recording), the colour
    // reduction into a frame with its own palette and the watermark: all the work of a frame but appending
    // it. `dpi` is the screen's logical dots per inch. This function is thread-safe for distinct bitmaps.
    static TGifFrame PrepareFrame(QImage& bitmap, const TCaptureSettings& settings, qreal dpi,
                                  const QSize& canvas = QSize(), const TGifPreviousFrame& previous = {});
    // Appends a prepared frame with its control extension of FrameDelay.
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
