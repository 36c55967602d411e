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

QByteArray CutOut(const TGifFrame& frame, const QRect& rect)
{
    QByteArray out(qsizetype(rect.width()) * rect.height(), Qt::Uninitialized);
    const int dx = rect.left() - frame.Left();
    const int dy = rect.top() - frame.Top();
    for (int y = 0; y < rect.height(); ++y)
        memcpy(out.data() + qsizetype(y) * rect.width(),
               frame.Pixels().constData() + qsizetype(dy + y) * frame.Width() + dx, size_t(rect.width()));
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

} // namespace

bool TGifImage::Optimize(const TGifOptimizeOptions& options, const TGifProgress& progress)
{
    if (FFrames.empty() || (!options.Crop && !options.Merge))
        return true;
    const QSize screen = ScreenSize();
    FMinScreen = screen;
    const int sw = screen.width();
    std::vector<QRgb> canvas(size_t(sw) * size_t(screen.height()), kUndrawn);
    std::vector<QRgb> saved;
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
        TGifGraphicControlExtension* control = frame.GraphicControlExtension();
        const int disposal = control ? control->Disposal : 0;
        const int transparent = frame.TransparentIndex();
        const QRect rect = frame.Rect();
        const auto* src = reinterpret_cast<const uchar*>(frame.Pixels().constData());
        const QVector<QRgb>& table = frame.ColorTable();

        // Before the frame is drawn: keep what "restore previous" will need.
        if (disposal == TGifGraphicControlExtension::dmPrevious) {
            saved.resize(size_t(rect.width()) * size_t(rect.height()));
            for (int y = 0; y < rect.height(); ++y)
                std::copy_n(canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left()), rect.width(),
                            saved.data() + size_t(y) * size_t(rect.width()));
        }

        // A pixel is needed when it is drawn and differs from what the screen shows beneath it; it is drawn
        // in the same pass (where it is not needed, the screen shows its colour already).
        QRgb opaque[256] = {};
        for (qsizetype i = 0; i < table.size() && i < 256; ++i)
            opaque[i] = table[i] | 0xff000000u;
        needed.assign(size_t(rect.width()) * size_t(rect.height()), 0);
        QRect box;
        int minX = rect.right() + 1, minY = rect.bottom() + 1, maxX = -1, maxY = -1;
        for (int y = 0; y < rect.height(); ++y) {
            QRgb* under = canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left());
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

        // Restoring to the background clears the frame's whole rectangle: such frames keep it.
        // Readers differ in what they show where the first frame does not reach (Qt: opaque background,
        // browsers: transparent), so the first frame keeps its rectangle.
        const bool first = kept.empty();
        const bool mayCrop = options.Crop && !first && disposal != TGifGraphicControlExtension::dmBackground;

        if (box.isEmpty() && mayCrop && (!control || !control->UserInput)) {
            // Nothing changes on screen: the frame can go if its time can go to the frame before.
            bool onlyControl = std::all_of(frame.Extensions().begin(), frame.Extensions().end(), [](const auto& e) {
                return e->Kind() == TGifExtension::TKind::GraphicControl;
            });
            TGifGraphicControlExtension* before = kept.back()->GraphicControlExtension();
            const int delay = frame.Delay();
            if (onlyControl && (delay == 0 || (before && before->Delay + delay <= 65535))) {
                if (before)
                    before->Delay += delay;
                continue; // the canvas stays as it is: the frame drew nothing new and disposes of nothing
            }
        }

        QRect target = rect;
        if (mayCrop)
            target = box.isEmpty() ? QRect(rect.topLeft(), QSize(1, 1)) : box;

        const int ox = target.left() - rect.left();
        const int oy = target.top() - rect.top();
        auto isNeeded = [&](int x, int y) { return needed[size_t(oy + y) * size_t(rect.width()) + size_t(ox + x)]; };
        std::vector<TCandidate> candidates{{target, CutOut(frame, target), table, transparent}};
        // Merge: pixels that are not needed become transparent, where an index is free for it. A frame
        // without a control extension has nowhere to say so; the first frame has nothing beneath it.
        if (options.Merge && control && !first) {
            TCandidate merged = candidates[0];
            int ti = transparent;
            if (ti < 0) {
                std::vector<bool> used(size_t(table.size()), false);
                for (int y = 0; y < target.height(); ++y)
                    for (int x = 0; x < target.width(); ++x)
                        if (isNeeded(x, y))
                            used[uchar(merged.Pixels[qsizetype(y) * target.width() + x])] = true;
                const auto unused = std::find(used.begin(), used.end(), false);
                if (unused != used.end())
                    ti = int(unused - used.begin());
                else if (table.size() < 256) {
                    ti = int(table.size());
                    merged.Table.push_back(qRgb(0, 0, 0));
                }
            }
            if (ti >= 0) {
                merged.Transparent = ti;
                // Ways to fill what need not change: all transparent; transparent only over stretches that
                // are not one colour already (a uniform stretch is a run LZW packs well as it is);
                // transparent except where the pixel continues the run before it; and, below, pixel by pixel
                // for what giflib's dictionary holds when it gets there.
                TCandidate runs = merged;
                TCandidate continued = merged;
                auto* all = reinterpret_cast<uchar*>(merged.Pixels.data());
                auto* some = reinterpret_cast<uchar*>(runs.Pixels.data());
                auto* cont = reinterpret_cast<uchar*>(continued.Pixels.data());
                for (int y = 0; y < target.height(); ++y) {
                    uchar* a = all + qsizetype(y) * target.width();
                    uchar* b = some + qsizetype(y) * target.width();
                    uchar* c = cont + qsizetype(y) * target.width();
                    for (int x = 0; x < target.width(); ++x)
                        if (!isNeeded(x, y) && !(x > 0 && c[x - 1] == c[x]))
                            c[x] = uchar(ti);
                    for (int x = 0; x < target.width();) {
                        if (isNeeded(x, y)) {
                            ++x;
                            continue;
                        }
                        int end = x;
                        bool uniform = true;
                        while (end < target.width() && !isNeeded(end, y)) {
                            uniform = uniform && b[end] == b[x];
                            a[end++] = uchar(ti);
                        }
                        if (!uniform)
                            std::fill(b + x, b + end, uchar(ti));
                        x = end;
                    }
                }
                TCandidate planned = candidates[0];
                planned.Table = merged.Table;
                planned.Transparent = ti;
                CompactTable(planned);
                freePixels.resize(size_t(planned.Pixels.size()));
                for (int y = 0; y < target.height(); ++y)
                    for (int x = 0; x < target.width(); ++x)
                        freePixels[size_t(y) * size_t(target.width()) + size_t(x)] = !isNeeded(x, y);
                planner.Plan(reinterpret_cast<uchar*>(planned.Pixels.data()), freePixels, planned.Transparent,
                             int(planned.Table.size()));
                candidates.push_back(std::move(planned));
                candidates.push_back(std::move(continued));
                candidates.push_back(std::move(merged));
                candidates.push_back(std::move(runs));
            }
        }

        // Keep whichever encodes smallest: all show the same. Sizes come from the encoder model, so only
        // the winner is encoded.
        auto bytes = [&](const QVector<QRgb>& t, const QByteArray& pixels) {
            return (qint64(3) << GifTableBits(t.size())) +
                   planner.DataBytes(reinterpret_cast<const uchar*>(pixels.constData()), pixels.size(), int(t.size()));
        };
        // The frame as it stands: an encoding it already has gives the same figure as the model (which is
        // exact) without another pass over the whole frame.
        TCandidate* chosen = nullptr;
        qint64 chosenBytes =
            frame.IsEncoded() ? frame.Encode().size() - kGifImageDescriptorBytes : bytes(table, frame.Pixels());
        for (TCandidate& c : candidates) {
            const qsizetype tableBefore = c.Table.size();
            CompactTable(c);
            // Neither cut nor merged, with its whole table: the frame itself, never smaller than itself.
            if (&c == &candidates[0] && c.Rect == rect && c.Table.size() == tableBefore)
                continue;
            const qint64 b = bytes(c.Table, c.Pixels);
            if (b < chosenBytes) {
                chosen = &c;
                chosenBytes = b;
            }
        }
        if (chosen) {
            TGifFrame trial;
            trial.SetPicture(chosen->Rect.width(), chosen->Rect.height(), chosen->Pixels, chosen->Table);
            trial.SetPosition(chosen->Rect.topLeft());
            frame.TakePicture(std::move(trial));
            if (chosen->Transparent >= 0) {
                control->Transparent = true;
                control->TransparentIndex = chosen->Transparent;
            }
        }

        if (disposal == TGifGraphicControlExtension::dmBackground) {
            for (int y = 0; y < rect.height(); ++y)
                std::fill_n(canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left()), rect.width(),
                            kUndrawn);
        } else if (disposal == TGifGraphicControlExtension::dmPrevious) {
            for (int y = 0; y < rect.height(); ++y)
                std::copy_n(saved.data() + size_t(y) * size_t(rect.width()), rect.width(),
                            canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left()));
        }
        kept.push_back(std::move(owned));
    }
    FFrames = std::move(kept);
    return true;
}
