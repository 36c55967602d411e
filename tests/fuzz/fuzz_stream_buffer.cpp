// A screen stream's buffer as another process (the compositor) describes it: any format, data type, size,
// chunk offset, chunk size and stride over memory of any length. A picture is copied only when its every row
// lies in the memory, and then holds exactly those rows; a frame cut out of it anywhere, of any size, holds
// the picture's pixels where it overlaps it and black elsewhere.
//
// Input: a 32-byte description (see TDescription), then the memory itself.

#include "FuzzSupport.h"
#include "platform/StreamBuffer.h"
#include "platform/StreamFrame.h"

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using FuzzSupport::Require;

class TReader
{
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    template <typename T> T Take()
    {
        T value{};
        const size_t n = std::min(sizeof(T), FSize);
        std::memcpy(&value, FData, n);
        FData += n;
        FSize -= n;
        return value;
    }
    const uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    const uint8_t* FData;
    size_t FSize;
};

quint32 VideoFormat(uint8_t choice)
{
    switch (choice) {
    case 0:
        return SPA_VIDEO_FORMAT_BGRx;
    case 1:
        return SPA_VIDEO_FORMAT_RGBx;
    case 2:
        return SPA_VIDEO_FORMAT_BGRA;
    case 3:
        return SPA_VIDEO_FORMAT_RGBA;
    default:
        return choice; // whatever else a producer might send
    }
}

quint32 DataType(uint8_t choice)
{
    switch (choice) {
    case 0:
        return SPA_DATA_MemPtr;
    case 1:
        return SPA_DATA_MemFd;
    case 2:
        return SPA_DATA_DmaBuf;
    default:
        return choice;
    }
}

// Whether the picture lies wholly in the memory, worked out in 64-bit unsigned numbers, which cannot
// overflow for 32-bit inputs.
bool Fits(const TStreamPlane& plane, quint64 stride, quint64 offset)
{
    if (plane.Width == 0 || plane.Height == 0 || plane.Width > quint32(std::numeric_limits<int>::max()) ||
        plane.Height > quint32(std::numeric_limits<int>::max()))
        return false;
    return stride >= quint64(plane.Width) * 4 &&
           offset + stride * (plane.Height - 1) + quint64(plane.Width) * 4 <= plane.Memory.size();
}

void CheckFrame(const QImage& picture, bool rgbOrder, TReader& input)
{
    const qint32 left = input.Take<qint32>();
    const qint32 top = input.Take<qint32>();
    const int width = input.Take<uint16_t>() % 257;
    const int height = input.Take<uint16_t>() % 257;
    const uint8_t reuse = input.Take<uint8_t>();
    // A rectangle whose edges no int can hold is none the program can make.
    const auto holds = [](qint64 edge) {
        return edge >= std::numeric_limits<int>::min() && edge <= std::numeric_limits<int>::max();
    };
    const qint64 right = qint64(left) + width - 1;
    const qint64 bottom = qint64(top) + height - 1;
    if (!holds(right) || !holds(bottom))
        return;
    const QRect rect(QPoint(left, top), QPoint(int(right), int(bottom)));
    QImage ready;
    const uchar* readyMemory = nullptr;
    if (reuse & 1) {
        ready = QImage(rect.size(), QImage::Format_BGR888);
        readyMemory = ready.constBits();
    }
    const QImage frame = TStreamFrame::Copy(picture, rgbOrder, rect, std::move(ready));
    if (width == 0 || height == 0) {
        Require(frame.isNull(), "a frame of no size");
        return;
    }
    Require(frame.size() == rect.size() && frame.format() == QImage::Format_BGR888, "the frame's size or format");
    if (readyMemory)
        Require(frame.constBits() == readyMemory, "the memory made ready was not used");
    for (int y = 0; y < height; ++y) {
        const qint64 sy = qint64(top) + y;
        const uchar* row = frame.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const qint64 sx = qint64(left) + x;
            uchar expected[3] = {0, 0, 0}; // B, G, R
            if (sx >= 0 && sy >= 0 && sx < picture.width() && sy < picture.height()) {
                const uchar* in = picture.constScanLine(int(sy)) + 4 * sx;
                expected[0] = rgbOrder ? in[2] : in[0];
                expected[1] = in[1];
                expected[2] = rgbOrder ? in[0] : in[2];
            }
            Require(std::memcmp(row + 3 * x, expected, 3) == 0, "a frame's pixel is not the picture's");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // TDescription: format, data type, flags (1: damaged, 2: not mapped, 4 and 8: width and height beyond
    // int), width, height, chunk offset, size and stride; then the frame's rectangle (left, top, width,
    // height) and whether memory is made ready for it.
    TReader input(data, size);
    TStreamPlane plane;
    plane.VideoFormat = VideoFormat(input.Take<uint8_t>());
    plane.DataType = DataType(input.Take<uint8_t>());
    const uint8_t flags = input.Take<uint8_t>();
    plane.Corrupted = (flags & 1) != 0;
    plane.Width = input.Take<uint16_t>() | ((flags & 4) ? 0x80000000u : 0u);
    plane.Height = input.Take<uint16_t>() | ((flags & 8) ? 0x80000000u : 0u);
    plane.ChunkOffset = input.Take<quint32>();
    plane.ChunkSize = input.Take<quint32>();
    plane.ChunkStride = input.Take<qint32>();
    TReader frameInput = input;
    for (int skip = 0; skip < 13; ++skip)
        input.Take<uint8_t>();
    // The memory is a copy of exactly its length, so that a read past it is a finding.
    std::vector<uchar> memory(input.Data(), input.Data() + input.Size());
    if (!(flags & 2))
        plane.Memory = std::span<const uchar>(memory.data(), memory.size());

    const quint64 stride = plane.ChunkStride > 0 ? quint64(plane.ChunkStride) : quint64(plane.Width) * 4;
    const quint64 offset = plane.ChunkOffset % std::max<quint64>(memory.size(), 1);
    const bool accepted = !plane.Corrupted && plane.Memory.data() && plane.ChunkSize != 0 &&
                          (plane.DataType == SPA_DATA_MemFd || plane.DataType == SPA_DATA_MemPtr) &&
                          Fits(plane, stride, offset);

    QImage back;
    const bool copied = TStreamBuffer::Copy(plane, back);
    Require(copied == accepted, accepted ? "a picture that fits was refused" : "a picture that does not fit was taken");
    if (!copied)
        return 0;
    Require(back.width() == int(plane.Width) && back.height() == int(plane.Height) &&
                back.format() == QImage::Format_RGB32,
            "the picture's size or format");
    for (int y = 0; y < back.height(); ++y)
        Require(std::memcmp(back.constScanLine(y), memory.data() + offset + y * stride, size_t(back.width()) * 4) == 0,
                "a row is not the memory's");

    // Again into the same picture: its memory is reused.
    const uchar* bits = back.constBits();
    Require(TStreamBuffer::Copy(plane, back) && back.constBits() == bits, "the picture's memory was not reused");

    CheckFrame(back, TStreamBuffer::RgbOrder(plane.VideoFormat), frameInput);
    return 0;
}
