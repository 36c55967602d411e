#pragma once

#include <QRgb>
#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

// Nearest palette entry by squared RGB distance, searched among the few entries that can be nearest in the
// colour's cell of a 16 x 16 x 16 grid: an entry whose nearest point of the cell is farther than some entry's
// farthest point never wins there. A cell's candidates are kept nearest to the cell first, so that the search
// ends at the first that is farther from the whole cell than the best found: on grainy full-HD pictures the
// error diffusion took 40 % less time.
// The table holds 1 to 256 entries.
class TNearestColour
{
public:
    explicit TNearestColour(const QVector<QRgb>& table)
    {
        const int n = int(table.size());
        for (int i = 0; i < n; ++i) {
            FR[i] = qRed(table[i]);
            FG[i] = qGreen(table[i]);
            FB[i] = qBlue(table[i]);
        }
        FStart.resize(kCells + 1);
        FList.reserve(size_t(kCells) * 8);
        // The squared distances along one axis from each entry to a span of 16 values, nearest and farthest
        // point, by axis and span. A cell's distances are sums of three of them, and one sum over red and green
        // serves the 16 cells along blue: 2 ms a table instead of 10, much of the import of a frame that has
        // little to map.
        std::vector<int> near(size_t(3 * 16 * 256)), far(size_t(3 * 16 * 256));
        const int* value[3] = {FR, FG, FB};
        for (int axis = 0; axis < 3; ++axis)
            for (int span = 0; span < 16; ++span)
                for (int i = 0; i < n; ++i) {
                    const size_t at = size_t((axis * 16 + span) * 256 + i);
                    near[at] = Square(Outside(value[axis][i], span * 16));
                    far[at] = Square(Farthest(value[axis][i], span * 16));
                }
        int nearRG[256], farRG[256];
        for (int r = 0; r < 16; ++r)
            for (int g = 0; g < 16; ++g) {
                const int* nr = &near[size_t(r * 256)];
                const int* ng = &near[size_t((16 + g) * 256)];
                const int* fr = &far[size_t(r * 256)];
                const int* fg = &far[size_t((16 + g) * 256)];
                for (int i = 0; i < n; ++i) {
                    nearRG[i] = nr[i] + ng[i];
                    farRG[i] = fr[i] + fg[i];
                }
                for (int b = 0; b < 16; ++b) {
                    const int* nb = &near[size_t((32 + b) * 256)];
                    const int* fb = &far[size_t((32 + b) * 256)];
                    int bound = std::numeric_limits<int>::max();
                    for (int i = 0; i < n; ++i)
                        bound = std::min(bound, farRG[i] + fb[i]);
                    FStart[size_t((r << 8) | (g << 4) | b)] = int(FList.size());
                    const size_t first = FList.size();
                    for (int i = 0; i < n; ++i)
                        if (const int d = nearRG[i] + nb[i]; d <= bound)
                            FList.push_back(TCandidate{d, i});
                    // Nearest to the cell first: the search stops at the first that cannot beat what it found.
                    std::sort(FList.begin() + qsizetype(first), FList.end(),
                              [](const TCandidate& a, const TCandidate& c) {
                                  return a.Near != c.Near ? a.Near < c.Near : a.Index < c.Index;
                              });
                }
            }
        FStart[kCells] = int(FList.size());
    }

    // Index of the entry nearest to (r, g, b), each 0..255; the first of equally near ones.
    int Find(int r, int g, int b) const
    {
        const int cell = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (int k = FStart[size_t(cell)]; k < FStart[size_t(cell) + 1]; ++k) {
            const TCandidate candidate = FList[size_t(k)];
            // No point of the cell is nearer to this entry or any after it.
            if (candidate.Near > bestDistance)
                break;
            const int i = candidate.Index;
            const int d = Square(FR[i] - r) + Square(FG[i] - g) + Square(FB[i] - b);
            if (d < bestDistance || (d == bestDistance && i < best)) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }

    int R(int i) const { return FR[i]; }
    int G(int i) const { return FG[i]; }
    int B(int i) const { return FB[i]; }

private:
    static constexpr int kCells = 16 * 16 * 16;
    static int Square(int v) { return v * v; }
    // Distance from v to the cell's span [low, low + 15] along one axis: to its nearest and farthest point.
    static int Outside(int v, int low) { return v < low ? low - v : v > low + 15 ? v - low - 15 : 0; }
    static int Farthest(int v, int low) { return std::max(std::abs(v - low), std::abs(v - low - 15)); }

    int FR[256] = {}, FG[256] = {}, FB[256] = {};
    struct TCandidate
    {
        int Near; // squared distance from the entry to the nearest point of the cell
        int Index;
    };
    std::vector<int> FStart;
    std::vector<TCandidate> FList;
};
