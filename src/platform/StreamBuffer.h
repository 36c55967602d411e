#pragma once

#include <QImage>

#include <span>

// A PipeWire buffer's first plane and the picture format the stream agreed on, in plain numbers: what is
// checked before a picture is copied out of shared memory that another process wrote and described.
struct TStreamPlane
{
    std::span<const uchar> Memory; // the mapped memory (spa_data data, maxsize); none when it is not mapped
    quint32 DataType = 0;          // spa_data_type
    bool Corrupted = false;        // the buffer's header says its content is damaged
    // The chunk: where the picture lies in Memory. A missing chunk counts as an empty one.
    quint32 ChunkOffset = 0;
    quint32 ChunkSize = 0;
    qint32 ChunkStride = 0;
    quint32 VideoFormat = 0; // spa_video_format
    quint32 Width = 0;
    quint32 Height = 0;
};

class TStreamBuffer
{
public:
    TStreamBuffer() = delete;

    // Copies plane's picture into back, as Format_RGB32 memory (see RgbOrder), reusing back's memory when it
    // has the picture's size and nobody else holds that image. False when the plane is refused: damaged, not
    // shared memory, an empty chunk, no size, rows narrower than the picture, or rows reaching past the
    // memory.
    static bool Copy(const TStreamPlane& plane, QImage& back);
    // Whether a picture of that format has R,G,B,X in memory (RGBx, RGBA) rather than B,G,R,X.
    static bool RgbOrder(quint32 videoFormat);
};
