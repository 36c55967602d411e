// A long recording through the capture path: a source that replays real recordings (PNG frames) hands
// frames to the frame store as the capture thread does; prints peak resident memory, stored bytes per
// frame, the capture side's cost per frame, and the time from Stop to the editor's animation being ready.
//   long_recording [--frames N] [--paced MS] [--list] [--background] [--threads N] dir-of-pngs
//     --list        keep raw frames in a list, as before the store (mind the memory: 6 MB a 1080p frame)
//     --background  process frames while recording (with the store), as the program does
//     --paced MS    one frame every MS milliseconds, as the capture thread does (0: as fast as possible)
//     --editor      after Stop, open the editor on the animation (offscreen) as the frame window does
//   long_recording --codecs dir-of-pngs   compressors compared on the recording (whole and XOR'd frames)

#include "capture/FrameStore.h"
#include "editor/PreviewForm.h"
#if __has_include("gif/GifPictureStore.h")
#include "gif/GifPictureStore.h"
#define FENNICK_BENCH_PICTURE_STORE // not in builds older than the compact frames, which this compares with
#endif
#include "gif/GifImage.h"
#include "processing/FramePipeline.h"
#include "processing/FrameProcessing.h"

#include <zstd.h>
#ifdef FENNICK_BENCH_LZ4
#include <lz4.h>
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The recording, each frame kept zstd-compressed so that the source itself weighs little.
class TReplaySource
{
public:
    explicit TReplaySource(const QString& dir)
    {
        const QDir folder(dir);
        for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            const QImage image = QImage(folder.filePath(name)).convertToFormat(QImage::Format_BGR888);
            if (image.isNull())
                continue;
            FSize = image.size();
            FBytesPerLine = image.bytesPerLine();
            std::vector<char> out(ZSTD_compressBound(size_t(image.sizeInBytes())));
            const size_t n = ZSTD_compress(out.data(), out.size(), image.constBits(), size_t(image.sizeInBytes()), 1);
            FFrames.emplace_back(out.data(), out.data() + n);
        }
    }
    int Count() const { return int(FFrames.size()); }
    QSize Size() const { return FSize; }
    // The n-th frame of the replay (cycling), written into `target` as a screen copy would.
    void Grab(int n, QImage& target) const
    {
        if (target.size() != FSize)
            target = QImage(FSize, QImage::Format_BGR888);
        const std::vector<char>& frame = FFrames[size_t(n % Count())];
        ZSTD_decompress(target.bits(), size_t(target.sizeInBytes()), frame.data(), frame.size());
    }
    QImage Frame(int n) const
    {
        QImage image;
        Grab(n, image);
        return image;
    }

private:
    std::vector<std::vector<char>> FFrames;
    QSize FSize;
    qsizetype FBytesPerLine = 0;
};

qint64 StatusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double Mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

int Codecs(const TReplaySource& source)
{
    const int count = std::min(source.Count(), 100);
    QImage previous;
    struct TResult
    {
        const char* Name;
        double Bytes = 0, Ns = 0;
    };
    std::vector<TResult> results{{"zstd -1 whole"},           {"zstd -1 XOR"}, {"zstd -3 XOR"},
                                 {"zstd -1 whole, level -3"}, {"lz4 whole"},   {"lz4 XOR"}};
    std::vector<uchar> delta;
    std::vector<char> out;
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    for (int i = 0; i < count; ++i) {
        const QImage frame = source.Frame(i);
        const size_t size = size_t(frame.sizeInBytes());
        delta.resize(size);
        if (previous.isNull())
            std::memcpy(delta.data(), frame.constBits(), size);
        else
            for (size_t b = 0; b < size; ++b)
                delta[b] = frame.constBits()[b] ^ previous.constBits()[b];
        out.resize(std::max<size_t>(ZSTD_compressBound(size), size + size / 255 + 16));
        const auto run = [&](TResult& r, auto compress) {
            QElapsedTimer timer;
            timer.start();
            const size_t n = compress();
            r.Ns += double(timer.nsecsElapsed());
            r.Bytes += double(n);
        };
        const auto zstd = [&](const uchar* data, int level) {
            return ZSTD_compressCCtx(cctx, out.data(), out.size(), data, size, level);
        };
        run(results[0], [&] { return zstd(frame.constBits(), 1); });
        run(results[1], [&] { return zstd(delta.data(), 1); });
        run(results[2], [&] { return zstd(delta.data(), 3); });
        run(results[3], [&] { return zstd(frame.constBits(), -3); });
#ifdef FENNICK_BENCH_LZ4
        run(results[4], [&] {
            return size_t(LZ4_compress_default(reinterpret_cast<const char*>(frame.constBits()), out.data(), int(size),
                                               int(out.size())));
        });
        run(results[5], [&] {
            return size_t(LZ4_compress_default(reinterpret_cast<const char*>(delta.data()), out.data(), int(size),
                                               int(out.size())));
        });
#endif
        previous = frame;
    }
    ZSTD_freeCCtx(cctx);
    const double raw = double(source.Frame(0).sizeInBytes());
    std::printf("%d frames of %d x %d, raw %.0f KB a frame (the XOR itself not timed)\n", count, source.Size().width(),
                source.Size().height(), raw / 1024);
    for (const TResult& r : results) {
        if (r.Bytes > 0)
            std::printf("  %-24s %9.1f KB a frame  %6.1f x  %6.2f ms a frame\n", r.Name, r.Bytes / count / 1024,
                        raw * count / r.Bytes, r.Ns / count / 1e6);
    }
    return 0;
}

// What the command line asks for.
struct TRun
{
    int Frames = 4000;
    int PacedMs = 0;
    bool List = false;
    bool Background = false;
    bool Codecs = false;
    bool Editor = false;
    int Threads = QThread::idealThreadCount();
    QString Dir;
};

TRun ParseArguments(const QStringList& args)
{
    TRun run;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size())
            run.Frames = args[++i].toInt();
        else if (args[i] == QLatin1String("--paced") && i + 1 < args.size())
            run.PacedMs = args[++i].toInt();
        else if (args[i] == QLatin1String("--threads") && i + 1 < args.size())
            run.Threads = args[++i].toInt();
        else if (args[i] == QLatin1String("--list"))
            run.List = true;
        else if (args[i] == QLatin1String("--background"))
            run.Background = true;
        else if (args[i] == QLatin1String("--codecs"))
            run.Codecs = true;
        else if (args[i] == QLatin1String("--editor"))
            run.Editor = true;
        else
            run.Dir = args[i];
    }
    return run;
}

// The capture loop: a copy of the screen into memory made ready beforehand, then the handover. Returns the
// handover's cost a frame (sorted) and the recording's seconds.
std::vector<qint64> Record(const TRun& run, const TReplaySource& source, TFrameStore* store, QList<QImage>& bitmaps,
                           double& seconds)
{
    std::vector<qint64> cost;
    cost.reserve(size_t(run.Frames));
    QImage next;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < run.Frames; ++i) {
        source.Grab(i, next);
        QElapsedTimer timer;
        timer.start();
        if (store)
            store->Append(std::move(next));
        else
            bitmaps.append(std::move(next));
        cost.push_back(timer.nsecsElapsed());
        next = QImage(source.Size(), QImage::Format_BGR888);
        std::memset(next.bits(), 0, size_t(next.sizeInBytes())); // as the capturer does while it sleeps
        if (run.PacedMs > 0) {
            const qint64 due = qint64(i + 1) * run.PacedMs;
            if (const qint64 wait = due - clock.elapsed(); wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
    seconds = double(clock.nsecsElapsed()) / 1e9;
    std::sort(cost.begin(), cost.end());
    return cost;
}

// Stop: what the frame window does, up to the animation the editor gets. Returns how many frames were made
// while recording.
int ProcessAtStop(const TRun& run, TFrameStore* store, const QList<QImage>& bitmaps,
                  std::unique_ptr<TFramePipeline> processing, const TCaptureSettings& settings, TGifImage& animation)
{
    int first = 0;
    TBitmapSequence listed(bitmaps);
    const TFrameSequence& sequence = store ? static_cast<const TFrameSequence&>(*store) : listed;
    std::unique_ptr<TFramePipeline> pipeline = std::move(processing);
    if (pipeline)
        first = pipeline->Drain(settings, 96.0, run.Threads);
    else
        pipeline = std::make_unique<TFramePipeline>(sequence, settings, 96.0, run.Threads);
    for (int i = 0; i < pipeline->Count(); ++i)
        TFrameProcessing::AddFrame(animation, pipeline->Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
    return first;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv); // the watermark draws text; the editor is a window
    const TRun run = ParseArguments(app.arguments());
    const TReplaySource source(run.Dir);
    if (source.Count() == 0) {
        std::fprintf(stderr, "no PNG frames in %s\n", qPrintable(run.Dir));
        return 1;
    }
    if (run.Codecs)
        return Codecs(source);

    const qint64 sourceKb = StatusKb("VmRSS:");
    TFrameStore::TOptions options;
    options.SpillFolder = QDir::tempPath() + QStringLiteral("/fennick-bench-spill");
    std::unique_ptr<TFrameStore> store = run.List ? nullptr : std::make_unique<TFrameStore>(options);
    QList<QImage> bitmaps;
    const TCaptureSettings settings; // the defaults: 70 %, watermark
    // Fed while recording, drained at Stop.
    std::unique_ptr<TFramePipeline> processing =
        store && run.Background ? std::make_unique<TFramePipeline>(*store, settings, 96.0) : nullptr;

    double recordSeconds = 0;
    const std::vector<qint64> cost = Record(run, source, store.get(), bitmaps, recordSeconds);

    QElapsedTimer stop;
    stop.start();
    int first = 0;
    if (store)
        store->Flush();
    const bool process = run.PacedMs > 0 || run.List; // a Stop-to-editor figure only where it means something
    // The frame window keeps the recording's animation (for Undo) and the editor gets its own copy.
    TGifImage animation;
    if (process)
        first = ProcessAtStop(run, store.get(), bitmaps, std::move(processing), settings, animation);
    processing.reset();
    const double stopSeconds = double(stop.nsecsElapsed()) / 1e9;
    const qint64 processedKb = StatusKb("VmRSS:");
    std::unique_ptr<TPreviewForm> editor;
    double editorSeconds = 0;
    if (process && run.Editor) {
        QElapsedTimer opening;
        opening.start();
        editor = std::make_unique<TPreviewForm>(nullptr, [&animation] { return &animation; });
        editor->SetGifImage(animation);
        editor->show(); // refreshes: the size, the information line, the animation playing
        QCoreApplication::processEvents();
        editorSeconds = double(opening.nsecsElapsed()) / 1e9;
    }

    const qint64 rawBytes = qint64(source.Frame(0).sizeInBytes());
    std::printf("%s: %d frames of %d x %d (%.0f KB raw each, %s), %s%s\n", qPrintable(QDir(run.Dir).dirName()),
                run.Frames, source.Size().width(), source.Size().height(), double(rawBytes) / 1024,
                run.PacedMs > 0 ? qPrintable(QStringLiteral("one every %1 ms").arg(run.PacedMs)) : "unpaced",
                store ? "frame store" : "raw list", run.Background ? " + processing while recording" : "");
    std::printf("  recording took          %.1f s\n", recordSeconds);
    std::printf("  peak resident memory    %.0f MB (the replay source's own %.0f MB of it)\n", Mb(StatusKb("VmHWM:")),
                Mb(sourceKb));
    if (store) {
        const qint64 stored = store->MemoryBytes() + store->SpilledBytes();
        std::printf("  stored                  %.1f KB a frame (%.0f x smaller); %.0f MB in memory, %.0f MB spilled\n",
                    double(stored) / run.Frames / 1024,
                    double(rawBytes) * run.Frames / double(std::max<qint64>(1, stored)),
                    double(store->MemoryBytes()) / 1048576, double(store->SpilledBytes()) / 1048576);
    }
    std::printf("  capture side per frame  median %.3f ms, worst %.3f ms (the handover of a copied frame)\n",
                Ms(cost[cost.size() / 2]), Ms(cost.back()));
    if (process)
        std::printf("  Stop to editor          %.2f s (%d of %d frames begun while recording)\n", stopSeconds, first,
                    run.Frames);
    // Paced: the time from the first frame to the editor over the recording's. Processing that keeps pace gives
    // about 1 (the editor comes at once); more, and the user waits at Stop.
    if (process && run.PacedMs > 0)
        std::printf("  real-time factor        %.2f\n", (recordSeconds + stopSeconds) / recordSeconds);
    if (editor)
        std::printf("  editor                  opened in %.2f s; resident %.0f MB after Stop, %.0f MB with the editor "
                    "open\n",
                    editorSeconds, Mb(processedKb), Mb(StatusKb("VmRSS:")));
#ifdef FENNICK_BENCH_PICTURE_STORE
    if (process)
        std::printf("  animation's pictures    %.0f MB in memory, %.0f MB spilled (%.1f KB a frame)\n",
                    double(TGifPictureStore::MemoryBytes()) / 1048576,
                    double(TGifPictureStore::SpilledBytes()) / 1048576,
                    double(TGifPictureStore::MemoryBytes() + TGifPictureStore::SpilledBytes()) / run.Frames / 1024);
#endif
    return 0;
}
