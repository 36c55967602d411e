#include "processing/FrameTransforms.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

namespace {

int ScaledSide(int side, int percentage)
{
    // P / 100 first, then the product, in the 64-bit significand of long double: at exact decimal halves
    // (W x P ending in 50) that representation decides which neighbour the half goes to.
    const volatile long double factor = static_cast<long double>(percentage) / 100.0L;
    const long double product = static_cast<long double>(side) * factor;
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(product);
    std::fesetround(previous);
    // A stored percentage far outside 10 to 100 can take the product beyond int (undefined in a cast):
    // saturate, so the resize is refused as too large instead of seeing a wrapped, negative size.
    if (rounded >= static_cast<long double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<long double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

} // namespace

QSize TFrameTransforms::PercentageSize(const QSize& size, int percentage)
{
    return QSize(ScaledSide(size.width(), percentage), ScaledSide(size.height(), percentage));
}

void TFrameTransforms::StretchBitmap(const QImage& source, QImage& target, int width, int height)
{
    // A GIF frame is at most 65535 pixels on a side, and the editor's player shows none beyond MaxArea:
    // refusing both here keeps an absurd forced size from claiming gigabytes, and the kernel from ending the
    // program with the recording.
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide || source.isNull())
        throw EFrameTransformError("Cannot resize the frame to " + size + ".");
    if (qint64(width) * height > MaxArea)
        throw EFrameTransformError("Cannot resize the frame to " + size + ": a frame can have at most " +
                                   std::to_string(MaxArea) + " pixels.");
    // Qt's smooth transformation averages every source pixel when reducing and interpolates when
    // enlarging; the source is opaque, so no transparency enters the result.
    QImage scaled = source.convertToFormat(QImage::Format_ARGB32)
                        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    if (scaled.isNull() || scaled.size() != QSize(width, height))
        throw EFrameTransformError("Not enough memory to resize the frame to " + size + ".");
    target = std::move(scaled);
}

void TFrameTransforms::ScaleToPercentage(QImage& bitmap, int percentage)
{
    const QSize size = PercentageSize(bitmap.size(), percentage);
    StretchBitmap(bitmap, bitmap, size.width(), size.height());
}

void TFrameTransforms::ScaleToSize(QImage& bitmap, int width, int height)
{
    StretchBitmap(bitmap, bitmap, width, height);
}

void TFrameTransforms::MakeGrayscale(QImage& bitmap)
{
    if (bitmap.format() != QImage::Format_BGR888)
        bitmap = bitmap.convertToFormat(QImage::Format_BGR888);
    for (int y = 0; y < bitmap.height(); ++y) {
        uchar* pixel = bitmap.scanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, pixel += 3) {
            const uchar mean = static_cast<uchar>((unsigned(pixel[0]) + pixel[1] + pixel[2]) / 3);
            pixel[0] = pixel[1] = pixel[2] = mean;
        }
    }
}
