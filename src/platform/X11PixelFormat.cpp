#include "platform/X11PixelFormat.h"

#include <QtGlobal>

#include <bit>
#include <cstring>

namespace {

bool IsPlainBgrx(const TX11PixelFormat& f)
{
    return f.BitsPerPixel == 32 && !f.MsbFirst && f.RedMask == 0xff0000 && f.GreenMask == 0xff00 &&
           f.BlueMask == 0xff && std::endian::native == std::endian::little;
}

bool IsPlainBgr(const TX11PixelFormat& f)
{
    return f.BitsPerPixel == 24 && !f.MsbFirst && f.RedMask == 0xff0000 && f.GreenMask == 0xff00 && f.BlueMask == 0xff;
}

// The usual depth-24 layout (B, G, R, X in memory): four pixels in, three words out.
void ConvertBgrxRow(const uint8_t* src, uint8_t* dst, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4, src += 16, dst += 12) {
        uint32_t p[4];
        std::memcpy(p, src, sizeof p);
        const uint32_t out[3] = {(p[0] & 0xffffff) | (p[1] << 24), ((p[1] >> 8) & 0xffff) | (p[2] << 16),
                                 ((p[2] >> 16) & 0xff) | (p[3] << 8)};
        std::memcpy(dst, out, sizeof out);
    }
    for (; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// Scales a masked field to 0..255 (a 5-bit field of 0x1f gives 255).
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t value = (pixel & mask) >> shift;
    const uint32_t max = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
    return uint8_t((uint64_t(value) * 255 + max / 2) / max);
}

uint32_t ReadPixel(const uint8_t* p, int bytes, bool msbFirst)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * (msbFirst ? bytes - 1 - i : i));
    return v;
}

} // namespace

void ConvertX11Row(const TX11PixelFormat& format, const uint8_t* src, uint8_t* dst, int width)
{
    if (IsPlainBgrx(format)) {
        ConvertBgrxRow(src, dst, width);
        return;
    }
    if (IsPlainBgr(format)) {
        std::memcpy(dst, src, size_t(width) * 3);
        return;
    }
    const int bytes = qMax(1, format.BitsPerPixel / 8);
    for (int x = 0; x < width; ++x, src += bytes, dst += 3) {
        const uint32_t pixel = ReadPixel(src, bytes, format.MsbFirst);
        dst[0] = Channel(pixel, format.BlueMask);
        dst[1] = Channel(pixel, format.GreenMask);
        dst[2] = Channel(pixel, format.RedMask);
    }
}
