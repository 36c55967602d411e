#pragma once

#include <cstdint>

// How the server lays out one row of a Z-pixmap image of the root window.
struct TX11PixelFormat
{
    int BitsPerPixel = 32;
    bool MsbFirst = false; // image byte order
    uint32_t RedMask = 0xff0000;
    uint32_t GreenMask = 0x00ff00;
    uint32_t BlueMask = 0x0000ff;
};

// Converts one row of width pixels from the server's layout into blue, green, red bytes.
void ConvertX11Row(const TX11PixelFormat& format, const uint8_t* src, uint8_t* dst, int width);
