// The optimiser: plays the animation on a canvas and keeps of each frame only what changes the screen.
// Whatever it does, every displayed picture and the timing stay exactly as they were.
#include "gif/GifEncode.h"
#include "gif/GifImage.h"
#include "gif/GifLzwPlan.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr QRgb kUndrawn = 0; // canvas pixel no frame has drawn yet; every drawn pixel is opaque

struct TCandidate
{
    QRect Rect;
    QByteArray Pixels;
    QVector<QRgb> Table;
    int Transparent = -1;
};

// The screen as the frames played so far leave it.
class TCanvas
{
public:
    explicit TCanvas(QSize size) : FWidth(size.width()), FPixels(size_t(FWidth) * size_t(size.height()), kUndrawn) {}

    // Row y of rect.
    QRgb* Row(const QRect& rect, int y)
    {
        return FPixels.data() + size_t(rect.top() + y) * size_t(FWidth) + size_t(rect.left());
    }

    // Before a "restore previous" frame is drawn: what it will have to put back.
    void SaveUnder(const QRect& rect)
    {
        FSaved.resize(size_t(rect.width()) * size_t(rect.height()));
        for (int y = 0; y < rect.height(); ++y)
            std::copy_n(Row(rect, y), rect.width(), FSaved.data() + size_t(y) * size_t(rect.width()));
    }

    // After the frame was shown: the screen its disposal leaves for the next one.
    void Dispose(int disposal, const QRect& rect)
    {
        if (disposal == TGifGraphicControlExtension::dmBackground) {
            for (int y = 0; y < rect.height(); ++y)
                std::fill_n(Row(rect, y), rect.width(), kUndrawn);
        } else if (disposal == TGifGraphicControlExtension::dmPrevious) {
            for (int y = 0; y < rect.height(); ++y)
                std::copy_n(FSaved.data() + size_t(y) * size_t(rect.width()), rect.width(), Row(rect, y));
        }
    }

private:
    int FWidth;
    std::vector<QRgb> FPixels;
    std::vector<QRgb> FSaved;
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

// A pixel is needed when it is drawn and differs from what the screen shows beneath it; it is drawn
// in the same pass (where it is not needed, the screen shows its colour already). Returns the box of the
// needed pixels, empty when there are none.
QRect DrawAndMarkNeeded(const TGifFrame& frame, TCanvas& canvas, std::vector<uchar>& needed)
{
    const int transparent = frame.TransparentIndex();
    const QRect rect = frame.Rect();
    const auto* src = reinterpret_cast<const uchar*>(frame.Pixels().constData());
    const QVector<QRgb>& table = frame.ColorTable();
    QRgb opaque[256] = {};
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        opaque[i] = table[i] | 0xff000000u;
    needed.assign(size_t(rect.width()) * size_t(rect.height()), 0);
    QRect box;
    int minX = rect.right() + 1, minY = rect.bottom() + 1, maxX = -1, maxY = -1;
    for (int y = 0; y < rect.height(); ++y) {
        QRgb* under = canvas.Row(rect, y);
        const uchar* line = src + size_t(y) * size_t(rect.width());
        uchar* need = needed.data() + size_t(y) * size_t(rect.width());
        int firstX = -1, lastX = -1;
        for (int x = 0; x < rect.width(); ++x) {
            const uchar index = line[x];
            const QRgb colour = opaque[index];
            if (index == transparent || colour == under[x])
                continue;
            need[x] = 1;
            under[x] = colour;
            if (firstX < 0)
                firstX = x;
            lastX = x;
        }
        if (firstX >= 0) {
            minX = std::min(minX, firstX), maxX = std::max(maxX, lastX);
            minY = std::min(minY, y), maxY = y;
        }
    }
    if (maxX >= 0)
        box = QRect(rect.left() + minX, rect.top() + minY, maxX - minX + 1, maxY - minY + 1);
    return box;
}

// A frame that changes nothing on screen can go if its time can go to the frame before; true when it went.
bool DropUnchangedFrame(const TGifFrame& frame, TGifFrame& before)
{
    bool onlyControl = std::all_of(frame.Extensions().begin(), frame.Extensions().end(),
                                   [](const auto& e) { return e->Kind() == TGifExtension::TKind::GraphicControl; });
    TGifGraphicControlExtension* control = before.GraphicControlExtension();
    const int delay = frame.Delay();
    if (onlyControl && (delay == 0 || (control && control->Delay + delay <= 65535))) {
        if (control)
            control->Delay += delay;
        return true;
    }
    return false;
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

bool TGifImage::Optimize(const TGifOptimizeOptions& options, const TGifProgress& progress)
{
    if (FFrames.empty() || (!options.Crop && !options.Merge))
        return true;
    const QSize screen = ScreenSize();
    FMinScreen = screen;
    TCanvas canvas(screen);
    std::vector<uchar> needed;
    std::vector<std::unique_ptr<TGifFrame>> kept;
    TLzwPlanner planner;
    std::vector<uchar> freePixels;
    kept.reserve(FFrames.size());

    const int total = Count();
    for (int done = 0; done < total; progress.Done(++done, total)) {
        auto& owned = FFrames[size_t(done)];
        if (progress.Cancelled()) {
            // Each frame kept so far shows the same screen as before, so the frames not reached yet go on
            // as they are.
            std::move(FFrames.begin() + done, FFrames.end(), std::back_inserter(kept));
            FFrames = std::move(kept);
            return false;
        }
        TGifFrame& frame = *owned;
        if (frame.IsEmpty()) {
            kept.push_back(std::move(owned));
            continue;
        }
        // A compact frame is decoded here and compact again once done, so that the optimiser holds one
        // frame's pixels at a time however long the animation.
        const bool compact = frame.IsCompact();
        TGifGraphicControlExtension* control = frame.GraphicControlExtension();
        const int disposal = control ? control->Disposal : 0;
        const QRect rect = frame.Rect();

        if (disposal == TGifGraphicControlExtension::dmPrevious)
            canvas.SaveUnder(rect);
        const QRect box = DrawAndMarkNeeded(frame, canvas, needed);

        // Restoring to the background clears the frame's whole rectangle: such frames keep it.
        // Readers differ in what they show where the first frame does not reach (Qt: opaque background,
        // browsers: transparent), so the first frame keeps its rectangle.
        const bool first = kept.empty();
        const bool mayCrop = options.Crop && !first && disposal != TGifGraphicControlExtension::dmBackground;
        if (box.isEmpty() && mayCrop && (!control || !control->UserInput) && DropUnchangedFrame(frame, *kept.back()))
            continue; // the canvas stays as it is: the frame drew nothing new and disposes of nothing

        QRect target = rect;
        if (mayCrop)
            target = box.isEmpty() ? QRect(rect.topLeft(), QSize(1, 1)) : box;
        const TNeeded isNeeded{needed.data(), rect.width(), target.left() - rect.left(), target.top() - rect.top()};
        std::vector<TCandidate> candidates{
            {target, CutOut(frame, target), frame.ColorTable(), frame.TransparentIndex()}};
        // A frame without a control extension has nowhere to say what is transparent; the first frame has
        // nothing beneath it.
        if (options.Merge && control && !first)
            AddMergeCandidates(candidates, isNeeded, planner, freePixels);

        if (const TCandidate* chosen = PickSmallest(candidates, frame, planner)) {
            frame.TakePicture(PictureOf(*chosen));
            if (chosen->Transparent >= 0) {
                control->Transparent = true;
                control->TransparentIndex = chosen->Transparent;
            }
        }
        canvas.Dispose(disposal, rect);
        if (compact)
            frame.Compact();
        kept.push_back(std::move(owned));
    }
    FFrames = std::move(kept);
    return true;
}
