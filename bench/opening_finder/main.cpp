// Cost of finding the frame window's opening in a 1920 x 1080 monitor picture: near the last place, and
// over the whole picture (no last place, or the window moved away from it, or not on screen at all).
// Prints figures; asserts nothing.
#include "CpuClock.h"
#include "support/OpeningScene.h"

#include "processing/OpeningFinder.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QSize MonitorSize(1920, 1080);

struct TCase
{
    const char* Name;
    qreal Scale;
    QSize Logical;
    bool Present;
    bool WithLast; // the hint carries the place found in the previous frame
    bool Moved;    // the window is far from that place
};

void Run(const TCase& c, int runs)
{
    QImage monitor = OpeningScene::BusyBackground(MonitorSize);
    OpeningScene::PaintLookAlikes(monitor, QColor(255, 0, 0));
    QRectF opening(700, 400, 300, 200);
    if (c.Present)
        opening = OpeningScene::PlaceFrame(monitor, QPoint(420, 240), c.Logical, c.Scale, QColor(255, 0, 0));
    TOpeningHint hint;
    if (c.WithLast)
        hint.Last = c.Moved ? QRectF(1200, 640, 500, 300) : opening.translated(6, -4);

    // Per-run timings in ms: CPU time of this thread and wall-clock time, so that waiting shows as
    // a gap between them.
    std::vector<double> cpu, wall;
    int found = 0;
    // Only the last run's result is kept for the printed offset, while found counts the successful
    // runs.
    std::optional<TOpeningMatch> match;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double start = ThreadCpuMs();
        match = TOpeningFinder::Find(monitor, hint);
        cpu.push_back(ThreadCpuMs() - start);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        found += match ? 1 : 0;
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    // Both lists are sorted, so size/2 is the median and back() the worst; with 200 runs the
    // median is element 100, the upper middle value.
    std::printf("  %-34s %.2f  cpu median %6.3f worst %6.3f ms  wall median %6.3f worst %6.3f ms  (found %d/%d", c.Name,
                c.Scale, cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2], wall.back(), found, runs);
    // The offset is the largest of the four edge distances: a match whose left edge is 0.5 px off
    // and the rest exact prints 0.500.
    if (match)
        std::printf(
            ", %s, off by %.3f px", match->NearLast ? "near" : "full",
            std::max({std::abs(match->Opening.left() - opening.left()), std::abs(match->Opening.top() - opening.top()),
                      std::abs(match->Opening.right() - opening.right()),
                      std::abs(match->Opening.bottom() - opening.bottom())}));
    std::printf(")\n");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int runs = 200;
    // i + 1 < argc ensures --runs has a value after it; a non-number reads as 0 and is raised to
    // 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    std::printf("Opening finder on a %dx%d busy picture with look-alike windows, one thread (scale, then figures):\n",
                MonitorSize.width(), MonitorSize.height());
    const QSize design(408, 246);
    const QSize large(1200, 700);
    // In the last case no frame is painted, so the near search at the stale place and then the
    // full search both find nothing.
    const TCase cases[] = {
        {"near the last place", 1.0, design, true, true, false},
        {"near the last place", 1.5, design, true, true, false},
        {"near the last place, large window", 1.0, large, true, true, false},
        {"full search, no last place", 1.0, design, true, false, false},
        {"full search, no last place", 1.5, design, true, false, false},
        {"full search, large window", 1.0, large, true, false, false},
        {"moved: near, then full search", 1.0, design, true, true, true},
        {"not on screen: near, then full", 1.0, design, false, true, true},
    };
    for (const TCase& c : cases)
        Run(c, runs);
    return 0;
}
