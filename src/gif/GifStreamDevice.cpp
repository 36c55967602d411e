/*
 * Serves a whole GIF file as a read-only QIODevice without building it in memory. The constructor
 * works out where the header, each frame's extensions and picture, and the trailer fall; readData
 * copies from whichever part holds the current position. Only one frame's picture is held at a
 * time, encoded when a read first reaches it, so reading in order encodes each frame once.
 */
#include "gif/GifStreamDevice.h"

#include "gif/GifEncode.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

TGifStreamDevice::TGifStreamDevice(const TGifImage& gif, QObject* parent) : QIODevice(parent), FGif(gif)
{
    std::vector<const TGifFrame*> frames;
    for (int i = 0; i < FGif.Count(); ++i) {
        // An empty frame anywhere, like an empty animation, leaves the device unopened.
        if (FGif.Frame(i).IsEmpty())
            return;
        frames.push_back(&FGif.Frame(i));
    }
    if (frames.empty())
        return;
    try {
        TGifStreamParts parts = GifStreamParts(FGif.ScreenSize(), frames);
        FHeader = std::move(parts.Header);
        FExtensions = std::move(parts.Extensions);
        FExtensionEnds = std::move(parts.ExtensionEnds);
        qint64 at = FHeader.size();
        qint64 extensionsFrom = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            // FFrameStarts[i] is where frame i's extensions begin; the extra last entry marks the
            // trailer, so any position is found with one binary search.
            FFrameStarts.push_back(at);
            // Kept pictures know their size; a frame not kept yet is encoded here (in this copy only).
            at += FExtensionEnds[i] - extensionsFrom + frames[i]->EncodedPictureSize();
            extensionsFrom = FExtensionEnds[i];
        }
        FFrameStarts.push_back(at);
        FSize = at + kGifTrailerBytes;
    } catch (const std::exception& e) {
        // A frame that cannot be encoded leaves the device unopened, with the reason as its error
        // string.
        setErrorString(QString::fromLocal8Bit(e.what()));
        return;
    }
    open(QIODevice::ReadOnly);
}

qint64 TGifStreamDevice::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    qint64 at = pos();
    const auto copy = [&](const char* from, qint64 available) {
        const qint64 n = std::min(available, maxSize - done);
        std::memcpy(data + done, from, size_t(n));
        done += n;
        at += n;
    };
    try {
        while (done < maxSize && at < FSize) {
            if (at < FHeader.size()) {
                copy(FHeader.constData() + at, FHeader.size() - at);
                continue;
            }
            // From the last frame's end up to FSize is the trailer.
            if (at >= FFrameStarts.back()) {
                copy(";", FSize - at);
                continue;
            }
            // With starts {13, 100, 250, 400} and at = 120, upper_bound finds 250, so index is 1:
            // the frame that began at 100.
            const auto next = std::upper_bound(FFrameStarts.begin(), FFrameStarts.end(), at);
            const int index = int(next - FFrameStarts.begin()) - 1;
            const qint64 extensionsFrom = index > 0 ? FExtensionEnds[size_t(index) - 1] : 0;
            const qint64 extensionBytes = FExtensionEnds[size_t(index)] - extensionsFrom;
            const qint64 offset = at - FFrameStarts[size_t(index)];
            if (offset < extensionBytes) {
                copy(FExtensions.constData() + extensionsFrom + offset, extensionBytes - offset);
                continue;
            }
            // Reads that come in many small calls reuse the cached picture; moving back and forth
            // between frames encodes them again.
            if (FCachedFrame != index) {
                FCachedPicture = FGif.Frame(index).Encode();
                FCachedFrame = index;
            }
            const qint64 inPicture = offset - extensionBytes;
            copy(FCachedPicture.constData() + inPicture, FCachedPicture.size() - inPicture);
        }
    } catch (const std::exception& e) {
        setErrorString(QString::fromLocal8Bit(e.what()));
        // Bytes already copied are still returned; -1 only when this call copied none.
        return done > 0 ? done : -1;
    }
    return done;
}

QByteArray TGifStreamDevice::Contents() const
{
    // A fresh device leaves this one's position and cache alone; a read shorter than its size
    // means encoding failed, and that error's text is thrown.
    TGifStreamDevice again(FGif);
    const QByteArray all = again.readAll();
    if (all.size() != again.size())
        throw std::runtime_error(again.errorString().toStdString());
    return all;
}
