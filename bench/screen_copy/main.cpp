// Cost of one frame copy from the X server into a 24-bit frame, through shared memory and through plain
// image requests side by side, and the memory one frame holds. Prints figures; asserts nothing.
#include "capture/Capturer.h"
#include "platform/X11PixelFormat.h"
#include "platform/X11ScreenSource.h"
#include "processing/FrameGeometry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct TStats
{
    double Median = 0, Low = 0, High = 0; // ms; Low and High: 10th and 90th percentiles
};

TStats Summarize(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[size_t(q * double(ms.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

void Print(const char* what, QSize size, const TStats& s)
{
    std::printf("  %-42s %4dx%-4d  median %6.3f ms   (p10 %6.3f, p90 %6.3f)\n", what, size.width(), size.height(),
                s.Median, s.Low, s.High);
}

// A real capture of a 1920 x 1080 opening for a few seconds: the time between frames, which the
// animation's fixed delay assumes to be 150 ms.
void CapturePace()
{
    QWidget frame(nullptr, Qt::FramelessWindowHint);
    frame.setGeometry(QRect(QPoint(0, 0), TFrameGeometry::OuterSize(QSize(1920, 1080))));
    frame.show();
    TCapturer capturer(&frame);
    std::vector<double> at;
    QElapsedTimer clock;
    QObject::connect(
        &capturer, &TCapturer::FramesCounted, &frame, [&](int) { at.push_back(double(clock.nsecsElapsed()) / 1e6); },
        Qt::BlockingQueuedConnection);
    QEventLoop loop;
    QTimer::singleShot(4000, &loop, &QEventLoop::quit);
    clock.start();
    capturer.start();
    loop.exec();
    capturer.requestInterruption();
    capturer.WaitForEnd();
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    if (gaps.empty())
        return;
    const TStats pace = Summarize(gaps);
    std::printf("\nCapture of a 1920x1080 opening for 4 s: %zu frames, time between frames median %.1f ms "
                "(p10 %.1f, p90 %.1f)\n",
                at.size(), pace.Median, pace.Low, pace.High);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TX11ScreenSource shm({QByteArray(), true});
    TX11ScreenSource plain({QByteArray(), false});
    if (!shm.Open() || !plain.Open()) {
        std::fprintf(stderr, "bench_screen_copy: no X server (run it under scripts/with-display.sh)\n");
        return 1;
    }
    std::printf("Screen copy into a 24-bit frame (%s)\n",
                shm.UsesSharedMemory() ? "MIT-SHM granted" : "MIT-SHM refused");

    // Rounds alternate between the ways, so that they share the machine's noise.
    const int rounds = 200;
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
        const QRect rect(QPoint(0, 0), size);
        for (int i = 0; i < 10; ++i) { // warm up: the segment is made at the first copy
            shm.Grab(rect);
            plain.Grab(rect);
        }
        std::vector<double> preparedMs, prepareMs, plainMs, convertMs;
        QElapsedTimer timer;
        std::vector<uint8_t> serverRows(size_t(size.width()) * size_t(size.height()) * 4, 0x5a);
        QImage converted(size, QImage::Format_BGR888);
        const TX11PixelFormat format;
        const auto prepare = [&] {
            QImage image(size, QImage::Format_BGR888);
            std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
            return image;
        };
        for (int i = 0; i < rounds; ++i) {
            timer.start();
            QImage ready = prepare();
            prepareMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.start();
            const QImage copied = shm.Grab(rect, std::move(ready));
            preparedMs.push_back(double(timer.nsecsElapsed()) / 1e6);

            QImage readyForPlain = prepare();
            timer.start();
            const QImage plainCopy = plain.Grab(rect, std::move(readyForPlain));
            plainMs.push_back(double(timer.nsecsElapsed()) / 1e6);

            timer.start();
            for (int y = 0; y < size.height(); ++y)
                ConvertX11Row(format, serverRows.data() + size_t(y) * size_t(size.width()) * 4, converted.scanLine(y),
                              size.width());
            convertMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const TStats capture = Summarize(preparedMs);
        Print("MIT-SHM copy + conversion (the capture)", size, capture);
        Print("plain GetImage copy + conversion", size, Summarize(plainMs));
        Print("  of which conversion 32 -> 24 bits", size, Summarize(convertMs));
        // Kept frames always take fresh memory; the capture thread makes it ready while it sleeps.
        Print("making fresh memory ready (in the sleep)", size, Summarize(prepareMs));
        std::printf("  -> %.1f %% of the 150 ms period%s\n", 100.0 * capture.Median / 150.0,
                    size == QSize(1920, 1080)
                        ? (capture.Median <= 4.0 ? "; goal (at most 4 ms) met" : "; goal (at most 4 ms) NOT met")
                        : "");
    }

    std::printf("\nMemory held by one frame\n");
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(337, 286), QSize(37, 36)}) {
        const QImage frame = shm.Grab(QRect(QPoint(0, 0), size));
        const qint64 pixels = 3LL * size.width() * size.height();
        std::printf("  %4dx%-4d  %9lld bytes = 3 x W x H (%lld) + row padding %lld (%lld per row)\n", size.width(),
                    size.height(), qint64(frame.sizeInBytes()), pixels, qint64(frame.sizeInBytes()) - pixels,
                    qint64(frame.bytesPerLine()) - 3LL * size.width());
    }
    CapturePace();
    return 0;
}
