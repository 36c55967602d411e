// Times the optimiser per frame, with one thread and with several, on screen-like recordings made here (a
// terminal that types and scrolls, a desktop where a window is dragged over a busy background) or on GIF files
// (real recordings, as gif_pipeline writes them without --optimize). Prints wall and processor time per frame
// for both thread counts side by side, the sizes before and after, and an MD5 of each written file, so a change
// to the optimiser shows its speed and whether its output moved.
//
//     QT_QPA_PLATFORM=offscreen gif_optimize [--threads N] [--frames N] [--size WxH] [--repeat R]
//                                            [terminal|desktop|FILE.gif]...
#include "gif/GifImage.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <sys/resource.h>

namespace {

// Text without antialiasing in a few colours, as a terminal shows it: every frame fits in 256 colours
// and is taken exactly, as the program takes such recordings.
TGifImage Terminal(QSize size, int frames)
{
    QImage screen(size, QImage::Format_RGB32);
    screen.fill(QColor(16, 16, 24));
    QFont font(QStringLiteral("monospace"), 11);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    const QColor colours[] = {Qt::white, Qt::green, Qt::cyan, Qt::yellow, QColor(200, 120, 255)};
    QRandomGenerator rng(11);
    TGifImage gif;
    int line = 0, column = 0;
    for (int i = 0; i < frames; ++i) {
        QPainter painter(&screen);
        painter.setFont(font);
        // A few characters a frame; now and then a whole line of output.
        const int typed = (i % 9 == 0) ? 90 : 3;
        for (int k = 0; k < typed; ++k) {
            if (column * metrics.horizontalAdvance(u'M') > size.width() - 20 || (typed > 3 && k == typed - 1)) {
                column = 0;
                ++line;
            }
            if ((line + 2) * lineHeight > size.height()) {
                // Scroll by one line.
                painter.drawImage(QPoint(0, -lineHeight), screen.copy());
                painter.fillRect(0, size.height() - 2 * lineHeight, size.width(), 2 * lineHeight, QColor(16, 16, 24));
                --line;
            }
            painter.setPen(colours[rng.bounded(5)]);
            painter.drawText(8 + column * metrics.horizontalAdvance(u'M'), (line + 1) * lineHeight,
                             QString(QChar(u'!' + rng.bounded(90))));
            ++column;
        }
        painter.end();
        gif.Add(screen).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

// A window with a title bar and text dragged across a patterned background.
TGifImage Desktop(QSize size, int frames)
{
    QImage background(size, QImage::Format_RGB32);
    {
        QPainter painter(&background);
        for (int y = 0; y < size.height(); y += 32)
            for (int x = 0; x < size.width(); x += 32)
                painter.fillRect(x, y, 32, 32, ((x + y) / 32) % 2 ? QColor(40, 90, 140) : QColor(50, 100, 150));
    }
    TGifImage gif;
    for (int i = 0; i < frames; ++i) {
        QImage screen = background;
        QPainter painter(&screen);
        const QRect window(60 + 7 * i, 40 + 3 * i, size.width() / 3, size.height() / 3);
        painter.fillRect(window, QColor(236, 236, 236));
        painter.fillRect(window.left(), window.top(), window.width(), 24, QColor(60, 60, 70));
        painter.setPen(Qt::black);
        for (int y = window.top() + 40; y < window.bottom() - 10; y += 16)
            painter.fillRect(window.left() + 12, y, (y * 37) % (window.width() - 30), 8, QColor(30, 30, 30));
        painter.end();
        gif.Add(screen).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

struct TGifCloser
{
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The frames of a GIF file as a recording holds them: each with its table, place and control extension, compact.
// (A table comes back padded to a power of two.)
TGifImage Load(const QString& fileName)
{
    int error = 0;
    std::unique_ptr<GifFileType, TGifCloser> file(DGifOpenFileName(QFile::encodeName(fileName).constData(), &error));
    if (!file || DGifSlurp(file.get()) != GIF_OK)
        throw std::runtime_error(qPrintable(fileName + QStringLiteral(": not a GIF giflib can read")));
    TGifImage gif;
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
        if (!map || image.ImageDesc.Interlace)
            throw std::runtime_error(qPrintable(fileName + QStringLiteral(": a frame without a table, or interlaced")));
        QVector<QRgb> table;
        for (int c = 0; c < map->ColorCount; ++c)
            table << qRgb(map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue);
        const GifImageDesc& desc = image.ImageDesc;
        TGifFrame frame;
        frame.SetPicture(
            desc.Width, desc.Height,
            QByteArray(reinterpret_cast<const char*>(image.RasterBits), qsizetype(desc.Width) * desc.Height), table);
        frame.SetPosition(QPoint(desc.Left, desc.Top));
        GraphicsControlBlock block;
        if (DGifSavedExtensionToGCB(file.get(), i, &block) == GIF_OK) {
            TGifGraphicControlExtension& control = frame.AddGraphicControlExtension();
            control.Delay = block.DelayTime;
            control.Disposal = block.DisposalMode;
            control.Transparent = block.TransparentColor >= 0;
            control.TransparentIndex = std::max(0, block.TransparentColor);
        }
        frame.Compact();
        gif.Add(std::move(frame));
    }
    return gif;
}

double UserSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
}

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

// Runs of one thread count: wall and user seconds per frame.
struct TRuns
{
    std::vector<double> Wall;
    std::vector<double> User;
    qint64 Bytes = 0;
    int Frames = 0;
    QByteArray Digest;

    static double Best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void RunOnce(const TGifImage& source, int threads, TRuns& runs)
{
    TGifImage gif(source);
    const double userBefore = UserSeconds();
    QElapsedTimer timer;
    timer.start();
    gif.Optimize({.Crop = true, .Merge = true, .Threads = threads});
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    runs.Wall.push_back(wall / source.Count());
    runs.User.push_back((UserSeconds() - userBefore) / source.Count());
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    gif.SaveToStream(written);
    runs.Bytes = written.size();
    runs.Digest = QCryptographicHash::hash(written.data(), QCryptographicHash::Md5).toHex().left(12);
    runs.Frames = gif.Count();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption threadsOption("threads", "threads beside one (the runs alternate)", "N", "2");
    const QCommandLineOption framesOption("frames", "frames of a recording made here", "N", "40");
    const QCommandLineOption sizeOption("size", "screen size of a recording made here", "WxH", "1300x746");
    const QCommandLineOption repeatOption("repeat", "runs of each thread count", "R", "3");
    parser.addOptions({threadsOption, framesOption, sizeOption, repeatOption});
    parser.addPositionalArgument("recording", "terminal, desktop or a GIF file (default: terminal desktop)");
    parser.process(app);
    const QStringList size = parser.value(sizeOption).split(u'x');
    const QSize screen(size.value(0).toInt(), size.value(1).toInt());
    const int frames = parser.value(framesOption).toInt();
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    const int threads = std::max(1, parser.value(threadsOption).toInt());
    QStringList recordings = parser.positionalArguments();
    if (recordings.isEmpty())
        recordings = {QStringLiteral("terminal"), QStringLiteral("desktop")};

    std::printf("ms/frame: wall best and median of %d runs, user (processor) median; the runs alternate\n", repeat);
    std::printf("%-12s %-16s | %-22s | %-22s | %-8s | %-26s | %s\n", "recording", "frames", "1 thread: wall (user)",
                qPrintable(QStringLiteral("%1 threads: wall (user)").arg(threads)), "speed-up", "bytes", "md5 (1 / N)");
    for (const QString& recording : recordings) {
        TGifImage source;
        QString name = recording;
        try {
            if (recording.endsWith(u".gif", Qt::CaseInsensitive)) {
                source = Load(recording);
                name = QFileInfo(recording).completeBaseName();
            } else {
                source = recording == u"desktop" ? Desktop(screen, frames) : Terminal(screen, frames);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        const qint64 before = source.SizeOfGif();
        const double loadBefore = LoadAverage();
        TRuns one, many;
        for (int r = 0; r < repeat; ++r) {
            // Alternately, so that what else the machine does weighs on both alike.
            RunOnce(source, r % 2 ? threads : 1, r % 2 ? many : one);
            RunOnce(source, r % 2 ? 1 : threads, r % 2 ? one : many);
        }
        const QSize shown = source.ScreenSize();
        std::printf(
            "%-12s %3d of %4dx%-4d | %6.1f %6.1f (%6.1f) | %6.1f %6.1f (%6.1f) | %4.2f x   | %10lld -> %-10lld | "
            "%s / %s%s; load %.1f-%.1f\n",
            qPrintable(name), source.Count(), shown.width(), shown.height(), TRuns::Best(one.Wall) * 1e3,
            TRuns::Median(one.Wall) * 1e3, TRuns::Median(one.User) * 1e3, TRuns::Best(many.Wall) * 1e3,
            TRuns::Median(many.Wall) * 1e3, TRuns::Median(many.User) * 1e3,
            TRuns::Median(one.Wall) / TRuns::Median(many.Wall), static_cast<long long>(before),
            static_cast<long long>(one.Bytes), one.Digest.constData(), many.Digest.constData(),
            one.Digest == many.Digest && one.Frames == many.Frames ? " same" : " DIFFERENT", loadBefore, LoadAverage());
    }
    return 0;
}
