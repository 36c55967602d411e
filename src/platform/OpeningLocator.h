#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <optional>

// Finds the frame window's opening in the pictures of a monitor stream and cuts each frame out of them, for a
// screen source that cannot ask the window system where the window is. The frame's marker belongs to the
// layers above, so they supply it (TScreenSource::SetOpeningLocator). Capture thread; one per recording.
class TOpeningLocator
{
public:
    TOpeningLocator() = default;
    TOpeningLocator(const TOpeningLocator&) = delete;
    TOpeningLocator& operator=(const TOpeningLocator&) = delete;
    virtual ~TOpeningLocator() = default;

    // Forgets every picture: a new recording starts.
    virtual void Reset() = 0;
    // A new picture of the stream (Format_RGB32 memory: B,G,R,X, or R,G,B,X when rgbOrder) and the frame
    // window's outer size in logical pixels: the frame for it, Format_BGR888, filled into target when that
    // has the frame's size and format.
    virtual QImage Next(const QImage& picture, bool rgbOrder, const QSize& logicalOuterSize, QImage target) = 0;
    // No new picture since the last call: the frame is the last one.
    virtual QImage Repeat(const QSize& logicalOuterSize) = 0;
    // Whether the last picture showed the opening, and where it was last seen (stream pixels).
    virtual bool Seen() const = 0;
    virtual std::optional<QRectF> LastOpening() const = 0;
    // Whether the opening's place is unknown: no picture showed it yet, or none since the frame moved.
    virtual bool Lost() const { return !LastOpening(); }
};
