// The optimiser's work on one frame once the walk on the canvas has marked what it changes: the frame cut to
// that, merged with transparency in several ways, and the way the LZW model finds smallest.
#include "gif/GifOptimizeFrame.h"

#include "gif/GifEncode.h"
#include "gif/GifLzwPlan.h"

#include <algorithm>

namespace {

struct TCandidate
{
    QRect Rect;
    QByteArray Pixels;
    QVector<QRgb> Table;
    int Transparent = -1;
};

// The marks of the frame's rectangle, read at positions inside the target cut from it. Passed by value, so
// that the loops keep it in registers while they write pixels.
struct TNeeded
{
    const uchar* Marks;
    int Stride; // the frame's width
    int Ox;     // the target's offset in the frame
    int Oy;

    bool operator()(int x, int y) const { return Marks[size_t(Oy + y) * size_t(Stride) + size_t(Ox + x)]; }
};

QByteArray CutOut(const TGifFrame& frame, const QRect& rect)
{
    QByteArray out(qsizetype(rect.width()) * rect.height(), Qt::Uninitialized);
    const int dx = rect.left() - frame.Left();
    const int dy = rect.top() - frame.Top();
    const char* pixels = frame.Pixels().constData();
    for (int y = 0; y < rect.height(); ++y)
        memcpy(out.data() + qsizetype(y) * rect.width(), pixels + qsizetype(dy + y) * frame.Width() + dx,
               size_t(rect.width()));
    return out;
}

// Drops the table entries no pixel uses (the transparent one stays): a smaller table means fewer bits
// per pixel for LZW.
void CompactTable(TCandidate& c)
{
    if (c.Transparent >= c.Table.size())
        return;
    std::vector<int> map(size_t(c.Table.size()), -1);
    for (char p : std::as_const(c.Pixels))
        map[uchar(p)] = 0;
    if (c.Transparent >= 0)
        map[size_t(c.Transparent)] = 0;
    QVector<QRgb> table;
    for (int i = 0; i < c.Table.size(); ++i)
        if (map[size_t(i)] == 0) {
            map[size_t(i)] = int(table.size());
            table.push_back(c.Table[i]);
        }
    if (table.size() == c.Table.size())
        return;
    for (char& p : c.Pixels)
        p = char(map[uchar(p)]);
    if (c.Transparent >= 0)
        c.Transparent = map[size_t(c.Transparent)];
    c.Table = std::move(table);
}

// The index for pixels that need not change: the frame's transparent one, else an entry no needed pixel
// uses, else a new one while the table has room (added to `table`); -1 when there is none.
int FreeIndex(const TCandidate& cut, TNeeded isNeeded, QVector<QRgb>& table)
{
    if (cut.Transparent >= 0)
        return cut.Transparent;
    const QRect target = cut.Rect;
    std::vector<bool> used(size_t(cut.Table.size()), false);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            if (isNeeded(x, y))
                used[uchar(cut.Pixels[qsizetype(y) * target.width() + x])] = true;
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused != used.end())
        return int(unused - used.begin());
    if (cut.Table.size() < 256) {
        table.push_back(qRgb(0, 0, 0));
        return int(cut.Table.size());
    }
    return -1;
}

// Three ways to fill what need not change with the free index: all of it (`merged`); only stretches that
// are not one colour already, as a uniform stretch is a run LZW packs well as it is (`runs`); all but the
// pixels that continue the run before them (`continued`). One pass over the rows serves all three.
void FillUnneeded(TCandidate& merged, TCandidate& runs, TCandidate& continued, TNeeded isNeeded)
{
    const QRect target = merged.Rect; // a copy: the pixel writes below cannot change it
    const auto ti = uchar(merged.Transparent);
    auto* all = reinterpret_cast<uchar*>(merged.Pixels.data());
    auto* some = reinterpret_cast<uchar*>(runs.Pixels.data());
    auto* cont = reinterpret_cast<uchar*>(continued.Pixels.data());
    for (int y = 0; y < target.height(); ++y) {
        uchar* a = all + qsizetype(y) * target.width();
        uchar* b = some + qsizetype(y) * target.width();
        uchar* c = cont + qsizetype(y) * target.width();
        for (int x = 0; x < target.width(); ++x)
            if (!isNeeded(x, y) && !(x > 0 && c[x - 1] == c[x]))
                c[x] = ti;
        for (int x = 0; x < target.width();) {
            if (isNeeded(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            bool uniform = true;
            while (end < target.width() && !isNeeded(end, y)) {
                uniform = uniform && b[end] == b[x];
                a[end++] = ti;
            }
            if (!uniform)
                std::fill(b + x, b + end, ti);
            x = end;
        }
    }
}

// The fourth way: pixel by pixel, for what giflib's dictionary holds when it gets there.
TCandidate PlannedFill(const TCandidate& cut, const TCandidate& merged, TNeeded isNeeded, TLzwPlanner& planner,
                       std::vector<uchar>& freePixels)
{
    const QRect target = cut.Rect;
    TCandidate planned = cut;
    planned.Table = merged.Table;
    planned.Transparent = merged.Transparent;
    CompactTable(planned);
    freePixels.resize(size_t(planned.Pixels.size()));
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            freePixels[size_t(y) * size_t(target.width()) + size_t(x)] = !isNeeded(x, y);
    planner.Plan(reinterpret_cast<uchar*>(planned.Pixels.data()), freePixels, planned.Transparent,
                 int(planned.Table.size()));
    return planned;
}

// Merge: pixels that are not needed become transparent, where an index is free for it. Adds one candidate
// for each way of filling them after the cut-out, candidates[0].
void AddMergeCandidates(std::vector<TCandidate>& candidates, TNeeded isNeeded, TLzwPlanner& planner,
                        std::vector<uchar>& freePixels)
{
    TCandidate merged = candidates[0];
    const int ti = FreeIndex(candidates[0], isNeeded, merged.Table);
    if (ti < 0)
        return;
    merged.Transparent = ti;
    TCandidate runs = merged;
    TCandidate continued = merged;
    FillUnneeded(merged, runs, continued, isNeeded);
    TCandidate planned = PlannedFill(candidates[0], merged, isNeeded, planner, freePixels);
    candidates.push_back(std::move(planned));
    candidates.push_back(std::move(continued));
    candidates.push_back(std::move(merged));
    candidates.push_back(std::move(runs));
}

// Whichever encodes smallest, or null when none beats the frame as it stands: all show the same. Sizes
// come from the encoder model, so only the winner is encoded. Compacts each candidate's table.
TCandidate* PickSmallest(std::vector<TCandidate>& candidates, const TGifFrame& frame, TLzwPlanner& planner)
{
    auto bytes = [&](const QVector<QRgb>& t, const QByteArray& pixels) {
        return (qint64(3) << GifTableBits(t.size())) +
               planner.DataBytes(reinterpret_cast<const uchar*>(pixels.constData()), pixels.size(), int(t.size()));
    };
    // The frame as it stands: an encoding it already has gives the same figure as the model (which is
    // exact) without another pass over the whole frame.
    TCandidate* chosen = nullptr;
    qint64 chosenBytes = frame.IsEncoded() ? frame.EncodedPictureSize() - kGifImageDescriptorBytes
                                           : bytes(frame.ColorTable(), frame.Pixels());
    for (TCandidate& c : candidates) {
        const qsizetype tableBefore = c.Table.size();
        CompactTable(c);
        // Neither cut nor merged, with its whole table: the frame itself, never smaller than itself.
        if (&c == &candidates[0] && c.Rect == frame.Rect() && c.Table.size() == tableBefore)
            continue;
        const qint64 b = bytes(c.Table, c.Pixels);
        if (b < chosenBytes) {
            chosen = &c;
            chosenBytes = b;
        }
    }
    return chosen;
}

TGifFrame PictureOf(const TCandidate& c)
{
    TGifFrame picture;
    picture.SetPicture(c.Rect.width(), c.Rect.height(), c.Pixels, c.Table);
    picture.SetPosition(c.Rect.topLeft());
    return picture;
}

} // namespace

bool ReduceFrame(const TGifFrame& frame, const uchar* needed, const QRect& target, bool merge, TLzwPlanner& planner,
                 std::vector<uchar>& freePixels, TGifReducedFrame& reduced)
{
    const QRect rect = frame.Rect();
    const TNeeded isNeeded{needed, rect.width(), target.left() - rect.left(), target.top() - rect.top()};
    std::vector<TCandidate> candidates{{target, CutOut(frame, target), frame.ColorTable(), frame.TransparentIndex()}};
    if (merge)
        AddMergeCandidates(candidates, isNeeded, planner, freePixels);
    const TCandidate* chosen = PickSmallest(candidates, frame, planner);
    if (!chosen)
        return false;
    reduced.Picture = PictureOf(*chosen);
    reduced.Transparent = chosen->Transparent;
    return true;
}
