/*
 * Decodes a GIF with giflib from bytes in memory into per-frame rectangles, colour tables, index
 * pixels and extension records, and replays those frames on an ARGB screen with their disposal. A
 * second replay runs Qt's GIF reader over the same bytes. Both replays pass each picture through
 * Join, so their lists compare directly, and Psnr scores how close two pictures are.
 */
#include "GifDecode.h"

#include "gif/GifImage.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Cursor that giflib reads through UserData; At is the offset of the next unread byte.
struct TReader
{
    const QByteArray* Data;
    qsizetype At = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* reader = static_cast<TReader*>(gif->UserData);
    // Near the end it returns fewer bytes than asked: with 10 bytes left and length 256, n is 10,
    // and at the end n is 0.
    const int n = int(std::min<qsizetype>(length, reader->Data->size() - reader->At));
    memcpy(out, reader->Data->constData() + reader->At, size_t(n));
    reader->At += n;
    return n;
}

void Join(QList<TShownPicture>& list, const QImage& image, int delay)
{
    // Whole images are compared, so a frame that changes nothing only lengthens the previous
    // delay: an identical picture shown for 10 and then 20 becomes one entry with 30.
    if (!list.isEmpty() && list.last().Image == image)
        list.last().Delay += delay;
    else
        list.append({image, delay});
}

} // namespace

TDecodedGif DecodeGif(const QByteArray& data)
{
    // DGifOpen keeps the address of this stack object as UserData, so it must outlive every giflib
    // call up to DGifCloseFile.
    TReader reader{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadBytes, &error);
    if (!gif)
        throw std::runtime_error(GifErrorString(error));
    // DGifSlurp reads every image and its extension blocks into SavedImages; the error text is
    // taken before closing, because closing frees gif.
    if (DGifSlurp(gif) != GIF_OK) {
        const QByteArray text = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        throw std::runtime_error(text.toStdString());
    }
    TDecodedGif result;
    result.Version = data.left(6);
    result.Screen = QSize(gif->SWidth, gif->SHeight);
    result.HasGlobalTable = gif->SColorMap != nullptr;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        TDecodedFrame frame;
        const GifImageDesc& desc = image.ImageDesc;
        frame.Rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
        // A frame's local table wins over the global one; with neither, Table stays empty.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        for (int c = 0; map && c < map->ColorCount; ++c)
            frame.Table.append(qRgb(map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue));
        frame.Pixels = QByteArray(reinterpret_cast<const char*>(image.RasterBits), desc.Width * desc.Height);
        // giflib attaches to each image the extension blocks that come before it, kept here in
        // file order.
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const QByteArray bytes(reinterpret_cast<const char*>(block.Bytes), block.ByteCount);
            switch (block.Function) {
            case GRAPHICS_EXT_FUNC_CODE: {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(block.ByteCount, block.Bytes, &gcb);
                frame.HasControl = true;
                frame.Delay = gcb.DelayTime;
                frame.Disposal = gcb.DisposalMode;
                frame.Transparent = gcb.TransparentColor;
                frame.Extensions << "control";
                break;
            }
            case COMMENT_EXT_FUNC_CODE:
                frame.Extensions << "comment";
                frame.Comments << bytes;
                break;
            case APPLICATION_EXT_FUNC_CODE:
                // "NETSCAPE2.0" marks the looping extension; its data sub-block arrives as a
                // following continue block.
                frame.Extensions << (bytes == "NETSCAPE2.0" ? "loop" : "app");
                break;
            case CONTINUE_EXT_FUNC_CODE:
                // Continue blocks extend the latest extension: comment text is appended to the
                // last comment, and a loop sub-block 1, lo, hi gives a little-endian count, so
                // bytes 1, 5, 0 give Loops 5.
                if (frame.Extensions.last() == "comment")
                    frame.Comments.last() += bytes;
                else if (frame.Extensions.last() == "loop" && block.ByteCount == 3 && block.Bytes[0] == 1)
                    frame.Loops = block.Bytes[1] | (block.Bytes[2] << 8);
                break;
            default:
                frame.Extensions << "other";
            }
        }
        result.Frames.append(frame);
    }
    DGifCloseFile(gif, &error);
    return result;
}

QList<TShownPicture> Playback(const TDecodedGif& gif)
{
    // Format_ARGB32 filled with 0 is fully transparent.
    QImage screen(gif.Screen, QImage::Format_ARGB32);
    screen.fill(0);
    QList<TShownPicture> shown;
    for (const TDecodedFrame& frame : gif.Frames) {
        // DISPOSE_PREVIOUS restores this copy after the picture has been recorded.
        const QImage before = screen;
        // Pixels whose index equals Transparent are skipped; -1, meaning none, never equals a
        // uchar, so every pixel is drawn.
        for (int y = 0; y < frame.Rect.height(); ++y)
            for (int x = 0; x < frame.Rect.width(); ++x)
                if (uchar(frame.Pixels[y * frame.Rect.width() + x]) != frame.Transparent)
                    screen.setPixel(frame.Rect.left() + x, frame.Rect.top() + y, frame.ColorAt(x, y));
        // Recorded after drawing and before disposal, because disposal only shapes what the next
        // frame draws on.
        Join(shown, screen, frame.Delay);
        // The rectangle is cleared to transparent, not to a background colour; bottom() and
        // right() are inclusive.
        if (frame.Disposal == DISPOSE_BACKGROUND) {
            for (int y = frame.Rect.top(); y <= frame.Rect.bottom(); ++y)
                for (int x = frame.Rect.left(); x <= frame.Rect.right(); ++x)
                    screen.setPixel(x, y, 0);
        } else if (frame.Disposal == DISPOSE_PREVIOUS) {
            screen = before;
        }
    }
    return shown;
}

QList<TShownPicture> QtPlayback(const QByteArray& data)
{
    // QBuffer needs a modifiable QByteArray, so the const input is copied.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QList<TShownPicture> shown;
    QImage image;
    while (reader.read(&image)) {
        // Qt's delay is in milliseconds; dividing by 10 gives hundredths, so 100 ms becomes 10.
        Join(shown, image.convertToFormat(QImage::Format_ARGB32), reader.nextImageDelay() / 10);
    }
    return shown;
}

double Psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]),
                      db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    // Identical images give 99 in place of infinity; an MSE of 1 gives 10·log10(65025) ≈ 48.1.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

QByteArray EncodeToBytes(const TGifImage& gif)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // qFatal ends the program, so no empty array comes back from a failed save.
    if (!gif.SaveToStream(buffer, &error))
        qFatal("SaveToStream failed: %s", qPrintable(error));
    return buffer.data();
}
