#pragma once

#include <QImage>
#include <QSize>

#include <stdexcept>

// A transform that could not be carried out; the bitmap it was given is unchanged.
class EFrameTransformError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The per-frame transforms of a recording: each works in place on one bitmap.
class TFrameTransforms
{
public:
    TFrameTransforms() = delete;

    // The largest side a frame can have in a GIF file.
    static constexpr int MaxSide = 65535;
    // The most pixels a frame may have: 32 Mi, 128 MB at 32 bits per pixel, which is what Qt's GIF reader (the
    // editor's player) still decodes by default; it holds an 8K screen (7680 x 4320). Processing keeps a few
    // frames per core in flight, each as 32-bit and 8-bit pictures plus the quantiser's rows: at this size
    // about 1 GB at the peak on two cores, where a legal 65535 x 65535 would ask for 17 GB a picture.
    static constexpr qint64 MaxArea = qint64(8192) * 4096;

    // The size `percentage` % of `size` rounds to: each side W x (P / 100) in extended precision, halves
    // to the even neighbour.
    static QSize PercentageSize(const QSize& size, int percentage);

    // Resamples `source` into `target` at width x height with a high-quality filter; the result has 32 bits
    // per pixel. Throws EFrameTransformError, leaving `target` unchanged, when a side is not positive or
    // above MaxSide, the area is above MaxArea (refused before any memory is taken), or the image cannot be
    // allocated.
    static void StretchBitmap(const QImage& source, QImage& target, int width, int height);
    // Resizes to `percentage` % of the width and of the height.
    static void ScaleToPercentage(QImage& bitmap, int percentage);
    // Resizes to exactly width x height, aspect not kept.
    static void ScaleToSize(QImage& bitmap, int width, int height);
    // 24 bits per pixel, every pixel the truncated, unweighted mean of its three channels.
    static void MakeGrayscale(QImage& bitmap);
};
