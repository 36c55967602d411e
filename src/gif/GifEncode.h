#pragma once

#include "gif/GifImage.h"

// Writes a GIF89a stream: header with a logical screen of the given size and no global table, each
// frame's extensions in list order before its picture, the trailer. Throws std::runtime_error.
void WriteGif(QIODevice& device, QSize screen, const std::vector<const TGifFrame*>& frames);

// What WriteGif writes besides the frames' pictures, made by the same encoder: the header with the screen, and
// every frame's extensions one after the other (frame i's end at ExtensionEnds[i]). Throws std::runtime_error.
struct TGifStreamParts
{
    QByteArray Header;
    QByteArray Extensions;
    std::vector<qint64> ExtensionEnds;
};
TGifStreamParts GifStreamParts(QSize screen, const std::vector<const TGifFrame*>& frames);

// Bits of a colour table as written: giflib wants a power of two of at least two entries.
constexpr int GifTableBits(qsizetype entries)
{
    int bits = 1;
    while ((qsizetype(1) << bits) < entries)
        ++bits;
    return bits;
}

// Figures of the stream WriteGif writes, without the frames.
constexpr qint64 kGifHeaderBytes = 13;
constexpr qint64 kGifTrailerBytes = 1;
// The image descriptor that opens each encoded frame, before its colour table.
constexpr qint64 kGifImageDescriptorBytes = 10;
