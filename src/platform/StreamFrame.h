#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

// Cutting frames out of a monitor stream's pictures. Pure computation; any thread.
class TStreamFrame
{
public:
    TStreamFrame() = delete;

    // The part of picture (32-bit pixels, Format_RGB32 memory: B,G,R,X, or R,G,B,X when rgbOrder) under
    // rect as a Format_BGR888 image of rect's size; whatever lies outside the picture is black. target is
    // filled and returned when it has that size and format; otherwise a new image is made.
    static QImage Copy(const QImage& picture, bool rgbOrder, const QRect& rect, QImage target = QImage());

    // The size of the frames for an opening found at `opening` (stream pixels, continuous coordinates):
    // its whole pixels. A side that falls inside a pixel leaves that pixel out, as it shows the frame's
    // border mixed into the picture.
    static QSize FrameSize(const QRectF& opening);
    // Where a frame of frameSize is cut for an opening found at `opening`: from its first whole pixel.
    static QRect Crop(const QRectF& opening, const QSize& frameSize);
};
