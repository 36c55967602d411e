#include "editor/ImgUtils.h"

#include "gif/GifImage.h"

qint64 TImgUtils::SizeOfGif(const TGifImage& gif)
{
    // A frame without a picture cannot be written; such an animation has no file size to show.
    return std::max<qint64>(0, gif.SizeOfGif());
}
