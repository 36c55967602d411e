#pragma once

#include <QtGlobal>

class TGifImage;

// Picture helpers of the editor; never instantiated.
class TImgUtils
{
public:
    TImgUtils() = delete;

    // Bytes the animation takes as a GIF file, encoded exactly as it would be written (not cut to 32 bits:
    // a long recording may pass 2 GB). 0 without frames.
    static qint64 SizeOfGif(const TGifImage& gif);
};
