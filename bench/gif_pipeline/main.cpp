// Import, optimise and encode PNG frames as the program does, and print what each step costs.
//   gif_pipeline [--threads N] [--optimize] [--independent] [--out FILE.gif] [--percentage P] [--size WxH]
//                [--grayscale] [--watermark] frame.png...
//   gif_pipeline --psnr FILE.gif [--per-frame] frame.png...
//                                                mean PSNR and SSIM of the played GIF against its source frames
//                                                (and each frame's PSNR)
//   gif_pipeline --tables FILE.gif               its colour tables, and its size were every frame to carry
//                                                its own table (as ours do) instead of sharing a global one
// Sources are taken as shown for 15 hundredths of a second each; a GIF is matched to them by time, so
// encoders that join or drop frames are judged by what a viewer would see.

#include "gif/GifImage.h"
#include "processing/FramePipeline.h"
#include "processing/FrameProcessing.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double Seconds(QElapsedTimer& timer)
{
    const double s = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    return s;
}

double Mse(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    double sum = 0;
    for (int row = 0; row < h; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]),
                      db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    return sum / (3.0 * w * h);
}

// Mean SSIM of the luma (BT.601) over 8 x 8 windows placed every 4 pixels, the usual constants for 8 bits.
double Ssim(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    auto luma = [w, h](const QImage& image) {
        std::vector<float> out(size_t(w) * size_t(h));
        for (int row = 0; row < h; ++row) {
            const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(row));
            for (int col = 0; col < w; ++col)
                out[size_t(row) * size_t(w) + size_t(col)] =
                    0.299f * float(qRed(p[col])) + 0.587f * float(qGreen(p[col])) + 0.114f * float(qBlue(p[col]));
        }
        return out;
    };
    const std::vector<float> p = luma(x);
    const std::vector<float> q = luma(y);
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int windows = 0;
    for (int top = 0; top + 8 <= h; top += 4) {
        for (int left = 0; left + 8 <= w; left += 4) {
            double sp = 0, sq = 0, spp = 0, sqq = 0, spq = 0;
            for (int row = top; row < top + 8; ++row) {
                for (int col = left; col < left + 8; ++col) {
                    const double u = p[size_t(row) * size_t(w) + size_t(col)];
                    const double v = q[size_t(row) * size_t(w) + size_t(col)];
                    sp += u, sq += v, spp += u * u, sqq += v * v, spq += u * v;
                }
            }
            const double mp = sp / 64, mq = sq / 64;
            const double vp = spp / 64 - mp * mp, vq = sqq / 64 - mq * mq, cov = spq / 64 - mp * mq;
            sum += (2 * mp * mq + c1) * (2 * cov + c2) / ((mp * mp + mq * mq + c1) * (vp + vq + c2));
            ++windows;
        }
    }
    return windows ? sum / windows : 1.0;
}

int Psnr(const QString& gifName, const QStringList& pngs, bool perFrame)
{
    QImageReader reader(gifName, "gif");
    std::vector<std::pair<QImage, int>> shown; // picture and the time it starts, in hundredths
    int t = 0;
    QImage image;
    while (reader.read(&image)) {
        shown.emplace_back(image, t);
        t += std::max(1, reader.nextImageDelay() / 10);
    }
    if (shown.empty()) {
        fprintf(stderr, "%s: %s\n", qPrintable(gifName), qPrintable(reader.errorString()));
        return 1;
    }
    double sum = 0;
    double ssim = 0;
    size_t at = 0;
    for (int i = 0; i < pngs.size(); ++i) {
        const int when = i * 15 + 7; // the middle of the source frame's time
        while (at + 1 < shown.size() && shown[at + 1].second <= when)
            ++at;
        const QImage source(pngs[i]);
        const double mse = Mse(shown[at].first, source);
        ssim += Ssim(shown[at].first, source);
        sum += mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
        if (perFrame)
            printf("frame %d psnr_db %.3f\n", i, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    printf("gif_frames %zu source_frames %lld mean_psnr_db %.3f mean_ssim %.5f\n", shown.size(), qlonglong(pngs.size()),
           sum / double(pngs.size()), ssim / double(pngs.size()));
    return 0;
}

int Tables(const QString& gifName)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(gifName).constData(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        fprintf(stderr, "%s: %s\n", qPrintable(gifName), GifErrorString(gif ? gif->Error : error));
        if (gif)
            DGifCloseFile(gif, &error);
        return 1;
    }
    const qint64 global = gif->SColorMap ? 3 * qint64(gif->SColorMap->ColorCount) : 0;
    int onGlobal = 0;
    for (int i = 0; i < gif->ImageCount; ++i)
        onGlobal += gif->SavedImages[i].ImageDesc.ColorMap ? 0 : 1;
    const qint64 bytes = QFileInfo(gifName).size();
    printf("frames %d global_table_bytes %lld frames_on_global_table %d bytes %lld bytes_with_local_tables %lld\n",
           gif->ImageCount, global, onGlobal, bytes, bytes - global + onGlobal * global);
    DGifCloseFile(gif, &error);
    return 0;
}

// What the command line asks for.
struct TOptions
{
    int Threads = int(std::max(1u, std::thread::hardware_concurrency()));
    bool Optimize = false;
    bool Independent = false;
    bool PerFrame = false;
    QString Out = QStringLiteral("gif_pipeline.gif");
    QString PsnrOf;
    QString TablesOf;
    QStringList Pngs;
    // The processing's settings: no scaling, no grey, no watermark unless asked.
    TCaptureSettings Settings;
};

TOptions ParseOptions(const QStringList& args)
{
    TOptions options;
    TCaptureSettings& settings = options.Settings;
    settings.CapturePercentage = 100;
    settings.ProgramUrlOnGif = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--threads" && i + 1 < args.size())
            options.Threads = std::max(1, args[++i].toInt());
        else if (args[i] == "--optimize")
            options.Optimize = true;
        else if (args[i] == "--independent")
            options.Independent = true;
        else if (args[i] == "--out" && i + 1 < args.size())
            options.Out = args[++i];
        else if (args[i] == "--percentage" && i + 1 < args.size())
            settings.CapturePercentage = args[++i].toInt();
        else if (args[i] == "--size" && i + 1 < args.size()) {
            const QStringList size = args[++i].split(u'x');
            settings.CaptureWidth = size.value(0).toInt();
            settings.CaptureHeight = size.value(1).toInt();
        } else if (args[i] == "--grayscale")
            settings.CaptureInGrayscale = true;
        else if (args[i] == "--watermark")
            settings.ProgramUrlOnGif = true;
        else if (args[i] == "--psnr" && i + 1 < args.size())
            options.PsnrOf = args[++i];
        else if (args[i] == "--per-frame")
            options.PerFrame = true;
        else if (args[i] == "--tables" && i + 1 < args.size())
            options.TablesOf = args[++i];
        else
            options.Pngs << args[i];
    }
    return options;
}

// For comparison: every frame imported alone, as the program did before a frame was imported with the one
// before; frames spread over the threads.
void ImportIndependently(const QList<QImage>& bitmaps, const TCaptureSettings& settings, int threads, TGifImage& gif)
{
    QSize canvas;
    for (const QImage& bitmap : bitmaps)
        canvas = canvas.expandedTo(TFrameProcessing::TransformedSize(bitmap.size(), settings));
    std::vector<TGifFrame> frames(size_t(bitmaps.size()));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < bitmaps.size(); i = next++) {
                QImage bitmap = bitmaps[i];
                frames[size_t(i)] = TFrameProcessing::PrepareFrame(bitmap, settings, 96.0, canvas);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    for (TGifFrame& frame : frames)
        TFrameProcessing::AddFrame(gif, std::move(frame));
}

} // namespace

int main(int argc, char** argv)
{
    // The watermark needs fonts, and fonts a platform: the offscreen one will do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const TOptions options = ParseOptions(app.arguments().mid(1));
    const int threads = options.Threads;
    const TCaptureSettings& settings = options.Settings;
    const QString& out = options.Out;
    const QString& psnrOf = options.PsnrOf;
    const QString& tablesOf = options.TablesOf;
    const QStringList& pngs = options.Pngs;
    const bool optimize = options.Optimize;
    if (!tablesOf.isEmpty())
        return Tables(tablesOf);
    if (pngs.isEmpty()) {
        fprintf(stderr,
                "usage: gif_pipeline [--threads N] [--optimize] [--independent] [--out FILE.gif] [--percentage P]\n"
                "                    [--size WxH] [--grayscale] [--watermark] frame.png...\n"
                "       gif_pipeline --psnr FILE.gif [--per-frame] frame.png...\n"
                "       gif_pipeline --tables FILE.gif\n");
        return 2;
    }
    if (!psnrOf.isEmpty())
        return Psnr(psnrOf, pngs, options.PerFrame);

    QElapsedTimer timer;
    timer.start();
    // Captured frames arrive as 24-bit B,G,R.
    QList<QImage> bitmaps;
    for (const QString& name : pngs) {
        QImage image(name);
        if (image.isNull()) {
            fprintf(stderr, "%s: cannot read\n", qPrintable(name));
            return 1;
        }
        bitmaps.push_back(image.convertToFormat(QImage::Format_BGR888));
    }
    const double readSeconds = Seconds(timer);

    // The processing's own pipeline: transforms, colour reduction and watermark on the workers, frames
    // appended in order here; a bitmap equal to the one before is copied, not reduced again.
    TGifImage gif;
    int repeats = 0;
    try {
        if (options.Independent) {
            ImportIndependently(bitmaps, settings, threads, gif);
        } else {
            TFramePipeline pipeline(bitmaps, settings, 96.0, threads);
            for (int i = 0; i < pipeline.Count(); ++i)
                TFrameProcessing::AddFrame(gif, pipeline.Next(i > 0 ? &gif.Frame(i - 1) : nullptr));
            repeats = pipeline.Repeats();
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    gif.Frame(0).AddLoopExtension(0);
    const double importSeconds = Seconds(timer);

    double optimizeSeconds = 0;
    if (optimize) {
        gif.Optimize({true, true, threads});
        optimizeSeconds = Seconds(timer);
    }

    QString error;
    if (!gif.SaveToFile(out, &error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double encodeSeconds = Seconds(timer);
    const qint64 bytes = gif.SizeOfGif();

    // What the editor pays after deleting one frame: only the size, the other frames stay encoded.
    TGifImage edited(gif);
    edited.SizeOfGif();
    timer.restart();
    edited.Delete(edited.Count() / 2);
    const qint64 editedBytes = edited.SizeOfGif();
    const double sizeAfterDeleteMs = Seconds(timer) * 1000;

    printf("frames %d (repeated bitmaps %d) size %dx%d threads %d optimize %d percentage %d forced %dx%d grey %d "
           "watermark %d\n",
           gif.Count(), repeats, gif.ScreenSize().width(), gif.ScreenSize().height(), threads, optimize ? 1 : 0,
           settings.CapturePercentage, settings.CaptureWidth, settings.CaptureHeight,
           settings.CaptureInGrayscale ? 1 : 0, settings.ProgramUrlOnGif ? 1 : 0);
    printf("read_png_s %.3f import_s %.3f optimize_s %.3f encode_s %.3f import_encode_s %.3f bytes %lld\n", readSeconds,
           importSeconds, optimizeSeconds, encodeSeconds, importSeconds + optimizeSeconds + encodeSeconds, bytes);
    printf("size_of_gif_after_delete_ms %.3f (bytes %lld)\n", sizeAfterDeleteMs, editedBytes);
    return 0;
}
