// The optimiser: plays the animation on a canvas and keeps of each frame only what changes the screen.
// Whatever it does, every displayed picture and the timing stay exactly as they were.
#include "gif/GifImage.h"

#include <algorithm>
#include <optional>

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

} // namespace

void TGifImage::Optimize(const TGifOptimizeOptions& options)
{
    if (FFrames.empty() || (!options.Crop && !options.Merge))
        return;
    const QSize screen = ScreenSize();
    FMinScreen = screen;
    const int sw = screen.width();
    std::vector<QRgb> canvas(size_t(sw) * size_t(screen.height()), kUndrawn);
    std::vector<QRgb> saved;
    std::vector<uchar> needed;
    std::vector<std::unique_ptr<TGifFrame>> kept;
    kept.reserve(FFrames.size());

    for (auto& owned : FFrames) {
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

        // A pixel is needed when it is drawn and differs from what the screen shows beneath it.
        needed.assign(size_t(rect.width()) * size_t(rect.height()), 0);
        QRect box;
        int minX = rect.right() + 1, minY = rect.bottom() + 1, maxX = -1, maxY = -1;
        for (int y = 0; y < rect.height(); ++y) {
            const QRgb* under = canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left());
            for (int x = 0; x < rect.width(); ++x) {
                const uchar index = src[size_t(y) * size_t(rect.width()) + size_t(x)];
                if (index == transparent || (table[index] | 0xff000000u) == under[x])
                    continue;
                needed[size_t(y) * size_t(rect.width()) + size_t(x)] = 1;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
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

        // Before the frame is changed: keep what "restore previous" will need, and draw it.
        if (disposal == TGifGraphicControlExtension::dmPrevious) {
            saved.resize(size_t(rect.width()) * size_t(rect.height()));
            for (int y = 0; y < rect.height(); ++y)
                std::copy_n(canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left()), rect.width(),
                            saved.data() + size_t(y) * size_t(rect.width()));
        }
        for (int y = 0; y < rect.height(); ++y) {
            QRgb* line = canvas.data() + size_t(rect.top() + y) * size_t(sw) + size_t(rect.left());
            for (int x = 0; x < rect.width(); ++x)
                if (needed[size_t(y) * size_t(rect.width()) + size_t(x)])
                    line[x] = table[src[size_t(y) * size_t(rect.width()) + size_t(x)]] | 0xff000000u;
        }

        TCandidate plain{target, CutOut(frame, target), table, transparent};
        std::optional<TCandidate> merged;
        // Merge: pixels that are not needed become transparent, where an index is free for it. A frame
        // without a control extension has nowhere to say so; the first frame has nothing beneath it.
        if (options.Merge && control && !first) {
            TCandidate m = plain;
            int ti = transparent;
            if (ti < 0) {
                std::vector<bool> used(size_t(table.size()), false);
                for (char c : std::as_const(m.Pixels))
                    used[uchar(c)] = true;
                const auto unused = std::find(used.begin(), used.end(), false);
                if (unused != used.end())
                    ti = int(unused - used.begin());
                else if (table.size() < 256) {
                    ti = int(table.size());
                    m.Table.push_back(qRgb(0, 0, 0));
                }
            }
            if (ti >= 0) {
                auto* out = reinterpret_cast<uchar*>(m.Pixels.data());
                const int ox = target.left() - rect.left();
                const int oy = target.top() - rect.top();
                for (int y = 0; y < target.height(); ++y)
                    for (int x = 0; x < target.width(); ++x)
                        if (!needed[size_t(oy + y) * size_t(rect.width()) + size_t(ox + x)])
                            out[size_t(y) * size_t(target.width()) + size_t(x)] = uchar(ti);
                m.Transparent = ti;
                merged = std::move(m);
            }
        }

        // Keep whichever encodes smaller: both show the same. The winner's encoding is kept for writing.
        auto build = [](const TCandidate& c) {
            TGifFrame trial;
            trial.SetPicture(c.Rect.width(), c.Rect.height(), c.Pixels, c.Table);
            trial.SetPosition(c.Rect.topLeft());
            return trial;
        };
        const bool changed = target != rect || merged;
        if (changed) {
            TGifFrame chosen = build(plain);
            int chosenTransparent = plain.Transparent;
            if (merged) {
                TGifFrame other = build(*merged);
                if (other.Encode().size() < chosen.Encode().size()) {
                    chosen = std::move(other);
                    chosenTransparent = merged->Transparent;
                }
            }
            frame.TakePicture(std::move(chosen));
            if (chosenTransparent != transparent) {
                control->Transparent = true;
                control->TransparentIndex = chosenTransparent;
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
}
