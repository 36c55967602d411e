// The editor on a long recording: opening, scrolling the thumbnails, deleting a range of frames, Undo and Redo,
// with the resident memory after each. Prints figures; asserts nothing.
//
//   editor_frames [--frames 4000] [--size 1344x756] [--no-optimize]
//
// The frames are made as processing makes them (compact, their pictures in the picture store), 1344 x 756 being
// a full-HD recording at the program's 70 %. Each frame has a still textured background and a band of noise that
// moves, so that every picture is its own and costs what a busy screen costs.
#include "editor/FrameStrip.h"
#include "editor/PreviewForm.h"
#include "gif/GifImage.h"
#include "shell/ProgramConfig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

qint64 StatusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double Mb(qint64 kb)
{
    return kb / 1024.0;
}

void PrintMemory(const char* when)
{
    std::printf("  %-34s resident %7.0f MB, peak %7.0f MB\n", when, Mb(StatusKb("VmRSS:")), Mb(StatusKb("VmHWM:")));
}

TGifImage MakeRecording(int count, QSize size)
{
    QVector<QRgb> table;
    for (int i = 0; i < 200; ++i)
        table << qRgb(i, (i * 5) & 255, (i * 11) & 255);
    QImage background(size, QImage::Format_Indexed8);
    background.setColorTable(table);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            background.setPixel(x, y, uint((x / 9 + y / 5) % 200));
    std::vector<TGifFrame> frames;
    frames.resize(size_t(count));
    const auto work = [&](int first) {
        QRandomGenerator rng(quint32(first + 1));
        for (int i = first; i < count; i += 2) {
            QImage bitmap = background.copy();
            const int top = (i * 7) % std::max(1, size.height() - 40);
            for (int y = top; y < top + 40 && y < size.height(); ++y) {
                uchar* line = bitmap.scanLine(y);
                for (int x = 0; x < size.width(); ++x)
                    line[x] = uchar(rng.bounded(200u));
            }
            TGifFrame frame = TGifFrame::FromBitmap(bitmap);
            frame.AddGraphicControlExtension().Delay = 15;
            frame.Compact();
            frames[size_t(i)] = std::move(frame);
        }
    };
    std::thread second(work, 1);
    work(0);
    second.join();
    TGifImage gif;
    for (TGifFrame& frame : frames)
        gif.Add(std::move(frame));
    return gif;
}

double Ms(QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 4000;
    QSize size(1344, 756);
    ProgramSettings.OptimizeGifOnSave = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--frames" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == u"--size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (args[i] == u"--no-optimize")
            ProgramSettings.OptimizeGifOnSave = false;
    }
    std::printf("editor_frames: %d frames of %d x %d, optimised size %s\n", count, size.width(), size.height(),
                ProgramSettings.OptimizeGifOnSave ? "worked out in the background" : "off");

    QElapsedTimer timer;
    timer.start();
    const TGifImage recording = MakeRecording(count, size);
    std::printf("  recording made in %.1f s (%.0f MB of pictures, %.0f KB a frame)\n", Ms(timer) / 1000,
                recording.SizeOfGif() / 1048576.0, recording.SizeOfGif() / 1024.0 / std::max(1, count));
    PrintMemory("with the recording:");

    // Open: the window shown with its first refresh (size, strip rows, animation playing).
    timer.restart();
    TPreviewForm form(nullptr, [&recording] { return &recording; });
    form.SetGifImage(recording);
    form.show();
    QCoreApplication::processEvents();
    const double shown = Ms(timer);
    auto* strip = form.findChild<TFrameStrip*>(QStringLiteral("FrameStrip"));
    const bool thumbnails = QTest::qWaitFor([strip] { return strip->StripModel()->ThumbnailCount() > 0; }, 20000);
    std::printf("  open: shown and playing in %.0f ms; first thumbnail after %.0f ms%s\n", shown, Ms(timer),
                thumbnails ? "" : " (none in 20 s)");
    PrintMemory("editor open:");

    // Scroll the strip from the first frame to the last in 200 steps, the events of each served before the next.
    QScrollBar* bar = strip->horizontalScrollBar();
    double worst = 0;
    timer.restart();
    for (int step = 1; step <= 200; ++step) {
        QElapsedTimer one;
        one.start();
        bar->setValue(int(qint64(bar->maximum()) * step / 200));
        QCoreApplication::processEvents();
        worst = std::max(worst, Ms(one));
    }
    const double scrolled = Ms(timer);
    const int before = strip->StripModel()->ThumbnailCount();
    const bool more =
        QTest::qWaitFor([strip, before] { return strip->StripModel()->ThumbnailCount() >= before + 5; }, 5000);
    std::printf("  scroll: 200 steps over %d frames in %.0f ms (worst step %.1f ms); thumbnails at the end after "
                "%.0f ms more%s\n",
                count, scrolled, worst, Ms(timer) - scrolled, more ? "" : " (not in 5 s)");

    // Delete the frames 1001..2000, then Undo and Redo.
    form.SelectFrame(1000);
    form.SelectFrame(1999, true);
    timer.restart();
    form.DeleteButtonClick();
    std::printf("  delete 1000 frames: %.0f ms (%d left)\n", Ms(timer), form.GifImage().Count());
    timer.restart();
    form.UndoEditClick();
    std::printf("  undo: %.0f ms (%d frames)\n", Ms(timer), form.GifImage().Count());
    timer.restart();
    form.RedoEditClick();
    std::printf("  redo: %.0f ms (%d frames)\n", Ms(timer), form.GifImage().Count());
    // Ten more edits of the whole animation: each keeps a state for Undo.
    timer.restart();
    for (int i = 0; i < 10; ++i) {
        form.SelectAll();
        form.ApplyDelay(false, 10 + i);
    }
    std::printf("  10 delay edits of every frame: %.0f ms each\n", Ms(timer) / 10);
    PrintMemory("after the edits (12 undo steps):");
    if (ProgramSettings.OptimizeGifOnSave) {
        timer.restart();
        const bool known = QTest::qWaitFor([&form] { return form.OptimizedSizeReady(); }, 600000);
        std::printf("  optimised size of the last state: %s after %.1f s more\n",
                    known ? qPrintable(QString::number(form.ShownSize())) : "not known", Ms(timer) / 1000);
        PrintMemory("after the optimised size:");
    }
    return 0;
}
