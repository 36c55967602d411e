// Import of a bitmap into a frame: exact where the colours fit in one table, otherwise an optimal palette of
// the frame's own (libimagequant) and Floyd-Steinberg error diffusion onto it where the picture is smooth.
#include "gif/GifImage.h"
#include "gif/GifNearest.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Reads pixel x of a row as 0x00RRGGBB.
inline quint32 Rgb24(const uchar* row, int x, bool bgr)
{
    if (bgr) {
        const uchar* p = row + 3 * x;
        return (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
    }
    return reinterpret_cast<const quint32*>(row)[x] & 0xffffffu;
}

// Maps every pixel to a table of its distinct colours; false as soon as there are more than 256.
bool TakeExactly(const QImage& image, bool bgr, QByteArray& pixels, QVector<QRgb>& table)
{
    constexpr int kSlots = 1024; // a power of two, four times the most colours kept
    constexpr quint32 kEmpty = 0xffffffffu;
    quint32 keys[kSlots];
    uchar values[kSlots];
    std::fill(std::begin(keys), std::end(keys), kEmpty);
    table.clear();
    const int w = image.width();
    const int h = image.height();
    pixels.resize(qsizetype(w) * h);
    auto* out = reinterpret_cast<uchar*>(pixels.data());
    quint32 last = kEmpty;
    uchar lastIndex = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const quint32 c = Rgb24(row, x, bgr);
            if (c != last) {
                quint32 slot = (c * 2654435761u) >> 22; // top 10 bits: kSlots = 1024
                while (keys[slot] != c && keys[slot] != kEmpty)
                    slot = (slot + 1) & (kSlots - 1);
                if (keys[slot] == kEmpty) {
                    if (table.size() == 256)
                        return false;
                    keys[slot] = c;
                    values[slot] = uchar(table.size());
                    table.push_back(0xff000000u | c);
                }
                last = c;
                lastIndex = values[slot];
            }
            *out++ = lastIndex;
        }
    }
    return true;
}

struct TRowSource
{
    const QImage* Image;
    bool Bgr;
    int Run = 4; // of the sample: see ReadSampleRow
};

void ReadRow(liq_color rowOut[], int row, int width, void* user)
{
    const auto* source = static_cast<const TRowSource*>(user);
    const uchar* line = source->Image->constScanLine(row);
    for (int x = 0; x < width; ++x) {
        const quint32 c = Rgb24(line, x, source->Bgr);
        rowOut[x] = liq_color{uchar(c >> 16), uchar(c >> 8), uchar(c), 255};
    }
}

// The sample the palette is learnt from: in every row one pixel of each run of four, at a place that a hash
// of the run and the row picks. Every row and, over the rows, every column gives about a quarter of its
// pixels, so a line one pixel wide in any direction is seen; a regular grid of the same size misses whole
// rows, columns or diagonals.
// A picture of a million pixels or more gives one pixel of each run of eight: on full-HD recordings the
// palette is as good (within 0.02 dB) and learnt in half the time.
int SampleRun(const QImage& image)
{
    return qint64(image.width()) * image.height() >= (1 << 20) ? 8 : 4;
}

inline int SampleOffset(int run, int row, int length)
{
    quint32 h = quint32(run) * 0x9e3779b1u ^ quint32(row) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return length == 32 ? int(h >> 27) : length == 16 ? int(h >> 28) : length == 8 ? int(h >> 29) : int(h >> 30);
}

void ReadSampleRow(liq_color rowOut[], int row, int width, void* user)
{
    const auto* source = static_cast<const TRowSource*>(user);
    const uchar* line = source->Image->constScanLine(row);
    const int last = source->Image->width() - 1; // the last run may be shorter than four
    for (int run = 0; run < width; ++run) {
        const int x = std::min(last, run * source->Run + SampleOffset(run, row, source->Run));
        const quint32 c = Rgb24(line, x, source->Bgr);
        rowOut[run] = liq_color{uchar(c >> 16), uchar(c >> 8), uchar(c), 255};
    }
}

struct TLiqDeleter
{
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// What a picture keeps of the frame before: per pixel, whether its bitmap colour is unchanged, and the previous
// frame's colours that the new table may take over as they are, those that would be missed most first.
struct TStillPart
{
    std::vector<uchar> Still; // 1 where the pixel's bitmap colour did not change
    qint64 StillCount = 0;
    QVector<QRgb> Candidates; // the previous colours of unchanged pixels, those that would be missed most first
};

// The previous colours a table is to hold, and the pixels the rest of it is learnt from (changed ones, and
// unchanged ones whose colour is not taken over).
struct TKeptColours
{
    QVector<QRgb> Kept; // previous colours the table must hold exactly: the first of the candidates
    std::vector<liq_color> Learn;
    int LearnWidth = 0;
};

// The import's working format: 24-bit B,G,R and 32-bit pixels are read as they are; anything else is
// converted, and what is not opaque is shown over black.
QImage Readable(const QImage& bitmap, bool& bgr)
{
    bgr = bitmap.format() == QImage::Format_BGR888;
    if (bgr || bitmap.format() == QImage::Format_RGB32)
        return bitmap;
    return bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
}

// Below this share of unchanged pixels (1 in 32) a picture is reduced as if there were no frame before.
bool EnoughStill(qint64 still, qint64 total)
{
    return still * 32 >= total;
}

bool IsSampled(const QImage& image)
{
    return qint64(image.width()) * image.height() >= 65536;
}

// Runs body(top, bottom) over the rows [0, h): with `threads` above 1, the lower half on a second thread. The body
// must not throw.
template <typename TBody> void OverRows(int h, int threads, TBody body)
{
    const int half = h / 2;
    if (threads > 1 && half > 0) {
        std::thread lower([&] { body(half, h); });
        body(0, half);
        lower.join();
    } else {
        body(0, h);
    }
}

// The unchanged pixels and the previous colours they show, those that would be missed most first. False when
// the frame before cannot be used.
bool FindStillPart(const QImage& image, bool bgr, const TGifPreviousFrame& previous, int threads, TStillPart& part)
{
    const TGifFrame& frame = *previous.Frame;
    const int w = image.width();
    const int h = image.height();
    if (frame.Width() != w || frame.Height() != h || frame.Left() != 0 || frame.Top() != 0 ||
        previous.Bitmap->size() != image.size() || frame.TransparentIndex() >= 0)
        return false;
    bool beforeBgr = false;
    const QImage before = Readable(*previous.Bitmap, beforeBgr);
    const auto* oldIndex = reinterpret_cast<const uchar*>(frame.Pixels().constData());
    const QVector<QRgb>& oldTable = frame.ColorTable();
    part.Still.assign(size_t(w) * size_t(h), 0);
    // Counted by halves, each on its own, and summed.
    qint64 halfUses[2][256] = {};
    qint64 halfStill[2] = {};
    OverRows(h, IsSampled(image) ? threads : 1, [&](int top, int bottom) {
        qint64* uses = halfUses[top == 0 ? 0 : 1];
        qint64 still = 0;
        for (int y = top; y < bottom; ++y) {
            const uchar* row = image.constScanLine(y);
            const uchar* oldRow = before.constScanLine(y);
            const qsizetype at = qsizetype(y) * w;
            for (int x = 0; x < w; ++x) {
                if (Rgb24(row, x, bgr) == Rgb24(oldRow, x, beforeBgr)) {
                    part.Still[size_t(at + x)] = 1;
                    ++uses[oldIndex[at + x]];
                    ++still;
                }
            }
        }
        halfStill[top == 0 ? 0 : 1] = still;
    });
    qint64 uses[256];
    for (int i = 0; i < 256; ++i)
        uses[i] = halfUses[0][i] + halfUses[1][i];
    const qint64 still = halfStill[0] + halfStill[1];
    part.StillCount = still;
    if (!EnoughStill(still, qint64(w) * h))
        return false;
    // Entries of the same colour count as one.
    QVector<QPair<qint64, QRgb>> byUse;
    for (int i = 0; i < oldTable.size(); ++i) {
        if (uses[i] == 0)
            continue;
        const QRgb c = oldTable[i] | 0xff000000u;
        auto same = std::find_if(byUse.begin(), byUse.end(), [c](const auto& e) { return e.second == c; });
        if (same != byUse.end())
            same->first += uses[i];
        else
            byUse.push_back({uses[i], c});
    }
    // An old colour is worth keeping by what dropping it would cost: its pixels times the squared distance to
    // the nearest other old colour they would fall back on. Kept by use alone, the colours of small details
    // (a short line, a few pixels of coloured text) went first, though nothing near could stand in for them,
    // and on a full-HD desktop recording this order gives 0.18 dB more (for 2.5 % more bytes: fewer unchanged
    // pixels keep their colour).
    std::vector<qint64> weights;
    for (const auto& [use, colour] : std::as_const(byUse)) {
        qint64 nearest = 0;
        for (const auto& other : std::as_const(byUse)) {
            if (other.second == colour)
                continue;
            const int dr = qRed(colour) - qRed(other.second), dg = qGreen(colour) - qGreen(other.second),
                      db = qBlue(colour) - qBlue(other.second);
            const qint64 d = dr * dr + dg * dg + db * db;
            nearest = nearest == 0 ? d : std::min(nearest, d);
        }
        weights.push_back(use * std::max<qint64>(1, nearest));
    }
    std::vector<size_t> order(size_t(byUse.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weights[a] > weights[b]; });
    part.Candidates.clear();
    for (size_t i : order)
        part.Candidates.push_back(byUse[qsizetype(i)].second);
    return true;
}

// The table share of the kept colours, at first: as large as the unchanged share of the picture, so the changed
// part still gets colours of its own.
int KeptRoom(const TStillPart& part, qint64 total)
{
    return int(std::min<qint64>(256, (256 * part.StillCount + total / 2) / total));
}

// Keeps the first `room` candidates and gathers the sample the rest of the table is learnt from: the same
// pixels as without a previous frame, less the unchanged ones whose colour is kept.
void ChooseKept(const QImage& image, bool bgr, const TGifPreviousFrame& previous, bool sampled, int length, int room,
                const TStillPart& still, TKeptColours& part)
{
    const int w = image.width();
    const int h = image.height();
    const auto* oldIndex = reinterpret_cast<const uchar*>(previous.Frame->Pixels().constData());
    const QVector<QRgb>& oldTable = previous.Frame->ColorTable();
    part.Kept = still.Candidates.mid(0, std::min(room, int(still.Candidates.size())));
    bool keptIndex[256] = {};
    for (int i = 0; i < oldTable.size(); ++i)
        keptIndex[i] = part.Kept.contains(oldTable[i] | 0xff000000u);
    part.Learn.clear();
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        const qsizetype at = qsizetype(y) * w;
        const int runs = sampled ? (w + length - 1) / length : w;
        for (int run = 0; run < runs; ++run) {
            const int x = sampled ? std::min(w - 1, run * length + SampleOffset(run, y, length)) : run;
            if (still.Still[size_t(at + x)] && keptIndex[oldIndex[at + x]])
                continue;
            const quint32 c = Rgb24(row, x, bgr);
            part.Learn.push_back(liq_color{uchar(c >> 16), uchar(c >> 8), uchar(c), 255});
        }
    }
    part.LearnWidth = sampled ? (w + length - 1) / length : w;
    // A picture with nothing left to learn still needs one colour for the histogram.
    if (part.Learn.empty()) {
        const quint32 c = Rgb24(image.constScanLine(0), 0, bgr);
        part.Learn.push_back(liq_color{uchar(c >> 16), uchar(c >> 8), uchar(c), 255});
    }
    // The learnt sample is laid out in rows of the usual width; the last one is filled up with its first pixel.
    while (part.Learn.size() % size_t(part.LearnWidth) != 0)
        part.Learn.push_back(part.Learn[part.Learn.size() - part.Learn.size() % size_t(part.LearnWidth)]);
}

// A palette of at most 256 colours learnt from a sample, holding `fixed` exactly.
QVector<QRgb> LearnPalette(liq_attr* attr, liq_image* sample, const QVector<QRgb>& fixed)
{
    std::unique_ptr<liq_histogram, TLiqDeleter> histogram(liq_histogram_create(attr));
    if (!histogram || !sample || liq_histogram_add_image(histogram.get(), attr, sample) != LIQ_OK)
        throw std::runtime_error("cannot prepare the picture for colour reduction");
    for (QRgb c : fixed)
        if (liq_histogram_add_fixed_color(
                histogram.get(), liq_color{uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c)), 255}, 0.0) != LIQ_OK)
            throw std::runtime_error("cannot prepare the picture for colour reduction");
    liq_result* rawResult = nullptr;
    if (const liq_error e = liq_histogram_quantize(histogram.get(), attr, &rawResult); e != LIQ_OK || !rawResult)
        throw std::runtime_error("colour reduction failed " + std::to_string(int(e)));
    std::unique_ptr<liq_result, TLiqDeleter> result(rawResult);
    const liq_palette* palette = liq_get_palette(result.get());
    QVector<QRgb> table(int(palette->count));
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        table[int(i)] = qRgb(c.r, c.g, c.b);
    }
    return table;
}

std::unique_ptr<liq_attr, TLiqDeleter> MakeAttributes()
{
    // Frames are spread over threads by the caller; libimagequant's own OpenMP threads on top of that only
    // spin against each other on two cores.
    omp_set_num_threads(1);
    // One attribute object per call: libimagequant objects must not be shared between threads.
    std::unique_ptr<liq_attr, TLiqDeleter> attr(liq_attr_create());
    if (!attr)
        throw std::bad_alloc();
    liq_set_max_colors(attr.get(), 256);
    // The palette of a large picture is learnt from a quarter of its pixels or fewer (see ReadSampleRow), which
    // pays for a slower, more careful search (speed 2; 4 is about 0.03 dB worse on a browser recording and no
    // faster once the sample is this small).
    liq_set_speed(attr.get(), 2);
    return attr;
}

enum class TTableKind
{
    Careful,
    // For a picture that changed almost everywhere (TGifImportEffort::Quick): from a sample of 40 000 to 80 000
    // pixels, at speed 4. On a full-HD camera pan 0.05 dB worse and 2.5 times faster; its colours are not carried
    // on, since the next picture changes everywhere too.
    Quick,
    // Learnt faster still, from at most a quarter of the usual sample but at least about 65 000 pixels: good enough
    // to judge another table by (from fewer pixels it missed how many colours scrolled text needs).
    Rough,
};

// The table a picture gets alone, with no frame before.
QVector<QRgb> FreshTable(const QImage& image, bool bgr, TTableKind kind = TTableKind::Careful)
{
    const auto attr = MakeAttributes();
    if (kind != TTableKind::Careful)
        liq_set_speed(attr.get(), kind == TTableKind::Quick ? 4 : 6);
    const qint64 pixels = qint64(image.width()) * image.height();
    TRowSource source{&image, bgr, SampleRun(image)};
    if (kind == TTableKind::Quick) {
        while (source.Run < 32 && pixels / source.Run > 80000)
            source.Run *= 2;
    } else if (kind == TTableKind::Rough && pixels >= (1 << 20)) {
        source.Run = pixels >= (1 << 21) ? 32 : 16;
    }
    std::unique_ptr<liq_image, TLiqDeleter> sample(
        IsSampled(image) ? liq_image_create_custom(attr.get(), ReadSampleRow, &source,
                                                   (image.width() + source.Run - 1) / source.Run, image.height(), 0.0)
                         : liq_image_create_custom(attr.get(), ReadRow, &source, image.width(), image.height(), 0.0));
    return LearnPalette(attr.get(), sample.get(), {});
}

// The summed squared error of mapping every third pixel of every third row onto the nearest entry of `table`,
// without diffusion: how well the table serves the picture, to compare tables by.
qint64 SampleError(const QImage& image, bool bgr, const QVector<QRgb>& table, int threads = 1)
{
    const TNearestColour nearest(table);
    qint64 halves[2] = {};
    OverRows(image.height(), IsSampled(image) ? threads : 1, [&](int top, int bottom) {
        qint64 sum = 0;
        quint32 last = 0xffffffffu;
        qint64 lastError = 0;
        for (int y = top + (3 + 1 - top % 3) % 3; y < bottom; y += 3) { // the rows 1, 4, 7, ...
            const uchar* row = image.constScanLine(y);
            for (int x = 1; x < image.width(); x += 3) {
                const quint32 c = Rgb24(row, x, bgr);
                if (c != last) {
                    const int r = int((c >> 16) & 0xff), g = int((c >> 8) & 0xff), b = int(c & 0xff);
                    const int i = nearest.Find(r, g, b);
                    const int dr = nearest.R(i) - r, dg = nearest.G(i) - g, db = nearest.B(i) - b;
                    last = c;
                    lastError = dr * dr + dg * dg + db * db;
                }
                sum += lastError;
            }
        }
        halves[top == 0 ? 0 : 1] = sum;
    });
    return halves[0] + halves[1];
}

// How well the table the picture would get alone, learnt roughly, serves it.
qint64 RoughError(const QImage& image, bool bgr)
{
    return SampleError(image, bgr, FreshTable(image, bgr, TTableKind::Rough));
}

// How much a pixel's quantisation error is passed on, in sixteenths, by how much the picture varies around it
// (`activity`: the absolute differences to the four neighbours, summed over the three channels). A smooth
// part passes on all of it: there the diffusion is what keeps shades between the table's colours from
// turning into bands. Grain, photographs and the edges of text pass on none: their own variation already
// breaks up bands, and diffused error only adds noise (on full-HD recordings half the error everywhere cost
// 0.2 dB of PSNR and 3 % more bytes against none, and the full error 1 to 1.7 dB).
inline int ErrorShare(int activity)
{
    constexpr int kSmooth = 12, kBusy = 48;
    return activity <= kSmooth ? 16 : activity >= kBusy ? 0 : 16 * (kBusy - activity) / (kBusy - kSmooth);
}

inline int Activity(quint32 c, const quint32 (&around)[4])
{
    int sum = 0;
    for (quint32 n : around)
        sum += std::abs(int((n >> 16) & 0xff) - int((c >> 16) & 0xff)) +
               std::abs(int((n >> 8) & 0xff) - int((c >> 8) & 0xff)) + std::abs(int(n & 0xff) - int(c & 0xff));
    return sum;
}

// Floyd-Steinberg error diffusion of rows [top, bottom) onto the palette, each pixel passing on its
// ErrorShare. A pixel marked in `keep` (if any) keeps the index already in `out`: it takes in no error and
// gives none, so the still part of the picture stays exactly as in the frame before and the changing part is
// dithered as if alone.
void Diffuse(const QImage& image, bool bgr, const TNearestColour& nearest, const uchar* keep, int top, int bottom,
             uchar* out)
{
    const int w = image.width();
    const int h = image.height();
    // Errors in 256ths of a level, one row ahead; two guard cells at each end.
    std::vector<int> current(size_t(w + 2) * 3, 0), next(size_t(w + 2) * 3, 0);
    for (int y = top; y < bottom; ++y) {
        const uchar* row = image.constScanLine(y);
        // The neighbours come from the picture itself, also across the halves' boundary: a half is the same
        // whether or not the other runs.
        const uchar* above = image.constScanLine(std::max(0, y - 1));
        const uchar* below = image.constScanLine(std::min(h - 1, y + 1));
        const qsizetype at = qsizetype(y) * w;
        std::fill(next.begin(), next.end(), 0);
        quint32 lastWanted = 0xffffffffu;
        int lastFound = 0;
        for (int x = 0; x < w; ++x) {
            int* e = &current[size_t(x + 1) * 3];
            if (keep && keep[at + x])
                continue;
            const quint32 c = Rgb24(row, x, bgr);
            const int r = std::clamp(int((c >> 16) & 0xff) + (e[0] + 128) / 256, 0, 255);
            const int g = std::clamp(int((c >> 8) & 0xff) + (e[1] + 128) / 256, 0, 255);
            const int b = std::clamp(int(c & 0xff) + (e[2] + 128) / 256, 0, 255);
            // Runs of one colour are common (backgrounds, flat areas with no error to pass on): the last search
            // answers them.
            const quint32 wanted = quint32(r << 16 | g << 8 | b);
            if (wanted != lastWanted) {
                lastWanted = wanted;
                lastFound = nearest.Find(r, g, b);
            }
            const int i = lastFound;
            out[at + x] = uchar(i);
            const quint32 around[4] = {Rgb24(row, std::max(0, x - 1), bgr), Rgb24(row, std::min(w - 1, x + 1), bgr),
                                       Rgb24(above, x, bgr), Rgb24(below, x, bgr)};
            const int share = ErrorShare(Activity(c, around));
            if (share == 0)
                continue;
            const int err[3] = {(r - nearest.R(i)) * share, (g - nearest.G(i)) * share, (b - nearest.B(i)) * share};
            int* right = e + 3;
            int* down = &next[size_t(x + 1) * 3];
            for (int k = 0; k < 3; ++k) {
                right[k] += err[k] * 7;
                down[k - 3] += err[k] * 3;
                down[k] += err[k] * 5;
                down[k + 3] += err[k];
            }
        }
        std::swap(current, next);
    }
}

// With a frame before, the table is learnt for what changed, holding the previous colours of the unchanged
// pixels as they are. That must not cost more than the chain saves: the result is compared with the table the
// picture would get alone, and while it is clearly worse (coloured text scrolling under still text needs more than
// the changed share of the table) fewer previous colours are held, down to none.
QVector<QRgb> ChainedTable(const QImage& image, bool bgr, const TGifPreviousFrame& previous, int threads,
                           const TStillPart& still, const std::shared_future<qint64>& aloneError)
{
    const bool sampled = IsSampled(image);
    const int run = SampleRun(image);
    const qint64 total = qint64(image.width()) * image.height();
    // What the picture would get alone does not depend on the frame before: on a second thread, it is learnt
    // while the chained table is. (Learnt only where much of the picture changed, it missed text scrolling
    // over a still background, whose changed pixels are the glyphs' few.)
    // A caller may have worked it out already, while the frame before was made.
    const bool given = aloneError.valid();
    std::future<qint64> rough = std::async(given         ? std::launch::deferred
                                           : threads > 1 ? std::launch::async
                                                         : std::launch::deferred,
                                           [&] {
                                               const qint64 error = given ? aloneError.get() : -1;
                                               return error >= 0 ? error : RoughError(image, bgr);
                                           });
    // A large changed part is learnt from half the usual sample: above 100 000 sampled pixels the search costs
    // more than the pixels add (a full-HD browser recording: 15 % less processor time for 0.002 dB). Text
    // scrolling over a still background changes far fewer pixels and keeps every one of its sample.
    const int learnRun = sampled && run < 32 && (total - still.StillCount) / run > 100000 ? 2 * run : run;
    // A table holding the first `room` candidates, with its error; with no room, the table alone (not judged).
    struct TAttempt
    {
        QVector<QRgb> Table;
        qint64 Error = 0;
    };
    const auto attempt = [&](int room, int splitThreads) {
        TAttempt made;
        if (room == 0) {
            made.Table = FreshTable(image, bgr);
            return made;
        }
        TKeptColours kept;
        ChooseKept(image, bgr, previous, sampled, learnRun, room, still, kept);
        const auto attr = MakeAttributes();
        std::unique_ptr<liq_image, TLiqDeleter> sample(liq_image_create_rgba(
            attr.get(), kept.Learn.data(), kept.LearnWidth, int(kept.Learn.size() / size_t(kept.LearnWidth)), 0.0));
        made.Table = LearnPalette(attr.get(), sample.get(), kept.Kept);
        made.Error = SampleError(image, bgr, made.Table, splitThreads);
        return made;
    };
    int room = KeptRoom(still, total);
    TAttempt made = attempt(room, threads);
    const qint64 roughError = rough.get();
    // Within 6 % (0.25 dB) of the table the picture would get alone, or fewer colours are held. Closer bounds
    // gave grainy recordings twice the bytes and no better pictures: there every table is about as good, and
    // what the tables' estimates differ by is noise.
    const auto good = [roughError](const TAttempt& a) { return a.Error * 100 <= roughError * 106; };
    while (room > 0 && !good(made)) {
        // Text scrolling over a still part often needs two or three halvings: with a second thread the
        // quarter is tried beside the half, and taken when the half is not good enough. The same table as
        // one after the other; the table alone (no room at all) is never learnt in vain.
        if (threads > 1 && room / 4 > 0) {
            std::future<TAttempt> quarter = std::async(std::launch::async, attempt, room / 4, 1);
            TAttempt half = attempt(room / 2, 1);
            if (good(half)) {
                room /= 2;
                made = std::move(half);
                break; // the quarter is waited for, and dropped
            }
            room /= 4;
            made = quarter.get();
        } else {
            room /= 2;
            made = attempt(room, threads);
        }
    }
    return std::move(made.Table);
}

// The picture reduced onto a table of its own: with a frame before, the chained table, and the unchanged pixels
// keep that frame's colours where the table holds them; then the rest is diffused onto the table.
void Quantize(const QImage& image, bool bgr, const TGifPreviousFrame& previous, int threads, TGifImportEffort effort,
              const std::shared_future<qint64>& aloneError, QByteArray& pixels, QVector<QRgb>& table)
{
    TStillPart still;
    const bool stable = previous.Bitmap && previous.Frame && FindStillPart(image, bgr, previous, threads, still);
    table = stable
                ? ChainedTable(image, bgr, previous, threads, still, aloneError)
                : FreshTable(image, bgr, effort == TGifImportEffort::Quick ? TTableKind::Quick : TTableKind::Careful);
    // Unchanged pixels show the previous frame's colour again, where the table kept it: the same dithered
    // pattern, so a still part of the picture stays exactly still. They are written first and marked in
    // `still.Still`, which the diffusion then passes over.
    pixels.resize(qsizetype(image.width()) * image.height());
    auto* out = reinterpret_cast<uchar*>(pixels.data());
    if (stable) {
        const QVector<QRgb>& oldTable = previous.Frame->ColorTable();
        int newIndex[256];
        for (int i = 0; i < oldTable.size(); ++i)
            newIndex[i] = int(table.indexOf(oldTable[i] | 0xff000000u));
        const auto* oldIndex = reinterpret_cast<const uchar*>(previous.Frame->Pixels().constData());
        for (size_t i = 0; i < still.Still.size(); ++i) {
            if (still.Still[i] && newIndex[oldIndex[i]] >= 0)
                out[i] = uchar(newIndex[oldIndex[i]]);
            else
                still.Still[i] = 0;
        }
    }
    const TNearestColour nearest(table);
    const uchar* kept = stable ? still.Still.data() : nullptr;
    // A large picture is dithered in two halves, each from its own first row: the same result whether they run
    // one after the other or side by side.
    const int h = image.height();
    const int half = IsSampled(image) ? h / 2 : h;
    if (half < h && threads > 1) {
        std::thread bottom([&] { Diffuse(image, bgr, nearest, kept, half, h, out); });
        Diffuse(image, bgr, nearest, kept, 0, half, out);
        bottom.join();
    } else {
        Diffuse(image, bgr, nearest, kept, 0, half, out);
        Diffuse(image, bgr, nearest, kept, half, h, out);
    }
}

void TakeIndexed(const QImage& source, QByteArray& pixels, QVector<QRgb>& table)
{
    const QImage image =
        source.format() == QImage::Format_Indexed8 ? source : source.convertToFormat(QImage::Format_Indexed8);
    const int w = image.width();
    const int h = image.height();
    pixels.resize(qsizetype(w) * h);
    int highest = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(y);
        memcpy(pixels.data() + qsizetype(y) * w, line, size_t(w));
        for (int x = 0; x < w; ++x)
            highest = std::max(highest, int(line[x]));
    }
    table = image.colorTable();
    // A table shorter than the indices in use is padded with black rather than read past its end.
    if (table.size() < highest + 1)
        table.resize(highest + 1, qRgb(0, 0, 0));
    for (QRgb& c : table)
        c |= 0xff000000u;
}

} // namespace

TGifFrame TGifFrame::FromBitmap(const QImage& bitmap, const TGifPreviousFrame& previous, int threads,
                                TGifImportEffort effort, const std::shared_future<qint64>& aloneError)
{
    TGifFrame frame;
    if (bitmap.isNull())
        return frame;
    if (bitmap.width() > 65535 || bitmap.height() > 65535)
        throw std::invalid_argument("a GIF frame is at most 65535 pixels wide and high");
    QByteArray pixels;
    QVector<QRgb> table;
    switch (bitmap.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        TakeIndexed(bitmap, pixels, table);
        break;
    default: {
        // Alpha has no place in a frame: what is not opaque is shown over black.
        bool bgr = false;
        const QImage image = Readable(bitmap, bgr);
        if (!TakeExactly(image, bgr, pixels, table))
            Quantize(image, bgr, previous, threads, effort, aloneError, pixels, table);
    }
    }
    frame.FWidth = bitmap.width();
    frame.FHeight = bitmap.height();
    frame.FPixels = std::move(pixels);
    frame.FColorTable = std::move(table);
    return frame;
}

qint64 TGifFrame::AloneError(const QImage& bitmap)
{
    if (TakenExactly(bitmap))
        return -1;
    bool bgr = false;
    const QImage image = Readable(bitmap, bgr);
    return RoughError(image, bgr);
}

bool TGifFrame::TakenExactly(const QImage& bitmap)
{
    if (bitmap.isNull() || bitmap.format() == QImage::Format_Indexed8 || bitmap.format() == QImage::Format_Mono ||
        bitmap.format() == QImage::Format_MonoLSB)
        return true;
    bool bgr = false;
    const QImage image = Readable(bitmap, bgr);
    QByteArray pixels;
    QVector<QRgb> table;
    return TakeExactly(image, bgr, pixels, table);
}

bool TGifFrame::MayUsePrevious(const QImage& bitmap, const QImage& previousBitmap)
{
    if (bitmap.isNull() || previousBitmap.isNull() || bitmap.size() != previousBitmap.size())
        return false;
    // The same count as FindStillPart's, ended as soon as it is enough.
    bool bgr = false, beforeBgr = false;
    const QImage image = Readable(bitmap, bgr);
    const QImage before = Readable(previousBitmap, beforeBgr);
    const int w = image.width();
    const qint64 total = qint64(w) * image.height();
    qint64 still = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const uchar* oldRow = before.constScanLine(y);
        for (int x = 0; x < w; ++x)
            still += Rgb24(row, x, bgr) == Rgb24(oldRow, x, beforeBgr) ? 1 : 0;
        if (EnoughStill(still, total))
            return true;
    }
    return false;
}
