// The encoder model behind the optimiser's size estimates and pixel choices.
#include "gif/GifLzwPlan.h"

#include "gif/GifEncode.h"

#include <algorithm>

namespace {
constexpr int kMaxDepth = 4096;
constexpr int kBudget = 256; // dictionary nodes one look-ahead may visit
} // namespace

TLzwPlanner::TLzwPlanner() : FTable(kSlots, kEmpty), FParentOf(4096), FSymbolOf(4096), FPath(kMaxDepth) {}

void TLzwPlanner::Begin(int tableSize)
{
    FCodeBits = std::max(2, GifTableBits(tableSize)); // giflib codes with at least 2 bits
    FFirst = (1 << FCodeBits) + 2;
    Reset();
}

void TLzwPlanner::Reset()
{
    FNext = FFirst;
    std::fill(FTable.begin(), FTable.end(), kEmpty);
}

void TLzwPlanner::Add(int prefix, int symbol)
{
    const quint32 key = quint32(prefix) << 8 | quint32(symbol);
    size_t i = Slot(key);
    while (FTable[i] != kEmpty)
        i = (i + 1) & (kSlots - 1);
    FTable[i] = key << 12 | quint32(FNext);
    FParentOf[size_t(FNext)] = quint16(prefix);
    FSymbolOf[size_t(FNext)] = uchar(symbol);
    ++FNext;
}

void TLzwPlanner::Remove(int prefix, int symbol)
{
    // Nothing was added after it, so no later entry's probe passes its slot: emptying the slot is enough.
    const quint32 key = quint32(prefix) << 8 | quint32(symbol);
    size_t i = Slot(key);
    while (FTable[i] >> 12 != key)
        i = (i + 1) & (kSlots - 1);
    FTable[i] = kEmpty;
    --FNext;
}

qint64 TLzwPlanner::DataBytes(const uchar* pixels, qsizetype count, int tableSize)
{
    Begin(tableSize);
    const int clear = 1 << FCodeBits;
    int width = FCodeBits + 1;
    int widthLimit = 1 << width;
    qint64 bits = 0;
    auto output = [&](int code) {
        bits += width;
        if (FNext >= widthLimit && code <= kLastCode)
            widthLimit = 1 << ++width;
    };
    output(clear);
    if (count > 0) {
        int prefix = pixels[0];
        for (qsizetype i = 1; i < count; ++i) {
            const int next = Find(prefix, pixels[i]);
            if (next >= 0) {
                prefix = next;
                continue;
            }
            output(prefix);
            if (FNext >= kLastCode) {
                output(clear);
                Reset();
                width = FCodeBits + 1;
                widthLimit = 1 << width;
            } else {
                Add(prefix, pixels[i]);
            }
            prefix = pixels[i];
        }
        output(prefix);
    }
    output(clear + 1);
    const qint64 bytes = (bits + 7) / 8;
    return 1 + bytes + (bytes + 254) / 255 + 1; // code size, the data in sub-blocks of 255, terminator
}

void TLzwPlanner::Plan(uchar* pixels, const std::vector<uchar>& free, int transparent, int tableSize)
{
    Begin(tableSize);
    FPixels = pixels;
    FFree = free.data();
    FCount = qsizetype(free.size());
    FTransparent = uchar(transparent);
    FDecided.assign(free.size(), 0);
    int prefix = -1;
    for (qsizetype i = 0; i < FCount; ++i) {
        if (IsOpen(i))
            Decide(prefix, i);
        const uchar v = pixels[i];
        if (prefix < 0) {
            prefix = v;
            continue;
        }
        const int next = Find(prefix, v);
        if (next >= 0) {
            prefix = next;
            continue;
        }
        if (FNext >= kLastCode)
            Reset();
        else
            Add(prefix, v);
        prefix = v;
    }
}

void TLzwPlanner::Decide(int prefix, qsizetype i)
{
    // Equal looks: keep a run of the pixel before going, otherwise prefer transparent, which repeats more.
    const bool ownFirst = i > 0 && FPixels[i - 1] == FPixels[i];
    const uchar options[2] = {ownFirst ? FPixels[i] : FTransparent, ownFirst ? FTransparent : FPixels[i]};
    int bestScore = -1;
    bool extends = false;
    std::vector<uchar> best;
    for (uchar v : options) {
        const int child = prefix >= 0 ? Find(prefix, v) : -1;
        if (child >= 0 && !extends) {
            extends = true;
            bestScore = -1;
        }
        if (extends && child < 0)
            continue;
        // A new string starts with v; the entry the encoder adds just before may already serve it (a run).
        const bool added = child < 0 && prefix >= 0 && FNext < kLastCode;
        if (added)
            Add(prefix, v);
        const int depth = Longest(child >= 0 ? child : v, i);
        if (added)
            Remove(prefix, v);
        std::vector<uchar> path(FPath.begin(), FPath.begin() + depth);
        const int score = depth + NextLength(i + depth);
        if (score > bestScore) {
            bestScore = score;
            best = std::move(path);
        }
    }
    for (size_t k = 0; k < best.size(); ++k) {
        FPixels[i + qsizetype(k)] = best[k];
        FDecided[size_t(i) + k] = 1;
    }
}

// Length of the longest string that starts at `at` and goes through `code` (the string of pixels up to
// `at`); FPath receives the values it takes.
int TLzwPlanner::Longest(int code, qsizetype at)
{
    FBestDepth = 1;
    FBestCode = code;
    FBudget = kBudget;
    Explore(code, at + 1, 1);
    // Walk back from the last entry: each holds its pixel and the entry before it.
    const int base = code;
    int c = FBestCode;
    for (int k = FBestDepth - 1; k > 0; --k, c = FParentOf[size_t(c)])
        FPath[size_t(k)] = FSymbolOf[size_t(c)];
    FPath[0] = base < FFirst ? uchar(base) : FSymbolOf[size_t(base)];
    return FBestDepth;
}

// Length of the longest string that could start at j.
int TLzwPlanner::NextLength(qsizetype j)
{
    if (j >= FCount)
        return 0;
    int best = Longest(FPixels[j], j);
    if (IsOpen(j))
        best = std::max(best, Longest(FTransparent, j));
    return best;
}

// Depth first through the dictionary below `code`, with both values where pixel `at` is still open.
void TLzwPlanner::Explore(int code, qsizetype at, int depth)
{
    if (depth > FBestDepth) {
        FBestDepth = depth;
        FBestCode = code;
    }
    if (at >= FCount || depth >= kMaxDepth || FBudget <= 0)
        return;
    --FBudget;
    const uchar own = FPixels[at];
    for (int k = 0; k < (IsOpen(at) ? 2 : 1); ++k) {
        const uchar v = k == 0 ? own : FTransparent;
        const int child = Find(code, v);
        if (child >= 0)
            Explore(child, at + 1, depth + 1);
    }
}
