#include "capture/OpeningTracker.h"

#include "platform/StreamFrame.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningFinder.h"

#include <cstring>
#include <utility>

TOpeningTracker::TOpeningTracker(std::shared_ptr<const std::atomic<quint64>> frameMoves)
    : FFrameMoves(std::move(frameMoves))
{
}

void TOpeningTracker::Reset()
{
    FLastOpening.reset();
    FSeen = false;
    FFrameSize = QSize();
    FLastFrame = QImage();
    FMovesWhenSeen = 0;
}

QImage TOpeningTracker::Next(const QImage& picture, bool rgbOrder, const QSize& logicalOuterSize, QImage target)
{
    // Read before the search: a move that starts meanwhile makes the place found count as old.
    const quint64 moves = FrameMoves();
    const TOpeningHint hint{FLastOpening, logicalOuterSize};
    const std::optional<TOpeningMatch> match = TOpeningFinder::Find(picture, hint);
    // A sliver of an opening at the monitor's edge is no frame worth taking.
    FSeen = match && match->Visible.width() >= 1 && match->Visible.height() >= 1;
    if (!FSeen) {
        // Covered where it was last seen: what lies there now is what the opening shows.
        if (FLastOpening && !FFrameSize.isEmpty() && !FLastFrame.isNull() && moves == FMovesWhenSeen) {
            FLastFrame =
                TStreamFrame::Copy(picture, rgbOrder, TStreamFrame::Crop(*FLastOpening, FFrameSize), std::move(target));
            return FLastFrame;
        }
        return Repeat(logicalOuterSize);
    }
    FMovesWhenSeen = moves;
    FLastOpening = match->Opening;
    if (FFrameSize.isEmpty())
        FFrameSize = TStreamFrame::FrameSize(match->Opening);
    if (FFrameSize.isEmpty())
        return Repeat(logicalOuterSize);
    FLastFrame =
        TStreamFrame::Copy(picture, rgbOrder, TStreamFrame::Crop(match->Opening, FFrameSize), std::move(target));
    return FLastFrame;
}

QImage TOpeningTracker::Repeat(const QSize& logicalOuterSize)
{
    if (!FLastFrame.isNull())
        return FLastFrame;
    // Not found yet: the scale is unknown, so black of the opening's logical size. The frames' size waits for
    // the first sight: kept from here, it would cut the opening of a scaled monitor short for the whole
    // recording (a stream's first pictures may come before the frame's marker shows in them).
    QImage black(TFrameGeometry::HoleRect(logicalOuterSize).size().expandedTo(QSize(1, 1)), QImage::Format_BGR888);
    if (!black.isNull())
        std::memset(black.bits(), 0, size_t(black.sizeInBytes()));
    return black;
}
