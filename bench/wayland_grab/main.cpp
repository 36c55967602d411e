// Cost per frame of the Wayland screen source on a 1920 x 1080 monitor stream: what the capture thread
// does with a new picture (find the opening, cut the frame out as BGR888), what it does when no new
// picture came, and what PipeWire's thread does with every picture it receives (copy it out of the shared
// buffer). Prints figures; asserts nothing.
#include "CpuClock.h"
#include "support/OpeningScene.h"

#include "capture/OpeningTracker.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const QSize MonitorSize(1920, 1080);

void Report(const char* name, const std::function<void(int)>& step, int runs)
{
    std::vector<double> cpu, wall;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double start = ThreadCpuMs();
        step(i);
        cpu.push_back(ThreadCpuMs() - start);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("  %-52s cpu median %6.3f worst %6.3f ms  wall median %6.3f ms\n", name, cpu[cpu.size() / 2],
                cpu.back(), wall[wall.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int runs = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    std::printf("Wayland source per frame, %dx%d busy monitor picture, one thread:\n", MonitorSize.width(),
                MonitorSize.height());
    const QColor colour(214, 200, 170);
    for (const QSize logical : {QSize(408, 246), QSize(1200, 700)}) {
        for (const qreal scale : {1.0, 1.5}) {
            // Two pictures with the window a little apart, as when it is dragged: each search starts near
            // the place found in the one before.
            QImage pictures[2] = {OpeningScene::BusyBackground(MonitorSize), OpeningScene::BusyBackground(MonitorSize)};
            OpeningScene::PlaceFrame(pictures[0], QPoint(300, 200), logical, scale, colour);
            OpeningScene::PlaceFrame(pictures[1], QPoint(306, 196), logical, scale, colour);
            TOpeningTracker tracker;
            tracker.Next(pictures[0], false, logical);
            QImage frame;
            char name[96];
            std::snprintf(name, sizeof(name), "new picture, near the last place, %dx%d at %.1f", logical.width(),
                          logical.height(), scale);
            Report(
                name, [&](int i) { frame = tracker.Next(pictures[i % 2], false, logical, std::move(frame)); }, runs);
            std::snprintf(name, sizeof(name), "new picture, full search, %dx%d at %.1f", logical.width(),
                          logical.height(), scale);
            Report(
                name,
                [&](int i) {
                    TOpeningTracker fresh;
                    frame = fresh.Next(pictures[i % 2], false, logical);
                },
                runs);
        }
    }
    const QImage empty = OpeningScene::BusyBackground(MonitorSize, 3);
    {
        TOpeningTracker tracker;
        QImage seed = OpeningScene::BusyBackground(MonitorSize);
        OpeningScene::PlaceFrame(seed, QPoint(300, 200), QSize(408, 246), 1.0, colour);
        tracker.Next(seed, false, QSize(408, 246));
        Report(
            "new picture, window covered (near, then full; repeat)",
            [&](int) { tracker.Next(empty, false, QSize(408, 246)); }, runs);
        Report(
            "no new picture (repeat)", [&](int) { tracker.Repeat(QSize(408, 246)); }, runs);
    }
    // PipeWire's thread: one picture out of the shared buffer into the newest frame.
    std::vector<uchar> shared(size_t(MonitorSize.width()) * 4 * size_t(MonitorSize.height()), 0x5A);
    QImage newest(MonitorSize, QImage::Format_RGB32);
    Report(
        "PipeWire thread: copy of one 1920x1080 BGRx picture",
        [&](int) {
            for (int y = 0; y < MonitorSize.height(); ++y)
                std::memcpy(newest.scanLine(y), shared.data() + size_t(y) * MonitorSize.width() * 4,
                            size_t(MonitorSize.width()) * 4);
        },
        runs);
    return 0;
}
