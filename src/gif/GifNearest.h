#pragma once

#include <QRgb>
#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

// Nearest palette entry by squared RGB distance, searched among the few entries that can be nearest in the
// colour's cell of a 16 x 16 x 16 grid: an entry whose nearest point of the cell is farther than some entry's
// farthest point never wins there.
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
        int dmin[256];
        for (int cell = 0; cell < kCells; ++cell) {
            const int r0 = (cell >> 8) * 16, g0 = ((cell >> 4) & 15) * 16, b0 = (cell & 15) * 16;
            int bound = std::numeric_limits<int>::max();
            for (int i = 0; i < n; ++i) {
                dmin[i] = Square(Outside(FR[i], r0)) + Square(Outside(FG[i], g0)) + Square(Outside(FB[i], b0));
                bound = std::min(bound, Square(Farthest(FR[i], r0)) + Square(Farthest(FG[i], g0)) +
                                            Square(Farthest(FB[i], b0)));
            }
            FStart[size_t(cell)] = int(FList.size());
            for (int i = 0; i < n; ++i)
                if (dmin[i] <= bound)
                    FList.push_back(uchar(i));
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
            const int i = FList[size_t(k)];
            const int d = Square(FR[i] - r) + Square(FG[i] - g) + Square(FB[i] - b);
            if (d < bestDistance) {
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
    std::vector<int> FStart;
    std::vector<uchar> FList;
};
