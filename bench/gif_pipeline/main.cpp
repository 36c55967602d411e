// Import, optimise and encode PNG frames as the program does, and print what each step costs.
//   gif_pipeline [--threads N] [--optimize] [--out FILE.gif] frame.png...
//   gif_pipeline --psnr FILE.gif frame.png...   mean PSNR of the played GIF against its source frames
// Sources are taken as shown for 15 hundredths of a second each; a GIF is matched to them by time, so
// encoders that join or drop frames are judged by what a viewer would see.

#include "gif/GifImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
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

int Psnr(const QString& gifName, const QStringList& pngs)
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
    size_t at = 0;
    for (int i = 0; i < pngs.size(); ++i) {
        const int when = i * 15 + 7; // the middle of the source frame's time
        while (at + 1 < shown.size() && shown[at + 1].second <= when)
            ++at;
        const double mse = Mse(shown[at].first, QImage(pngs[i]));
        sum += mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    }
    printf("gif_frames %zu source_frames %lld mean_psnr_db %.3f\n", shown.size(), qlonglong(pngs.size()),
           sum / double(pngs.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    bool optimize = false;
    QString out = QStringLiteral("gif_pipeline.gif");
    QString psnrOf;
    QStringList pngs;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--threads" && i + 1 < args.size())
            threads = std::max(1, args[++i].toInt());
        else if (args[i] == "--optimize")
            optimize = true;
        else if (args[i] == "--out" && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == "--psnr" && i + 1 < args.size())
            psnrOf = args[++i];
        else
            pngs << args[i];
    }
    if (pngs.isEmpty()) {
        fprintf(stderr, "usage: gif_pipeline [--threads N] [--optimize] [--out FILE.gif] frame.png...\n"
                        "       gif_pipeline --psnr FILE.gif frame.png...\n");
        return 2;
    }
    if (!psnrOf.isEmpty())
        return Psnr(psnrOf, pngs);

    QElapsedTimer timer;
    timer.start();
    // Captured frames arrive as 24-bit B,G,R.
    std::vector<QImage> bitmaps;
    for (const QString& name : pngs) {
        QImage image(name);
        if (image.isNull()) {
            fprintf(stderr, "%s: cannot read\n", qPrintable(name));
            return 1;
        }
        bitmaps.push_back(image.convertToFormat(QImage::Format_BGR888));
    }
    const double readSeconds = Seconds(timer);

    // Import: workers each take the next bitmap; the frames are added in order afterwards. A bitmap equal
    // to the one before gives the same frame, which is copied rather than computed again (a still screen).
    std::vector<TGifFrame> frames(bitmaps.size());
    std::vector<char> repeated(bitmaps.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < bitmaps.size(); i = next++) {
            if (i > 0 && bitmaps[i] == bitmaps[i - 1])
                repeated[i] = 1;
            else
                frames[i] = TGifFrame::FromBitmap(bitmaps[i]);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    TGifImage gif;
    int repeats = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (repeated[i])
            ++repeats;
        TGifFrame& frame = gif.Add(repeated[i] ? TGifFrame(gif.Frame(gif.Count() - 1)) : std::move(frames[i]));
        frame.ClearExtensions();
        frame.AddGraphicControlExtension().Delay = 15;
    }
    gif.Frame(0).AddLoopExtension(0);
    const double importSeconds = Seconds(timer);

    double optimizeSeconds = 0;
    if (optimize) {
        gif.Optimize({true, true});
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

    printf("frames %d (repeated bitmaps %d) size %dx%d threads %d optimize %d\n", gif.Count(), repeats,
           gif.ScreenSize().width(), gif.ScreenSize().height(), threads, optimize ? 1 : 0);
    printf("read_png_s %.3f import_s %.3f optimize_s %.3f encode_s %.3f import_encode_s %.3f bytes %lld\n", readSeconds,
           importSeconds, optimizeSeconds, encodeSeconds, importSeconds + optimizeSeconds + encodeSeconds, bytes);
    printf("size_of_gif_after_delete_ms %.3f (bytes %lld)\n", sizeAfterDeleteMs, editedBytes);
    return 0;
}
