/*
 * Copies a PipeWire plane's picture out of shared memory into a 32-bit image, but only once the
 * plane's description fits the mapped memory.
 */
#include "platform/StreamBuffer.h"

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <cstring>

bool TStreamBuffer::Copy(const TStreamPlane& plane, QImage& back)
{
    if (plane.Corrupted || !plane.Memory.data() || plane.ChunkSize == 0 ||
        (plane.DataType != SPA_DATA_MemFd && plane.DataType != SPA_DATA_MemPtr))
        return false;
    const qsizetype maxSize = qsizetype(plane.Memory.size());
    const int width = int(plane.Width);
    const int height = int(plane.Height);
    const qsizetype stride = plane.ChunkStride > 0 ? plane.ChunkStride : qsizetype(width) * 4;
    // An offset past the memory wraps into it (size 1000, offset 1200 gives 200); the max with 1
    // avoids dividing by zero for empty memory.
    const qsizetype offset = plane.ChunkOffset % std::max<qsizetype>(maxSize, 1);
    // The last row ends at offset + stride × (height − 1) + width × 4, so width 2, height 3,
    // stride 16 and offset 0 need 40 bytes.
    if (width <= 0 || height <= 0 || stride < qsizetype(width) * 4 ||
        offset + stride * (height - 1) + qsizetype(width) * 4 > maxSize)
        return false;

    if (back.size() != QSize(width, height) || !back.isDetached())
        back = QImage(width, height, QImage::Format_RGB32);
    if (back.isNull())
        return false;
    const uchar* source = plane.Memory.data() + offset;
    for (int y = 0; y < height; ++y)
        std::memcpy(back.scanLine(y), source + y * stride, size_t(width) * 4);
    return true;
}

bool TStreamBuffer::RgbOrder(quint32 videoFormat)
{
    return videoFormat == SPA_VIDEO_FORMAT_RGBx || videoFormat == SPA_VIDEO_FORMAT_RGBA;
}
