/*
 * Edits on a TGifImage's frames: deleting, trimming, setting or scaling delays, merging runs of
 * identical frames, resizing on several threads, and summing the delays. Range edits clamp
 * first..last to the existing frames and do nothing when the clamped range is empty. Edits that
 * drop or replace frames build a new image of frame copies and assign it over the old one. Delays
 * written by these edits stay within 1..65535, and each frame's extensions go to its resized copy.
 */
#include "editor/FrameEdits.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The frames first..last of the animation, clamped; empty when none lies inside.
std::pair<int, int> Clamped(const TGifImage& gif, int first, int last)
{
    // Example: with 5 frames, first -3 and last 9 give 0..4; with no frames, last becomes -1, so
    // from > to and callers return early.
    first = std::max(first, 0);
    last = std::min(last, gif.Count() - 1);
    return {first, last};
}

// A new animation of copies of the frames `keep` says (copies share their pictures).
template <typename TKeep> TGifImage Kept(const TGifImage& gif, TKeep keep)
{
    // Frames are copied in their original order; the predicate sees each index once.
    TGifImage result;
    for (int i = 0; i < gif.Count(); ++i)
        if (keep(i))
            result.Add(TGifFrame(gif.Frame(i)));
    return result;
}

TGifGraphicControlExtension& ControlOf(TGifFrame& frame)
{
    // A frame without a graphic control extension gets one added, so a delay always has somewhere
    // to be written.
    if (TGifGraphicControlExtension* control = frame.GraphicControlExtension())
        return *control;
    return frame.AddGraphicControlExtension();
}

} // namespace

void TFrameEdits::DeleteRange(TGifImage& gif, int first, int last)
{
    const auto [from, to] = Clamped(gif, first, last);
    if (from > to)
        return;
    // One frame goes in place; a range builds the shorter list at once instead of moving the rest per frame.
    if (from == to) {
        gif.Delete(from);
        return;
    }
    gif = Kept(gif, [from, to](int i) { return i < from || i > to; });
}

void TFrameEdits::Trim(TGifImage& gif, int first, int last)
{
    const auto [from, to] = Clamped(gif, first, last);
    if (from > to)
        return;
    gif = Kept(gif, [from, to](int i) { return i >= from && i <= to; });
}

void TFrameEdits::SetDelay(TGifImage& gif, int first, int last, int delay)
{
    const auto [from, to] = Clamped(gif, first, last);
    // Out-of-range requests are pulled in: 0 becomes 1, and 70000 becomes 65535.
    delay = std::clamp(delay, 1, 65535);
    for (int i = from; i <= to; ++i)
        ControlOf(gif.Frame(i)).Delay = delay;
}

void TFrameEdits::ScaleDelay(TGifImage& gif, int first, int last, int percent)
{
    const auto [from, to] = Clamped(gif, first, last);
    for (int i = from; i <= to; ++i) {
        TGifFrame& frame = gif.Frame(i);
        // Adding 50 before dividing by 100 rounds to the nearest value; a delay of 7 at 150% gives
        // (1050 + 50) / 100 = 11. The result is then clamped to 1..65535.
        const qint64 scaled = (qint64(frame.Delay()) * percent + 50) / 100;
        ControlOf(frame).Delay = int(std::clamp<qint64>(scaled, 1, 65535));
    }
}

bool TFrameEdits::SamePicture(const TGifFrame& a, const TGifFrame& b)
{
    // The cheap checks of position, size, transparency and disposal come first; only then are the
    // pictures themselves compared.
    if (a.Rect() != b.Rect() || (a.TransparentIndex() >= 0) != (b.TransparentIndex() >= 0))
        return false;
    const int disposalA = a.GraphicControlExtension() ? a.GraphicControlExtension()->Disposal : 0;
    const int disposalB = b.GraphicControlExtension() ? b.GraphicControlExtension()->Disposal : 0;
    if (disposalA != disposalB)
        return false;
    // Frames that share one stored picture need no decoding.
    if (a.IsEmpty() || (a.StoredPicture() && a.StoredPicture() == b.StoredPicture()))
        return true;
    // The same encoding is the same picture; a different one may still show the same colours (another table).
    if (a.Encode() == b.Encode())
        return true;
    // Decodes both frames and compares the pixels, the slowest check, reached only when the
    // encodings differ.
    return a.StillPicture() == b.StillPicture();
}

int TFrameEdits::MergeIdentical(TGifImage& gif, const TGifProgress& progress)
{
    if (gif.Count() < 2)
        return 0;
    TGifImage result;
    result.Add(TGifFrame(gif.Frame(0)));
    int removed = 0;
    for (int i = 1; i < gif.Count(); ++i) {
        if (progress.Cancelled())
            return -1;
        const TGifFrame& frame = gif.Frame(i);
        TGifFrame& last = result.Frame(result.Count() - 1);
        // A frame is merged only if the summed delay fits in 65535; otherwise it starts a new run
        // even when the picture matches.
        const qint64 sum = qint64(last.Delay()) + frame.Delay();
        if (sum <= 65535 && SamePicture(last, frame)) {
            ControlOf(last).Delay = int(sum);
            ++removed;
        } else {
            result.Add(TGifFrame(frame));
        }
        // Cancelling returns -1 before any assignment, so the animation is left untouched.
        progress.Done(i, gif.Count() - 1);
    }
    // With nothing merged the original frames are kept instead of being replaced by identical
    // copies.
    if (removed > 0)
        gif = std::move(result);
    return removed;
}

void TFrameEdits::CopyExtensions(const TGifFrame& from, TGifFrame& to, bool withLoop)
{
    // Extensions are added in the source frame's order; a loop extension is copied only when
    // withLoop is set.
    for (const auto& ext : from.Extensions()) {
        switch (ext->Kind()) {
        case TGifExtension::TKind::GraphicControl:
            to.AddGraphicControlExtension() = static_cast<const TGifGraphicControlExtension&>(*ext);
            break;
        case TGifExtension::TKind::Comment:
            to.AddCommentExtension(static_cast<const TGifCommentExtension&>(*ext).Text);
            break;
        case TGifExtension::TKind::Loop:
            if (withLoop)
                to.AddLoopExtension(static_cast<const TGifLoopExtension&>(*ext).Loops);
            break;
        }
    }
}

QSize TFrameEdits::ScaledSize(QSize size, int percent)
{
    // Example: 640 x 480 at 50% gives 320 x 240; 1 x 1 at 50% gives lround(0.5) = 1, and max keeps
    // each side at least 1.
    return QSize(std::max(1, int(std::lround(size.width() * percent / 100.0))),
                 std::max(1, int(std::lround(size.height() * percent / 100.0))));
}

bool TFrameEdits::Resize(TGifImage& gif, QSize size, const TGifProgress& progress, int threads)
{
    if (size.width() < 1 || size.height() < 1 || size.width() > 65535 || size.height() > 65535)
        throw std::invalid_argument("an animation from 1 x 1 to 65535 x 65535 pixels");
    const QSize screen = gif.ScreenSize();
    // Nothing to scale counts as success, and the animation is left as it is.
    if (gif.Count() == 0 || screen.isEmpty())
        return true;
    const double sx = double(size.width()) / screen.width(), sy = double(size.height()) / screen.height();
    const int count = gif.Count();
    // One slot per frame, so the threads can finish in any order and the frames still go back in
    // sequence.
    std::vector<std::optional<TGifFrame>> made;
    made.resize(size_t(count));
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::string error;
    const auto work = [&](bool reports) {
        try {
            // next++ is atomic, so each index goes to exactly one thread; a cancel or another
            // thread's failure stops every thread at its next frame.
            for (int i = next++; i < count && !progress.Cancelled() && !failed; i = next++) {
                const TGifFrame& frame = gif.Frame(i);
                // Edges scaled, not sizes, so that frames that met still meet.
                const int left = int(std::lround(frame.Left() * sx)), top = int(std::lround(frame.Top() * sy));
                // Example: with sx 0.5, a frame at left 10 and width 20 maps to 5..15, and a
                // neighbour starting at 30 begins at 15, so the two still meet. max keeps each
                // side at least one pixel.
                const int right = std::max(left + 1, int(std::lround((frame.Left() + frame.Width()) * sx)));
                const int bottom = std::max(top + 1, int(std::lround((frame.Top() + frame.Height()) * sy)));
                const QImage picture = frame.StillPicture().scaled(right - left, bottom - top, Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
                TGifFrame scaled = TGifFrame::FromBitmap(picture);
                scaled.SetPosition(QPoint(left, top));
                CopyExtensions(frame, scaled);
                // A resized recording stays as small in memory as the recording was.
                scaled.Compact();
                made[size_t(i)] = std::move(scaled);
                ++done;
                if (reports)
                    progress.Done(done, count);
            }
        } catch (const std::exception& e) {
            // exchange lets only the first thread that fails write error, so the message is not
            // written twice at once.
            if (!failed.exchange(true))
                error = e.what();
        }
    };
    std::vector<std::unique_ptr<QThread>> helpers;
    // min(threads, count) - 1 helpers are started, because the calling thread works too; with
    // threads of 1 or less, it works alone.
    for (int t = 1; t < std::min(threads, count); ++t) {
        helpers.push_back(std::unique_ptr<QThread>(QThread::create(work, false)));
        helpers.back()->start();
    }
    // Only the calling thread reports progress, so the callback runs on that thread alone.
    work(true);
    for (auto& helper : helpers)
        helper->wait();
    // The helpers have all been joined here, so error is read after every write to it.
    if (failed)
        throw std::runtime_error(error);
    // On cancel, the partly filled slots are dropped and the animation keeps its old frames.
    if (progress.Cancelled())
        return false;
    TGifImage result;
    // Without a failure or a cancel every index was handed out and filled, so each optional holds
    // a frame.
    for (auto& frame : made)
        result.Add(std::move(*frame));
    gif = std::move(result);
    return true;
}

qint64 TFrameEdits::Duration(const TGifImage& gif)
{
    // The sum is kept in qint64, so thousands of frames of up to 65535 each cannot overflow; it is
    // in the frames' own delay units.
    qint64 sum = 0;
    for (int i = 0; i < gif.Count(); ++i)
        sum += gif.Frame(i).Delay();
    return sum;
}
