#include "processing/OpeningMarker.h"

#include "processing/FrameGeometry.h"

#include <QPainter>

namespace {

// Floor division, so that the dashes before the opening's corner (negative offsets) count -1, -2, ...
int DashIndex(int offset)
{
    return offset >= 0 ? offset / TOpeningMarker::DashLength
                       : -((-offset + TOpeningMarker::DashLength - 1) / TOpeningMarker::DashLength);
}

// One ring pair along a line from `from` to `to` (offsets from `origin`, the opening's first edge along
// the line); `place` turns a stretch of the line and a ring (0 outer, 1 inner) into a rectangle.
template <typename Place> void PaintLine(QPainter& painter, int from, int to, Place place)
{
    const QColor light = TOpeningMarker::Light();
    const QColor dark = TOpeningMarker::Dark();
    for (int start = from; start < to;) {
        const int index = DashIndex(start);
        const int end = std::min(to, (index + 1) * TOpeningMarker::DashLength);
        const bool outerLight = TOpeningMarker::OuterIsLight(index);
        painter.fillRect(place(start, end, 0), outerLight ? light : dark);
        painter.fillRect(place(start, end, 1), outerLight ? dark : light);
        start = end;
    }
}

} // namespace

void TOpeningMarker::Paint(QPainter& painter, const QSize& outerSize)
{
    const QRect hole = TFrameGeometry::HoleRect(outerSize);
    if (hole.isEmpty())
        return;
    const int left = hole.left();
    const int top = hole.top();
    const int right = hole.left() + hole.width(); // exclusive
    const int bottom = hole.top() + hole.height();
    const int r = RingWidth;

    // Top and bottom lines run over the corners.
    PaintLine(painter, -Width, hole.width() + Width,
              [&](int a, int b, int ring) { return QRectF(left + a, top - Width + ring * r, b - a, r); });
    PaintLine(painter, -Width, hole.width() + Width,
              [&](int a, int b, int ring) { return QRectF(left + a, bottom + Width - r - ring * r, b - a, r); });
    PaintLine(painter, 0, hole.height(),
              [&](int a, int b, int ring) { return QRectF(left - Width + ring * r, top + a, r, b - a); });
    PaintLine(painter, 0, hole.height(),
              [&](int a, int b, int ring) { return QRectF(right + Width - r - ring * r, top + a, r, b - a); });
}
