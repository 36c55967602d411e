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

    // The size `percentage` % of `size` rounds to: each side W x (P / 100) in extended precision, halves
    // to the even neighbour.
    static QSize PercentageSize(const QSize& size, int percentage);

    // Resamples `source` into `target` at width x height with a high-quality filter; the result has 32 bits
    // per pixel. Throws EFrameTransformError, leaving `target` unchanged, when a side is not positive or
    // above MaxSide, or the image cannot be allocated.
    static void StretchBitmap(const QImage& source, QImage& target, int width, int height);
    // Resizes to `percentage` % of the width and of the height.
    static void ScaleToPercentage(QImage& bitmap, int percentage);
    // Resizes to exactly width x height, aspect not kept.
    static void ScaleToSize(QImage& bitmap, int width, int height);
    // 24 bits per pixel, every pixel the truncated, unweighted mean of its three channels.
    static void MakeGrayscale(QImage& bitmap);
};
