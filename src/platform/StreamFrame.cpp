#include "platform/StreamFrame.h"

#include <QtMath>

#include <algorithm>
#include <cstring>

namespace {

// A side found within this much of a pixel's edge lies on it: the finder places edges to about a tenth
// of a pixel, and a real side inside a pixel lies half-way at the scales that split pixels (1.5, 1.25).
constexpr qreal Snap = 0.3;

} // namespace

QImage TStreamFrame::Copy(const QImage& picture, bool rgbOrder, const QRect& rect, QImage target)
{
    if (target.size() != rect.size() || target.format() != QImage::Format_BGR888)
        target = QImage(rect.size(), QImage::Format_BGR888);
    if (target.isNull())
        return target;
    // The part on the picture, worked out in 64 bits: QRect's own intersection overflows for a rectangle that
    // starts at int's lowest value and then takes it for one that covers the picture.
    const qint64 left = std::max<qint64>(rect.left(), 0);
    const qint64 right = std::min<qint64>(qint64(rect.left()) + rect.width(), picture.width()); // past the end
    const qint64 top = std::max<qint64>(rect.top(), 0);
    const qint64 bottom = std::min<qint64>(qint64(rect.top()) + rect.height(), picture.height());
    for (int y = 0; y < rect.height(); ++y) {
        uchar* out = target.scanLine(y);
        const qint64 sy = qint64(rect.top()) + y;
        if (left >= right || sy < top || sy >= bottom) {
            std::memset(out, 0, size_t(rect.width()) * 3);
            continue;
        }
        const qint64 before = left - rect.left();
        const qint64 n = right - left;
        const qint64 after = rect.width() - before - n;
        std::memset(out, 0, size_t(before) * 3);
        std::memset(out + 3 * (before + n), 0, size_t(after) * 3);
        const uchar* in = picture.constScanLine(int(sy)) + 4 * left;
        uchar* o = out + 3 * before;
        // Format_BGR888 is B,G,R in memory.
        if (rgbOrder) {
            for (qint64 x = 0; x < n; ++x, in += 4, o += 3) {
                o[0] = in[2];
                o[1] = in[1];
                o[2] = in[0];
            }
        } else {
            for (qint64 x = 0; x < n; ++x, in += 4, o += 3) {
                o[0] = in[0];
                o[1] = in[1];
                o[2] = in[2];
            }
        }
    }
    return target;
}

QSize TStreamFrame::FrameSize(const QRectF& opening)
{
    const QRect crop = Crop(opening, QSize());
    const int right = qFloor(opening.right() + Snap);
    const int bottom = qFloor(opening.bottom() + Snap);
    return QSize(std::max(0, right - crop.left()), std::max(0, bottom - crop.top()));
}

QRect TStreamFrame::Crop(const QRectF& opening, const QSize& frameSize)
{
    return QRect(QPoint(qCeil(opening.left() - Snap), qCeil(opening.top() - Snap)), frameSize);
}
