#pragma once

#include "platform/OpeningLocator.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <memory>
#include <optional>

// Follows the frame window's opening through the pictures of a monitor stream and cuts each frame out:
// the opening is searched near its last place first (TOpeningFinder), the frame keeps the size of the
// first one for the whole recording (the animation has one size; a window resized meanwhile is cut from
// its opening's top-left corner at that size).
// Where the opening is not found, the frame has most likely been covered: a click through the opening
// raises the window below above the frame, and some desktops (GNOME) let no client stay above. As long as
// the frame has not moved since its opening was last seen, the frame is still cut there from the new
// picture, so the recording stays live. Once it has moved, or before the opening was ever seen, the frame
// before is repeated (black before there was one) until the opening is found again.
// Capture thread; one object per recording.
class TOpeningTracker final : public TOpeningLocator
{
public:
    // frameMoves: a count that the frame window's thread raises whenever the frame may have moved or
    // changed its size (a drag, a move, a resize); none: the frame never moves.
    explicit TOpeningTracker(std::shared_ptr<const std::atomic<quint64>> frameMoves = {});

    void Reset() override;
    // A new picture of the stream (Format_RGB32 memory: B,G,R,X, or R,G,B,X when rgbOrder) and the frame
    // window's outer size in logical pixels: the frame for it, Format_BGR888. target as for
    // TStreamFrame::Copy.
    QImage Next(const QImage& picture, bool rgbOrder, const QSize& logicalOuterSize, QImage target = QImage()) override;
    // No new picture since the last call: the screen still shows what it showed, so the frame is the last
    // one (black of the opening's logical size before any picture).
    QImage Repeat(const QSize& logicalOuterSize) override;

    // Whether the last picture showed the opening, and where it was last seen (stream pixels).
    bool Seen() const override { return FSeen; }
    std::optional<QRectF> LastOpening() const override { return FLastOpening; }
    // Not seen since Reset, or not in the pictures since the frame moved (to a monitor not shared, say): the
    // frames then repeat the last one.
    bool Lost() const override { return !FLastOpening || (!FSeen && FrameMoves() != FMovesWhenSeen); }

private:
    std::optional<QRectF> FLastOpening;
    bool FSeen = false;
    QSize FFrameSize;
    QImage FLastFrame;
    std::shared_ptr<const std::atomic<quint64>> FFrameMoves;
    quint64 FMovesWhenSeen = 0;

    quint64 FrameMoves() const { return FFrameMoves ? FFrameMoves->load() : 0; }
};
