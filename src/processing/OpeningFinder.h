#pragma once

#include <QRectF>
#include <QSize>
#include <QtGlobal>

#include <optional>

class QImage;

// What the caller knows from the previous frame; both parts are optional.
struct TOpeningHint
{
    // The opening found in the previous frame (frame pixels): searched around first, the whole frame after.
    std::optional<QRectF> Last;
    // The frame window's outer size in logical pixels. With it, the sides of an opening that lie beyond
    // the frame's border are placed where the window's size puts them, and a match of another size is
    // refused.
    QSize LogicalSize;
};

struct TOpeningMatch
{
    // The opening in frame pixels (continuous coordinates: pixel x covers [x, x + 1)). A side beyond the
    // frame's border lies where the logical size puts it when that is known, on the border otherwise.
    QRectF Opening;
    // The part of Opening inside the frame: what the monitor shows of it.
    QRectF Visible;
    // Frame pixels per logical pixel, from the pace of the marker's dashes.
    qreal Scale = 1;
    // The sides of the opening whose marker was seen (the others were beyond the frame's border).
    Qt::Edges SeenEdges;
    // Found by the search around TOpeningHint::Last.
    bool NearLast = false;
};

// Finds the frame window's opening in a picture of a whole monitor by its marker (see TOpeningMarker).
// Pure computation on the caller's pixels; safe to call from any thread.
class TOpeningFinder
{
public:
    TOpeningFinder() = delete;

    // frame: QImage::Format_RGB32 or Format_ARGB32(_Premultiplied); anything else finds nothing.
    static std::optional<TOpeningMatch> Find(const QImage& frame, const TOpeningHint& hint = {});

    // Rows of 32-bit pixels with the colour channels in the three low bytes in either order (B,G,R,X as
    // PipeWire's BGRx buffers, or R,G,B,X): the marker is black and white, so the order does not matter.
    static std::optional<TOpeningMatch> Find(const uchar* bits, int width, int height, qsizetype bytesPerLine,
                                             const TOpeningHint& hint = {});
};
