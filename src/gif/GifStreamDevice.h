#pragma once

#include "gif/GifImage.h"

#include <QIODevice>

#include <vector>

// The GIF file an animation would be saved as (SaveToStream), read in place: the frames' kept pictures are
// read one at a time as the reader gets to them, so a player holds one picture and never the whole file.
// Reads a copy taken when made, which shares the frames' pictures. Random access (a player rewinds to loop).
class TGifStreamDevice : public QIODevice
{
    Q_OBJECT

public:
    // Open for reading, unless the animation cannot be written (no frames, a frame without a picture).
    explicit TGifStreamDevice(const TGifImage& gif, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    // The whole file at once (for checks; a player reads it piece by piece). Throws std::runtime_error.
    QByteArray Contents() const;

protected:
    // A picture that cannot be read back ends the read with -1 and its reason in errorString().
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TGifImage FGif;
    QByteArray FHeader;
    QByteArray FExtensions;
    std::vector<qint64> FExtensionEnds;
    std::vector<qint64> FFrameStarts; // one per frame, then the trailer's
    qint64 FSize = 0;
    int FCachedFrame = -1;
    QByteArray FCachedPicture;
};
