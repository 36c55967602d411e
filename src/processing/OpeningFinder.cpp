#include "processing/OpeningFinder.h"

#include "processing/FrameGeometry.h"
#include "processing/OpeningMarker.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

// How the search works. Every other row of the picture is read together with the rows two and three below
// it: where they pass through the marker's two rings, a light pixel sits over a dark one (or the reverse)
// and the pair swaps at every dash. A run of such pairs that swaps at least MinFlips times at a steady pace
// is a top or bottom line of the marker; the pace gives the scale. From a line, the sides are followed row
// by row (a light pixel beside a dark one two or three columns further), which tells a top line from a
// bottom one and gives the left and right edges; the other line closes the rectangle. Edges are placed
// where the brightness crosses half-way between the two rings' shades: any even-handed smoothing (a
// compositor's linear filter, a box filter) keeps a step's half-way point where the step was.

namespace {

// A pixel is light when every channel is at least LightFrom, dark when none reaches DarkBelow: a ring's
// own shade after a smoothing that mixed in up to a third of the colour beside it (a window drawn at
// scale 1 and doubled by the compositor mixes a quarter of the frame's colour into the outer ring).
constexpr int LightFrom = 160;
constexpr int DarkBelow = 96;
constexpr int MaxGap = 2;   // unclassified pixels tolerated inside a run (the blurred joints of dashes)
constexpr int MinFlips = 4; // dash swaps that make a line
constexpr double HalfLevel = 3 * 255 / 2.0;
constexpr int NearMargin = 40; // pixels searched either side of the last place's edges

struct TPicture
{
    const uchar* Bits;
    int Width;
    int Height;
    qsizetype Stride;

    const quint32* Row(int y) const { return reinterpret_cast<const quint32*>(Bits + y * Stride); }
    double Level(int x, int y) const
    {
        const quint32 p = Row(y)[x];
        return double((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
    }
};

// +1 light, -1 dark, 0 neither.
inline int Shade(quint32 p)
{
    // Most pixels of a picture have a channel on either side of the middle: out at once.
    const quint32 top = p & 0x808080;
    if (top != 0 && top != 0x808080)
        return 0;
    const int b = int(p & 0xFF);
    const int g = int((p >> 8) & 0xFF);
    const int r = int((p >> 16) & 0xFF);
    if (std::min({b, g, r}) >= LightFrom)
        return 1;
    if (std::max({b, g, r}) < DarkBelow)
        return -1;
    return 0;
}

// +1 when p is light and q or r dark, -1 for the reverse, 0 otherwise. q and r lie two and three pixels
// beyond p: at a scale of 1.5 a ring is three pixels wide and only one pixel two further lies in the other
// ring with its own shade, at every other scale two do.
inline int Pair(quint32 p, quint32 q, quint32 r)
{
    const int a = Shade(p);
    if (a == 0 || (Shade(q) != -a && Shade(r) != -a))
        return 0;
    return a;
}

// Where the brightness crosses half-way between positions i and i + 1 (pixel centres i + 0.5, i + 1.5).
std::optional<double> Crossing(double a, double b, int i)
{
    if ((a - HalfLevel) * (b - HalfLevel) > 0 || a == b)
        return std::nullopt;
    return i + 0.5 + (a - HalfLevel) / (a - b);
}

double Median(std::vector<double> values)
{
    const auto mid = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// A top or bottom line of the marker.
struct TLine
{
    int Row = 0;      // scanned row: in the upper ring; Row + 2 or Row + 3 lies in the lower ring
    double Start = 0; // first and one past the last column of the run
    double End = 0;
    double Period = 0;   // dash length in frame pixels
    double Boundary = 0; // where the two rings meet, in rows
    std::vector<double> DashCentres;
};

class TSearch
{
public:
    TSearch(const TPicture& picture, const TOpeningHint& hint) : P(picture), Hint(hint) {}

    // Every other row from `from` to `to`, columns from `left` to `right` and on to the end of a run
    // open there. A line is two rows deep or more at every scale from 1 (whole-pixel places) up, so
    // every other row meets it.
    void ScanRows(int from, int to, int left, int right)
    {
        from = std::max(from, 0);
        to = std::min(to, P.Height - 3);
        left = std::clamp(left, 0, P.Width);
        right = std::clamp(right, left, P.Width);
        for (int y = from; y < to; y += 2)
            ScanRow(y, left, right);
    }

    std::optional<TOpeningMatch> Assemble()
    {
        for (const TLine& line : Lines)
            if (auto match = AssembleFrom(line))
                return match;
        return std::nullopt;
    }

private:
    struct TSide
    {
        int Valid = 0;
        int Flips = 0;
        int Extent = 0; // the far edge of the last row where the side was seen
        bool Accepted = false;
        std::vector<double> Positions;
    };

    const TPicture& P;
    const TOpeningHint& Hint;
    std::vector<TLine> Lines;
    std::vector<double> Flips;

    void ScanRow(int y, int left, int right)
    {
        const quint32* upper = P.Row(y);
        const quint32* lower = P.Row(y + 2);
        const quint32* lowest = P.Row(y + 3);
        int start = -1;
        int last = -1;
        int sign = 0;
        for (int x = left; x < P.Width && (x < right || start >= 0); ++x) {
            const int s = Pair(upper[x], lower[x], lowest[x]);
            if (s == 0) {
                if (start >= 0 && x - last > MaxGap) {
                    CloseRun(y, start, last);
                    start = -1;
                }
                continue;
            }
            if (start < 0) {
                start = x;
                sign = s;
                Flips.clear();
            } else if (s != sign) {
                Flips.push_back((last + 1 + x) / 2.0);
                sign = s;
            }
            last = x;
        }
        if (start >= 0)
            CloseRun(y, start, last);
    }

    void CloseRun(int y, int start, int last)
    {
        if (int(Flips.size()) < MinFlips)
            return;
        std::vector<double> steps;
        for (size_t i = 1; i < Flips.size(); ++i)
            steps.push_back(Flips[i] - Flips[i - 1]);
        const double pace = Median(steps);
        const double dash = TOpeningMarker::DashLength;
        if (pace < 0.9 * dash || pace > 3.2 * dash)
            return;
        const double slack = 1.5 + 0.06 * pace;
        for (double step : steps)
            if (std::abs(step - pace) > slack)
                return;
        // The ends: a corner's short dash or the picture's border, never a longer stretch of one shade.
        if (Flips.front() - start > pace + slack || last + 1 - Flips.back() > pace + slack)
            return;

        TLine line;
        line.Row = y;
        line.Start = start;
        line.End = last + 1;
        // Least squares over the swaps, which lie a whole dash apart.
        const double n = double(Flips.size());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < Flips.size(); ++i) {
            sx += double(i);
            sy += Flips[i];
            sxx += double(i) * double(i);
            sxy += double(i) * Flips[i];
        }
        line.Period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        for (size_t i = 1; i < Flips.size(); ++i)
            line.DashCentres.push_back((Flips[i - 1] + Flips[i]) / 2);

        std::vector<double> crossings;
        for (double centre : line.DashCentres) {
            const int x = int(centre);
            for (int r = y; r < y + 3; ++r)
                if (auto c = Crossing(P.Level(x, r), P.Level(x, r + 1), r)) {
                    crossings.push_back(*c);
                    break;
                }
        }
        if (crossings.empty())
            return;
        line.Boundary = Median(crossings);
        for (const TLine& other : Lines)
            if (std::abs(other.Boundary - line.Boundary) < 1.5 && std::abs(other.Start - line.Start) <= 3 &&
                std::abs(other.End - line.End) <= 3)
                return;
        Lines.push_back(std::move(line));
    }

    // Where a side's two rings meet on row y, within `tolerance` of column `around`, and which way round
    // they are. A crossing further off belongs to a corner or to the picture beside the rings.
    std::optional<std::pair<double, int>> SideCrossing(int y, double around, double tolerance) const
    {
        // The closest crossing wins: the inner ring against a dark or light picture beside it makes a
        // second one, a ring's width further in.
        const quint32* row = P.Row(y);
        const int centre = int(std::floor(around));
        std::optional<std::pair<double, int>> best;
        for (int x = std::max(centre - 3, 0); x <= std::min(centre + 2, P.Width - 4); ++x) {
            if (Pair(row[x], row[x + 2], row[x + 3]) == 0)
                continue;
            for (int i = x; i < x + 3; ++i) {
                const double a = P.Level(i, y);
                const double b = P.Level(i + 1, y);
                const auto c = Crossing(a, b, i);
                if (!c || std::abs(*c - around) > tolerance)
                    continue;
                // The way round from the crossing itself: the pair may have been the picture and a ring.
                if (!best || std::abs(*c - around) < std::abs(best->first - around))
                    best = std::make_pair(*c, a > b ? 1 : -1);
                break;
            }
        }
        return best;
    }

    // Follows a side's rings from row `from` in direction `dir` (+1 down, -1 up) near column `around`.
    TSide Walk(int from, int dir, double around, double pace) const
    {
        const double tolerance = 0.5 + TOpeningMarker::RingWidth * pace / TOpeningMarker::DashLength / 2;
        TSide side;
        side.Extent = from;
        int gap = 0;
        int lastSign = 0;
        for (int y = from; y >= 0 && y < P.Height; y += dir) {
            const auto c = SideCrossing(y, around, tolerance);
            if (!c) {
                if (++gap > MaxGap)
                    break;
                continue;
            }
            gap = 0;
            ++side.Valid;
            side.Extent = dir > 0 ? y + 1 : y;
            if (lastSign != 0 && c->second != lastSign)
                ++side.Flips;
            lastSign = c->second;
            side.Positions.push_back(c->first);
        }
        const int span = std::abs(side.Extent - from);
        side.Accepted = side.Valid >= 4 && side.Valid >= 0.6 * span && side.Flips >= int(span / pace) - 2 &&
                        (span < 2 * pace || side.Flips >= 1);
        return side;
    }

    std::optional<TOpeningMatch> AssembleFrom(const TLine& line) const
    {
        const double scale = line.Period / TOpeningMarker::DashLength;
        const double ring = TOpeningMarker::RingWidth * scale;
        const double leftAt = line.Start + ring;
        const double rightAt = line.End - ring;

        // A top line has its sides below it, a bottom line above.
        const int below = int(std::ceil(line.Boundary + ring)) + 1;
        const int above = int(std::floor(line.Boundary - ring)) - 2;
        TSide leftDown = Walk(below, 1, leftAt, line.Period);
        TSide rightDown = Walk(below, 1, rightAt, line.Period);
        TSide leftUp = Walk(above, -1, leftAt, line.Period);
        TSide rightUp = Walk(above, -1, rightAt, line.Period);
        const auto seen = [](const TSide& a, const TSide& b) {
            return (a.Accepted ? a.Valid : 0) + (b.Accepted ? b.Valid : 0);
        };
        const bool isTop = seen(leftDown, rightDown) >= seen(leftUp, rightUp);
        const int dir = isTop ? 1 : -1;
        const TSide& left = isTop ? leftDown : leftUp;
        const TSide& right = isTop ? rightDown : rightUp;
        if (!left.Accepted && !right.Accepted)
            return std::nullopt;

        const double nearEdge = line.Boundary + dir * ring;
        // The far end: the other line where the sides end, or the picture's border.
        // A side may run on into the far line's rings where a dash joint of that line meets it at a corner.
        const int extent = left.Accepted && right.Accepted
                               ? (isTop ? std::min(left.Extent, right.Extent) : std::max(left.Extent, right.Extent))
                               : (left.Accepted ? left.Extent : right.Extent);
        std::optional<double> farEdge;
        for (const TLine& other : Lines) {
            if (&other == &line || std::abs(other.Start - line.Start) > 3 || std::abs(other.End - line.End) > 3)
                continue;
            const double edge = other.Boundary - dir * ring;
            const double before = dir * (edge - extent); // how far the far line lies beyond where the sides end
            if (before <= ring + MaxGap + 1 && before >= -(2 * ring + MaxGap + 1)) {
                farEdge = edge;
                break;
            }
        }
        const double slack = line.Period + 2 * ring + MaxGap + 2;
        const bool farAtBorder = isTop ? extent >= P.Height - slack : extent <= slack;
        if (!farEdge && !farAtBorder)
            return std::nullopt; // the sides stop short of the border with no line there: covered

        const double width = P.Width;
        std::optional<double> leftEdge, rightEdge;
        if (left.Accepted)
            leftEdge = Median(left.Positions) + ring;
        else if (line.Start > 2)
            return std::nullopt;
        if (right.Accepted)
            rightEdge = Median(right.Positions) - ring;
        else if (line.End < width - 2)
            return std::nullopt;

        TOpeningMatch match;
        match.Scale = scale;
        const double top = isTop ? nearEdge : (farEdge ? *farEdge : extent);
        const double bottom = isTop ? (farEdge ? *farEdge : extent) : nearEdge;
        match.SeenEdges = (isTop || farEdge ? Qt::TopEdge : Qt::Edges()) |
                          (!isTop || farEdge ? Qt::BottomEdge : Qt::Edges()) | (leftEdge ? Qt::LeftEdge : Qt::Edges()) |
                          (rightEdge ? Qt::RightEdge : Qt::Edges());
        QRectF opening(QPointF(leftEdge.value_or(0), top), QPointF(rightEdge.value_or(width), bottom));

        if (!Hint.LogicalSize.isEmpty()) {
            const QSize hole = TFrameGeometry::HoleRect(Hint.LogicalSize).size();
            const double w = hole.width() * scale;
            const double h = hole.height() * scale;
            const double tolerance = 3 + 0.02 * std::max(w, h);
            if (leftEdge && rightEdge && std::abs(opening.width() - w) > tolerance)
                return std::nullopt;
            if (match.SeenEdges.testFlags(Qt::TopEdge | Qt::BottomEdge) && std::abs(opening.height() - h) > tolerance)
                return std::nullopt;
            if (!leftEdge)
                opening.setLeft(opening.right() - w);
            if (!rightEdge)
                opening.setRight(opening.left() + w);
            if (!match.SeenEdges.testFlag(Qt::TopEdge))
                opening.setTop(opening.bottom() - h);
            if (!match.SeenEdges.testFlag(Qt::BottomEdge))
                opening.setBottom(opening.top() + h);
        }
        if (opening.width() <= 0 || opening.height() <= 0)
            return std::nullopt;
        match.Opening = opening;
        match.Visible = opening.intersected(QRectF(0, 0, P.Width, P.Height));
        return match;
    }
};

} // namespace

std::optional<TOpeningMatch> TOpeningFinder::Find(const QImage& frame, const TOpeningHint& hint)
{
    switch (frame.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return Find(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), hint);
    default:
        return std::nullopt;
    }
}

std::optional<TOpeningMatch> TOpeningFinder::Find(const uchar* bits, int width, int height, qsizetype bytesPerLine,
                                                  const TOpeningHint& hint)
{
    if (!bits || width < 8 || height < 8)
        return std::nullopt;
    const TPicture picture{bits, width, height, bytesPerLine};
    if (hint.Last && !hint.Last->isEmpty()) {
        // The lines sit just outside the opening: a band around each of its last top and bottom edges.
        const QRectF& last = *hint.Last;
        TSearch near(picture, hint);
        // A run cut at the left end of the band gives no side there and is refused: the full search
        // follows.
        const int left = int(last.left()) - 2 * NearMargin;
        const int right = int(last.right()) + 2 * NearMargin;
        near.ScanRows(int(last.top()) - NearMargin, int(last.top()) + NearMargin, left, right);
        near.ScanRows(int(last.bottom()) - NearMargin, int(last.bottom()) + NearMargin, left, right);
        if (auto match = near.Assemble()) {
            match->NearLast = true;
            return match;
        }
    }
    TSearch full(picture, hint);
    full.ScanRows(0, height, 0, width);
    return full.Assemble();
}
