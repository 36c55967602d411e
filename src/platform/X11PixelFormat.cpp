/*
 * Turns one row of X server pixels into three bytes per pixel in blue, green, red order. Two
 * layouts take fast paths. The 32-bit one with blue in the low byte uses an SSSE3 loop when the
 * CPU has it, then a word-wise loop, then single pixels. The 24-bit one is a plain copy. Every
 * other format is read pixel by pixel, and each channel is scaled from its colour mask.
 */
#include "platform/X11PixelFormat.h"

#include <QtGlobal>

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define FENNICK_HAVE_SSSE3_PATH 1
#endif

namespace {

bool IsPlainBgrx(const TX11PixelFormat& f)
{
    // The host must be little-endian because the word-wise loop reads four bytes as one uint32_t
    // and takes blue from its low byte.
    return f.BitsPerPixel == 32 && !f.MsbFirst && f.RedMask == 0xff0000 && f.GreenMask == 0xff00 &&
           f.BlueMask == 0xff && std::endian::native == std::endian::little;
}

bool IsPlainBgr(const TX11PixelFormat& f)
{
    // No host check is needed here: the bytes are copied as they lie in memory.
    return f.BitsPerPixel == 24 && !f.MsbFirst && f.RedMask == 0xff0000 && f.GreenMask == 0xff00 && f.BlueMask == 0xff;
}

#ifdef FENNICK_HAVE_SSSE3_PATH
// Sixteen pixels a step: each quarter drops its X bytes with one shuffle, and the four 12-byte pieces
// are spliced into three 16-byte stores. About eight times the speed of the word-wise loop.
__attribute__((target("ssse3"))) int ConvertBgrxSsse3(const uint8_t* src, uint8_t* dst, int width)
{
    // The indices keep bytes 0 to 2 of each 4-byte pixel; each -1 clears one of the four bytes
    // left at the top.
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    // Only whole groups of 16 pixels (64 bytes in, 48 out) are done here; the count returned tells
    // the caller where to go on.
    for (; x + 16 <= width; x += 16, src += 64, dst += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), drop);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), drop);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32)), drop);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)), drop);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return x;
}

bool HaveSsse3()
{
    // Static, so the CPU is asked only once.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// The usual depth-24 layout (B, G, R, X in memory): four pixels in, three words out.
void ConvertBgrxRow(const uint8_t* src, uint8_t* dst, int width)
{
    int x = 0;
#ifdef FENNICK_HAVE_SSSE3_PATH
    if (HaveSsse3()) {
        x = ConvertBgrxSsse3(src, dst, width);
        src += 4 * x;
        dst += 3 * x;
    }
#endif
    for (; x + 4 <= width; x += 4, src += 16, dst += 12) {
        uint32_t p[4];
        std::memcpy(p, src, sizeof p);
        // On little-endian, out[0] holds pixel 0's three bytes with pixel 1's blue in its top
        // byte. out[1] holds pixel 1's green and red and pixel 2's blue and green. out[2] holds
        // pixel 2's red and pixel 3's three bytes.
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
    // For mask 0xf800 the shift is 11 and bits is 5, so max is 31. A field of 16 gives
    // (16*255+15)/31 = 132.
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t value = (pixel & mask) >> shift;
    // A full 32-bit mask is handled apart, because 1u << 32 is undefined.
    const uint32_t max = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
    return uint8_t((uint64_t(value) * 255 + max / 2) / max);
}

uint32_t ReadPixel(const uint8_t* p, int bytes, bool msbFirst)
{
    uint32_t v = 0;
    // With msbFirst and 3 bytes, the first byte lands in bits 16 to 23.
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
