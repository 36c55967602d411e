#include "gif/GifImage.h"

#include "gif/GifEncode.h"
#include "gif/GifWorkers.h"

#include <QSaveFile>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>

TGifWorkerSeam GifWorkerSeam;

TGifImage::TGifImage(const TGifImage& other) : FMinScreen(other.FMinScreen)
{
    FFrames.reserve(other.FFrames.size());
    for (const auto& frame : other.FFrames)
        FFrames.push_back(std::make_unique<TGifFrame>(*frame));
}

TGifImage& TGifImage::operator=(const TGifImage& other)
{
    if (this != &other) {
        TGifImage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TGifFrame& TGifImage::Frame(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("frame index out of range");
    return *FFrames[size_t(index)];
}

const TGifFrame& TGifImage::Frame(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("frame index out of range");
    return *FFrames[size_t(index)];
}

TGifFrame& TGifImage::Add(const QImage& bitmap)
{
    return Add(TGifFrame::FromBitmap(bitmap));
}

TGifFrame& TGifImage::Add(TGifFrame frame)
{
    FFrames.push_back(std::make_unique<TGifFrame>(std::move(frame)));
    return *FFrames.back();
}

void TGifImage::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("frame index out of range");
    FFrames.erase(FFrames.begin() + index);
}

void TGifImage::Clear()
{
    FFrames.clear();
    FMinScreen = QSize();
}

QSize TGifImage::ScreenSize() const
{
    int w = std::max(0, FMinScreen.width());
    int h = std::max(0, FMinScreen.height());
    for (const auto& frame : FFrames) {
        w = std::max(w, frame->Left() + frame->Width());
        h = std::max(h, frame->Top() + frame->Height());
    }
    return QSize(w, h);
}

bool TGifImage::EncodeAll(const TGifProgress& progress) const
{
    // Frames not encoded yet are shared out among the cores; each worker takes the next one. Only the
    // calling thread reports, with the count of all workers.
    std::vector<const TGifFrame*> pending;
    for (const auto& frame : FFrames)
        if (!frame->IsEmpty() && !frame->IsEncoded())
            pending.push_back(frame.get());
    const int total = int(pending.size());
    std::atomic<int> done{0};
    int reported = 0;
    const auto report = [&] {
        const int count = done.load();
        if (count > reported)
            progress.Done(reported = count, total);
    };
    const size_t cores =
        GifWorkerSeam.Workers > 0 ? size_t(GifWorkerSeam.Workers) : std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min(pending.size(), cores);
    if (workers > 1) {
        std::atomic<size_t> next{0};
        auto work = [&](bool reports) {
            try {
                for (size_t i = next++; i < pending.size() && !progress.Cancelled(); i = next++) {
                    pending[i]->Encode();
                    ++done;
                    if (reports)
                        report();
                }
            } catch (...) {
                // Raised again below, on the caller's thread.
            }
        };
        // The workers use this stack: every one that started is joined before it unwinds, also when a
        // later one cannot be started (a joinable std::thread destroyed would end the program).
        std::vector<std::thread> threads;
        threads.reserve(workers - 1);
        std::exception_ptr startError;
        try {
            const auto helper = [&work] { work(false); };
            for (size_t i = 1; i < workers; ++i)
                threads.push_back(GifWorkerSeam.StartThread ? GifWorkerSeam.StartThread(helper) : std::thread(helper));
        } catch (...) {
            startError = std::current_exception();
            next = pending.size(); // the started workers finish the frame in hand and take no other
        }
        if (!startError)
            work(true);
        for (auto& thread : threads)
            thread.join();
        if (startError)
            std::rethrow_exception(startError);
        report();
    }
    for (const TGifFrame* frame : pending) {
        if (progress.Cancelled())
            return false;
        if (!frame->IsEncoded()) {
            frame->Encode();
            ++done;
            report();
        }
    }
    return true;
}

bool TGifImage::SaveToStream(QIODevice& device, QString* errorText, const TGifProgress& progress) const
{
    try {
        if (FFrames.empty())
            throw std::runtime_error("the animation has no frames");
        for (int i = 0; i < Count(); ++i)
            if (FFrames[size_t(i)]->IsEmpty())
                throw std::runtime_error(QStringLiteral("frame %1 has no picture").arg(i + 1).toStdString());
        if (!EncodeAll(progress))
            throw std::runtime_error("cancelled");
        std::vector<const TGifFrame*> frames;
        frames.reserve(FFrames.size());
        for (const auto& frame : FFrames)
            frames.push_back(frame.get());
        WriteGif(device, ScreenSize(), frames);
        return true;
    } catch (const std::exception& e) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool TGifImage::SaveToFile(const QString& fileName, QString* errorText, const TGifProgress& progress) const
{
    // QSaveFile writes to a temporary file beside the target and renames it only once all was written.
    // Unbuffered, so that a short write (disk full, size limit) shows in the count every write returns:
    // through its buffer QSaveFile commits a truncated file as a success.
    QSaveFile file(fileName);
    QString reason;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        reason = file.errorString();
    else if (!SaveToStream(file, &reason, progress))
        file.cancelWriting();
    else if (!file.commit())
        reason = file.errorString();
    else
        return true;
    if (errorText)
        *errorText = QStringLiteral("%1: %2").arg(fileName, reason);
    return false;
}

qint64 TGifImage::SizeOfGif() const
{
    if (FFrames.empty())
        return 0;
    try {
        EncodeAll();
        qint64 size = kGifHeaderBytes + kGifTrailerBytes;
        for (const auto& frame : FFrames)
            size += frame->EncodedSize();
        return size;
    } catch (const std::exception&) {
        return -1;
    }
}
