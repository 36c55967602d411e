/*
 * Holds each frame's picture either as pixels plus a colour table or as an encoding shared through
 * FStored, and can turn it into bitmaps for display. Copying a frame clones its extensions but
 * shares its pixels and encoding. FControl is a raw pointer into FExtensions, so copying and
 * clearing must set it again. Any change to the picture or its position calls Invalidate, so the
 * next Encode() works from the pixels again.
 */
#include "gif/GifImage.h"

#include "gif/GifPictureStore.h"

#include <cstring>
#include <stdexcept>

// Used by the frame's copy constructor, so a copied frame owns its own extensions.
std::unique_ptr<TGifExtension> TGifGraphicControlExtension::Clone() const
{
    return std::make_unique<TGifGraphicControlExtension>(*this);
}

std::unique_ptr<TGifExtension> TGifLoopExtension::Clone() const
{
    return std::make_unique<TGifLoopExtension>(*this);
}

std::unique_ptr<TGifExtension> TGifCommentExtension::Clone() const
{
    return std::make_unique<TGifCommentExtension>(*this);
}

// For 300 bytes: 2 sub-blocks, so 2 + 2 + 300 + 1 = 305 bytes, matching what PutExtension writes.
qint64 TGifCommentExtension::EncodedSize() const
{
    // Introducer and label, one length byte per sub-block of at most 255 bytes, the empty terminator.
    // An empty comment is not written at all.
    if (Text.isEmpty())
        return 0;
    const qint64 blocks = (Text.size() + 254) / 255;
    return 2 + blocks + Text.size() + 1;
}

// FControl is found by pointer identity in the source's list and re-pointed at the matching clone.
// Without that it would point into the other frame.
TGifFrame::TGifFrame(const TGifFrame& other)
    : FLeft(other.FLeft), FTop(other.FTop), FWidth(other.FWidth), FHeight(other.FHeight), FPixels(other.FPixels),
      FColorTable(other.FColorTable), FEncoded(other.FEncoded), FStored(other.FStored)
{
    // Pixels, table and encoding are shared until one side replaces them (they are never written in place).
    FExtensions.reserve(other.FExtensions.size());
    for (const auto& ext : other.FExtensions) {
        FExtensions.push_back(ext->Clone());
        if (ext.get() == other.FControl)
            FControl = static_cast<TGifGraphicControlExtension*>(FExtensions.back().get());
    }
}

// Copies first, then moves the copy in, so a throwing copy leaves this frame unchanged.
TGifFrame& TGifFrame::operator=(const TGifFrame& other)
{
    if (this != &other) {
        TGifFrame copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TGifFrame::AssignFromBitmap(const QImage& bitmap)
{
    // FromBitmap places the picture at (0, 0); the current position is carried over to the
    // imported picture.
    TGifFrame imported = FromBitmap(bitmap);
    ClearExtensions();
    imported.FLeft = FLeft;
    imported.FTop = FTop;
    TakePicture(std::move(imported));
}

// Leaves FExtensions and FControl alone, which is why AssignFromBitmap clears them separately.
void TGifFrame::TakePicture(TGifFrame&& from)
{
    FLeft = from.FLeft;
    FTop = from.FTop;
    FWidth = from.FWidth;
    FHeight = from.FHeight;
    FPixels = std::move(from.FPixels);
    FColorTable = std::move(from.FColorTable);
    FEncoded = std::move(from.FEncoded);
    FStored = std::move(from.FStored);
}

void TGifFrame::SetPosition(QPoint topLeft)
{
    // GIF stores positions and sizes in 16 bits, so the frame's far edge may not pass 65535.
    if (topLeft.x() < 0 || topLeft.y() < 0 || topLeft.x() + FWidth > 65535 || topLeft.y() + FHeight > 65535)
        throw std::invalid_argument("frame outside the 65535 x 65535 screen of a GIF");
    // An unchanged position keeps the existing encoding.
    if (topLeft != QPoint(FLeft, FTop)) {
        Pixels(); // the position is part of the kept picture, which goes
        FLeft = topLeft.x();
        FTop = topLeft.y();
        Invalidate();
    }
}

void TGifFrame::SetPicture(int width, int height, const QByteArray& pixels, const QVector<QRgb>& colorTable)
{
    // All checks run before any field changes, so a rejected picture leaves the frame as it was.
    if (width < 0 || height < 0 || FLeft + width > 65535 || FTop + height > 65535)
        throw std::invalid_argument("frame outside the 65535 x 65535 screen of a GIF");
    if (pixels.size() != qint64(width) * height)
        throw std::invalid_argument("pixel count does not match the frame size");
    // An empty table is allowed only with no pixels, i.e. for an empty picture.
    if (colorTable.size() > 256 || (colorTable.isEmpty() && !pixels.isEmpty()))
        throw std::invalid_argument("a colour table holds 1 to 256 entries");
    const auto* p = reinterpret_cast<const uchar*>(pixels.constData());
    for (qsizetype i = 0; i < pixels.size(); ++i)
        if (p[i] >= colorTable.size())
            throw std::invalid_argument("pixel index outside the colour table");
    FWidth = width;
    FHeight = height;
    FPixels = pixels;
    FColorTable = colorTable;
    Invalidate();
}

QImage TGifFrame::ToBitmap() const
{
    if (IsEmpty())
        return QImage();
    QImage image(FWidth, FHeight, QImage::Format_Indexed8);
    QVector<QRgb> table = FColorTable;
    // Table entries may carry any alpha; forcing it opaque keeps the bitmap fully visible.
    for (QRgb& c : table)
        c |= 0xff000000u;
    image.setColorTable(table);
    const QByteArray pixels = ReadPixels();
    for (int y = 0; y < FHeight; ++y)
        memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * FWidth, size_t(FWidth));
    return image;
}

QImage TGifFrame::StillPicture() const
{
    if (IsEmpty())
        return QImage();
    // Zeroed, so the transparent entry and any index past the table read as transparent black.
    QRgb lut[256] = {};
    for (int i = 0; i < FColorTable.size(); ++i)
        lut[i] = FColorTable[i] | 0xff000000u;
    const int transparent = TransparentIndex();
    if (transparent >= 0 && transparent < 256)
        lut[transparent] = 0;
    QImage image(FWidth, FHeight, QImage::Format_ARGB32);
    const QByteArray pixels = ReadPixels();
    const auto* src = reinterpret_cast<const uchar*>(pixels.constData());
    for (int y = 0; y < FHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < FWidth; ++x)
            line[x] = lut[*src++];
    }
    return image;
}

// Earlier control extensions stay in the list and are still written; only the newest one drives
// Delay and TransparentIndex.
TGifGraphicControlExtension& TGifFrame::AddGraphicControlExtension()
{
    auto ext = std::make_unique<TGifGraphicControlExtension>();
    auto* control = ext.get();
    FExtensions.push_back(std::move(ext));
    FControl = control;
    return *control;
}

TGifLoopExtension& TGifFrame::AddLoopExtension(int loops)
{
    auto ext = std::make_unique<TGifLoopExtension>();
    ext->Loops = loops;
    auto& ref = *ext;
    FExtensions.push_back(std::move(ext));
    return ref;
}

TGifCommentExtension& TGifFrame::AddCommentExtension(const QByteArray& text)
{
    auto ext = std::make_unique<TGifCommentExtension>();
    ext->Text = text;
    auto& ref = *ext;
    FExtensions.push_back(std::move(ext));
    return ref;
}

void TGifFrame::ClearExtensions()
{
    // FControl points into FExtensions and would dangle once the list is cleared.
    FControl = nullptr;
    FExtensions.clear();
}

TGifLoopExtension* TGifFrame::LoopExtension() const
{
    // Returns the first match when several loop extensions were added.
    for (const auto& ext : FExtensions)
        if (ext->Kind() == TGifExtension::TKind::Loop)
            return static_cast<TGifLoopExtension*>(ext.get());
    return nullptr;
}

TGifCommentExtension* TGifFrame::CommentExtension() const
{
    for (const auto& ext : FExtensions)
        if (ext->Kind() == TGifExtension::TKind::Comment)
            return static_cast<TGifCommentExtension*>(ext.get());
    return nullptr;
}

int TGifFrame::TransparentIndex() const
{
    if (!FControl || !FControl->Transparent)
        return -1;
    return FControl->TransparentIndex;
}

qint64 TGifFrame::EncodedPictureSize() const
{
    // A stored picture reports its size from the store, so a compact frame is never read back just
    // to be measured.
    return FStored ? FStored->Size() : Encode().size();
}

// The same bytes WriteGif puts out for this frame: each extension, then the picture.
qint64 TGifFrame::EncodedSize() const
{
    qint64 size = EncodedPictureSize();
    for (const auto& ext : FExtensions)
        size += ext->EncodedSize();
    return size;
}
