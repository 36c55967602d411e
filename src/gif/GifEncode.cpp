// GIF89a output through giflib. Each frame's picture (descriptor, local table, LZW data) is encoded on
// its own and kept; a file is the header, then every frame's extensions and kept picture, then the trailer.
#include "gif/GifEncode.h"

#include "gif/GifPictureStore.h"

#include <gif_lib.h>

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// giflib output callback for in-memory encoding: UserData is the QByteArray passed to TEncoder.
// Returning the full length tells giflib every byte was taken.
int AppendToByteArray(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// Once a write falls short, Failed stays set, so WriteGif can report the device's own errorString
// instead of giflib's generic text.
struct TDeviceSink
{
    QIODevice* Device;
    bool Failed = false;
};

// After the first short write every later call returns 0 without touching the device, so giflib
// sees a write error on each further call.
int WriteToDevice(GifFileType* gif, const GifByteType* data, int length)
{
    auto* sink = static_cast<TDeviceSink*>(gif->UserData);
    if (sink->Failed)
        return 0;
    if (sink->Device->write(reinterpret_cast<const char*>(data), length) != length) {
        sink->Failed = true;
        return 0;
    }
    return length;
}

// GifErrorString has no text for some codes; those are reported by their number instead.
QString GifErrorText(int code)
{
    const char* text = GifErrorString(code);
    return text ? QString::fromLatin1(text) : QStringLiteral("GIF error %1").arg(code);
}

// Owns an encoder and closes it in every case.
class TEncoder
{
public:
    // EGifOpen reports its failure only through `error`, as there is no handle yet to carry it.
    // Asking for version 89 makes the header read GIF89a, which the extensions need.
    TEncoder(void* user, OutputFunc output)
    {
        int error = 0;
        FGif = EGifOpen(user, output, &error);
        if (!FGif)
            throw std::runtime_error(GifErrorText(error).toStdString());
        EGifSetGifVersion(FGif, true);
    }
    // FGif is null after Close(), so this only frees an encoder abandoned by an exception; that
    // close's own error is ignored.
    ~TEncoder()
    {
        if (FGif)
            EGifCloseFile(FGif, nullptr);
    }
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;

    GifFileType* Get() const { return FGif; }
    // giflib keeps the last failure in the handle's Error field; this turns any non-GIF_OK status
    // into an exception carrying that text.
    void Check(int status) const
    {
        if (status != GIF_OK)
            throw std::runtime_error(GifErrorText(FGif->Error).toStdString());
    }
    // Writes the trailer; false when that fails.
    bool Close()
    {
        // FGif is cleared whatever the status, so the destructor never closes the handle a second
        // time.
        int error = 0;
        const int status = EGifCloseFile(FGif, &error);
        FGif = nullptr;
        return status == GIF_OK;
    }

private:
    GifFileType* FGif = nullptr;
};

struct TMapDeleter
{
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void PutExtension(TEncoder& encoder, const TGifExtension& ext)
{
    GifFileType* gif = encoder.Get();
    switch (ext.Kind()) {
    // Packed byte: disposal in bits 2–4, user input in bit 1, transparency in bit 0; e.g. Disposal
    // 2 with Transparent gives (2<<2)|1 = 9. The delay is clamped to 16 bits and stored low byte
    // first: 300 gives 0x2C, 0x01.
    case TGifExtension::TKind::GraphicControl: {
        const auto& gce = static_cast<const TGifGraphicControlExtension&>(ext);
        const int delay = std::clamp(gce.Delay, 0, 65535);
        const GifByteType block[4] = {
            GifByteType(((gce.Disposal & 7) << 2) | (gce.UserInput ? 2 : 0) | (gce.Transparent ? 1 : 0)),
            GifByteType(delay & 0xff), GifByteType(delay >> 8), GifByteType(gce.TransparentIndex & 0xff)};
        encoder.Check(EGifPutExtensionLeader(gif, GRAPHICS_EXT_FUNC_CODE));
        encoder.Check(EGifPutExtensionBlock(gif, 4, block));
        encoder.Check(EGifPutExtensionTrailer(gif));
        break;
    }
    // The 11-byte application identifier, then a sub-block of id 1 and the loop count low byte
    // first; 1000 loops give 1, 0xE8, 0x03.
    case TGifExtension::TKind::Loop: {
        const int loops = std::clamp(static_cast<const TGifLoopExtension&>(ext).Loops, 0, 65535);
        const GifByteType count[3] = {1, GifByteType(loops & 0xff), GifByteType(loops >> 8)};
        encoder.Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        encoder.Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        encoder.Check(EGifPutExtensionBlock(gif, 3, count));
        encoder.Check(EGifPutExtensionTrailer(gif));
        break;
    }
    // Split into sub-blocks of at most 255 bytes: 600 bytes go out as 255, 255 and 90, which is
    // what TGifCommentExtension::EncodedSize counts.
    case TGifExtension::TKind::Comment: {
        const QByteArray& text = static_cast<const TGifCommentExtension&>(ext).Text;
        if (text.isEmpty())
            break; // an extension without data sub-blocks trips giflib's own reader: nothing is lost
        encoder.Check(EGifPutExtensionLeader(gif, COMMENT_EXT_FUNC_CODE));
        for (qsizetype at = 0; at < text.size(); at += 255)
            encoder.Check(
                EGifPutExtensionBlock(gif, int(std::min<qsizetype>(255, text.size() - at)), text.constData() + at));
        encoder.Check(EGifPutExtensionTrailer(gif));
        break;
    }
    }
}

struct TMemorySource
{
    const QByteArray* Bytes;
    qsizetype At = 0;
};

// Copies what is left, up to `length`; at the end of the buffer it returns fewer bytes, then 0.
int ReadFromMemory(GifFileType* gif, GifByteType* data, int length)
{
    auto* source = static_cast<TMemorySource*>(gif->UserData);
    const int n = int(std::min<qsizetype>(length, source->Bytes->size() - source->At));
    memcpy(data, source->Bytes->constData() + source->At, size_t(n));
    source->At += n;
    return n;
}

struct TDecoderCloser
{
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The pixels of an encoded picture as Encode() made it, which must show `rect`. Throws std::runtime_error.
QByteArray DecodePicture(const QByteArray& encoded, const QRect& rect)
{
    // giflib reads whole streams: the picture gets a header and a screen around it.
    QByteArray stream("GIF89a", 6);
    // right()+1 equals left+width, so the screen just holds the rectangle. For rect (10, 20, 30,
    // 40) the screen is 40 x 60. The flags are zero: no global table, so the picture's local table
    // is used.
    const int screenWidth = rect.right() + 1, screenHeight = rect.bottom() + 1;
    const char screen[7] = {
        char(screenWidth & 0xff), char(screenWidth >> 8), char(screenHeight & 0xff), char(screenHeight >> 8), 0, 0, 0};
    stream.append(screen, 7).append(encoded).append(';');
    TMemorySource source{&stream};
    int error = 0;
    std::unique_ptr<GifFileType, TDecoderCloser> gif(DGifOpen(&source, ReadFromMemory, &error));
    const auto damaged = [] { return std::runtime_error("A kept frame of the animation could not be decoded."); };
    if (!gif)
        throw damaged();
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    // A kept picture starts with its image descriptor, so any other first record means the bytes
    // are not what Encode() made.
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK || record != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(gif.get()) != GIF_OK)
        throw damaged();
    const GifImageDesc& desc = gif->Image;
    // Encode() writes without interlace at the frame's own rectangle. Any other descriptor would
    // not fit the pixel buffer sized below.
    if (desc.Left != rect.left() || desc.Top != rect.top() || desc.Width != rect.width() ||
        desc.Height != rect.height() || desc.Interlace)
        throw damaged();
    // Left uninitialised, because every row is either filled by DGifGetLine or the function
    // throws.
    QByteArray pixels(qsizetype(rect.width()) * rect.height(), Qt::Uninitialized);
    auto* row = reinterpret_cast<GifPixelType*>(pixels.data());
    for (int y = 0; y < rect.height(); ++y, row += rect.width())
        if (DGifGetLine(gif.get(), row, rect.width()) != GIF_OK)
            throw damaged();
    return pixels;
}

} // namespace

// Keeps the result in the mutable FPixels, so later Pixels() calls reuse it until Compact() drops
// it.
void TGifFrame::LoadPixels() const
{
    FPixels = DecodePicture(FStored->Read(), Rect());
}

// Decodes into a temporary when nothing is cached, so ToBitmap and StillPicture leave a compact
// frame compact.
QByteArray TGifFrame::ReadPixels() const
{
    return FPixels.isEmpty() && FStored ? DecodePicture(FStored->Read(), Rect()) : FPixels;
}

// Encode() must run while the pixels are still present. The encoding then moves to the store and
// FEncoded is cleared so that only FStored holds it.
void TGifFrame::Compact()
{
    if (IsEmpty())
        return;
    if (!FStored) {
        FStored = TGifPictureStore::Keep(Encode());
        FEncoded.clear();
    }
    FPixels.clear();
}

// Lookup order: the stored picture, then the cached encoding, and only then a fresh encoding from
// FPixels.
QByteArray TGifFrame::Encode() const
{
    if (FStored)
        return FStored->Read();
    if (!FEncoded.isEmpty())
        return FEncoded;
    if (IsEmpty())
        throw std::runtime_error("a frame without a picture cannot be written");
    // Table size is rounded up to a power of two of at least 2 entries; 5 colours give 3 bits, a
    // map of 8.
    const int bits = GifTableBits(FColorTable.size());
    std::unique_ptr<ColorMapObject, TMapDeleter> map(GifMakeMapObject(1 << bits, nullptr));
    if (!map)
        throw std::bad_alloc();
    for (int i = 0; i < FColorTable.size(); ++i)
        map->Colors[i] = GifColorType{GifByteType(qRed(FColorTable[i])), GifByteType(qGreen(FColorTable[i])),
                                      GifByteType(qBlue(FColorTable[i]))};
    QByteArray out;
    out.reserve(FPixels.size() / 2 + 1024);
    {
        TEncoder encoder(&out, AppendToByteArray);
        // A screen of left+width by top+height holds the frame. The stream's header and screen
        // descriptor are cut off below, so only the frame's position reaches the file.
        encoder.Check(EGifPutScreenDesc(encoder.Get(), FLeft + FWidth, FTop + FHeight, 8, 0, nullptr));
        encoder.Check(EGifPutImageDesc(encoder.Get(), FLeft, FTop, FWidth, FHeight, false, map.get()));
        auto* row = reinterpret_cast<GifPixelType*>(const_cast<char*>(FPixels.constData()));
        for (int y = 0; y < FHeight; ++y, row += FWidth)
            encoder.Check(EGifPutLine(encoder.Get(), row, FWidth));
        // Close() writes the trailer into `out`, which must happen before the slice below that
        // drops it.
        if (!encoder.Close())
            throw std::runtime_error("GIF encoding failed");
    }
    // Keep what lies between the 13 bytes of header and screen descriptor and the 1-byte trailer.
    FEncoded = out.mid(13, out.size() - 14);
    return FEncoded;
}

// Any failure becomes a runtime_error, with the device's message whenever a device write fell
// short.
void WriteGif(QIODevice& device, QSize screen, const std::vector<const TGifFrame*>& frames)
{
    TDeviceSink sink{&device};
    auto fail = [&](const std::string& what) {
        throw std::runtime_error(sink.Failed ? device.errorString().toStdString() : what);
    };
    try {
        TEncoder encoder(&sink, WriteToDevice);
        encoder.Check(
            EGifPutScreenDesc(encoder.Get(), std::max(1, screen.width()), std::max(1, screen.height()), 8, 0, nullptr));
        for (const TGifFrame* frame : frames) {
            // Encoding comes before the extensions, so a frame that cannot be encoded throws
            // before any of its bytes are written.
            const QByteArray picture = frame->Encode();
            for (const auto& ext : frame->Extensions())
                PutExtension(encoder, *ext);
            // The picture was encoded by giflib already; it goes to the same device unchanged.
            if (device.write(picture) != picture.size()) {
                sink.Failed = true;
                fail("write failed");
            }
        }
        if (!encoder.Close())
            fail("GIF trailer could not be written");
    } catch (const std::runtime_error& e) {
        // Errors from giflib and from `fail` itself pass through `fail` again, so the device's
        // message takes precedence.
        fail(e.what());
    }
}

// Encodes the same header and extensions as WriteGif, but leaves out the pictures.
TGifStreamParts GifStreamParts(QSize screen, const std::vector<const TGifFrame*>& frames)
{
    QByteArray out;
    TGifStreamParts parts;
    parts.ExtensionEnds.reserve(frames.size());
    {
        TEncoder encoder(&out, AppendToByteArray);
        encoder.Check(
            EGifPutScreenDesc(encoder.Get(), std::max(1, screen.width()), std::max(1, screen.height()), 8, 0, nullptr));
        // Here `out` holds the 13 bytes of header and screen descriptor; clearing it makes the
        // extension offsets count from 0.
        parts.Header = out;
        out.clear();
        for (const TGifFrame* frame : frames) {
            for (const auto& ext : frame->Extensions())
                PutExtension(encoder, *ext);
            // A cumulative end, e.g. two frames with one control extension each give 8 and 16.
            parts.ExtensionEnds.push_back(out.size());
        }
        if (!encoder.Close())
            throw std::runtime_error("GIF encoding failed");
    }
    // Drops the trailer that Close() appended after the last extension.
    out.chop(kGifTrailerBytes);
    parts.Extensions = out;
    return parts;
}
