#pragma once

#include <QtGlobal>

#include <vector>

// A model of giflib's LZW encoder (greedy longest match; the first code is a clear code; a clear code
// instead of a new entry once code 4095 is in use; codes widen as the table grows). The optimiser uses it
// to predict sizes without encoding and to choose pixels; the encoding itself stays giflib's.
// One object serves one thread at a time.
class TLzwPlanner
{
public:
    TLzwPlanner();

    // Bytes of a frame's image data as giflib writes it: code size byte, sub-blocks, terminator.
    qint64 DataBytes(const uchar* pixels, qsizetype count, int tableSize);

    // Chooses a value for every pixel that may be either its own value or `transparent` (free[i] != 0) so
    // that the encoder finds long strings: at each undecided pixel it looks ahead through the dictionary as
    // it will be there; the choice that continues the current string wins; among equals, the one that
    // covers most pixels with this string and the next.
    void Plan(uchar* pixels, const std::vector<uchar>& free, int transparent, int tableSize);

private:
    static constexpr int kLastCode = 4095;

    void Begin(int tableSize);
    bool IsOpen(qsizetype i) const { return FFree[i] && !FDecided[size_t(i)] && FPixels[i] != FTransparent; }
    void Decide(int prefix, qsizetype i);
    int Longest(int code, qsizetype at);
    int NextLength(qsizetype j);
    void Explore(int code, qsizetype at, int depth);
    void Reset();
    // The dictionary is a small open-addressed table, as in giflib, so that it stays in the cache: a slot
    // holds key (prefix code << 8 | pixel) << 12 | code, or kEmpty.
    static constexpr quint32 kEmpty = 0xffffffffu;
    static constexpr int kSlots = 8192;
    static size_t Slot(quint32 key) { return size_t((key >> 12) ^ key) & (kSlots - 1); }
    int Find(int prefix, int symbol) const
    {
        const quint32 key = quint32(prefix) << 8 | quint32(symbol);
        for (size_t i = Slot(key);; i = (i + 1) & (kSlots - 1)) {
            const quint32 e = FTable[i];
            if (e == kEmpty)
                return -1;
            if (e >> 12 == key)
                return int(e & 0xfff);
        }
    }
    void Add(int prefix, int symbol);
    void Remove(int prefix, int symbol); // only the entry added last

    std::vector<quint32> FTable;
    std::vector<quint16> FParentOf;
    std::vector<uchar> FSymbolOf;
    int FCodeBits = 2;
    int FFirst = 0;
    int FNext = 0;

    uchar* FPixels = nullptr;
    const uchar* FFree = nullptr;
    qsizetype FCount = 0;
    uchar FTransparent = 0;
    std::vector<uchar> FDecided;
    std::vector<uchar> FPath; // the values Longest found
    int FBestDepth = 0;
    int FBestCode = 0;
    int FBudget = 0;
};
