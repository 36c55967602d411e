#pragma once

// The animation: an ordered list of frames, each an 8-bit indexed picture with its own colour table,
// a position, and an ordered list of GIF89a extensions. Written as GIF89a through giflib.
//
// An animation and its frames belong to one thread at a time. Worker threads may call
// TGifFrame::FromBitmap, and TGifFrame::Encode on frames no other thread touches.
//
// A compact frame (Compact(); the frames of a recording are) keeps its picture encoded only, exactly as it
// will be written (TGifPictureStore: in memory up to a budget, then in a spill file), and decodes its pixels
// when asked. Copies share the encoded picture. A long recording at full HD then holds a fraction of its
// pixels. An edit that changes the picture or its place makes the frame plain again.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class QIODevice;

class TGifExtension
{
public:
    enum class TKind
    {
        GraphicControl,
        Loop,
        Comment
    };

    virtual ~TGifExtension() = default;
    virtual TKind Kind() const = 0;
    virtual std::unique_ptr<TGifExtension> Clone() const = 0;
    // Bytes this extension takes in the file, introducer and terminator included.
    virtual qint64 EncodedSize() const = 0;

protected:
    TGifExtension() = default;
    TGifExtension(const TGifExtension&) = default;
    TGifExtension& operator=(const TGifExtension&) = default;
};

// Graphic control extension: timing, disposal and transparency of the frame's picture.
class TGifGraphicControlExtension : public TGifExtension
{
public:
    enum TDisposal : int
    {
        dmNone = 0,
        dmNoDispose = 1,
        dmBackground = 2,
        dmPrevious = 3
    };

    TKind Kind() const override { return TKind::GraphicControl; }
    std::unique_ptr<TGifExtension> Clone() const override;
    qint64 EncodedSize() const override { return 8; }

    int Delay = 0; // hundredths of a second, 0..65535
    int Disposal = dmNone;
    bool UserInput = false;
    bool Transparent = false;
    int TransparentIndex = 0;
};

// Application extension "NETSCAPE" "2.0": how often the animation repeats (0 = for ever).
class TGifLoopExtension : public TGifExtension
{
public:
    TKind Kind() const override { return TKind::Loop; }
    std::unique_ptr<TGifExtension> Clone() const override;
    qint64 EncodedSize() const override { return 19; }

    int Loops = 0; // 16 bits
};

// Comment extension: the bytes as they are written (no text encoding is applied here); an empty one is
// not written.
class TGifCommentExtension : public TGifExtension
{
public:
    TKind Kind() const override { return TKind::Comment; }
    std::unique_ptr<TGifExtension> Clone() const override;
    qint64 EncodedSize() const override;

    QByteArray Text;
};

class TGifFrame;
class TGifStoredPicture;

// How carefully FromBitmap learns the table of a large picture that has no frame before to keep colours of.
enum class TGifImportEffort
{
    Careful,
    // A picture that changed almost everywhere and will not be kept still (a camera pan, a video): its table is
    // learnt from a smaller sample in less than half the time, for a few hundredths of a dB.
    Quick,
};

// The frame imported just before, and the bitmap it was imported from: where the new bitmap equals that
// one, the import may keep the colours that frame shows, so a still part of the picture stays still.
struct TGifPreviousFrame
{
    const QImage* Bitmap = nullptr;
    const TGifFrame* Frame = nullptr;
};

class TGifFrame
{
public:
    TGifFrame() = default;
    TGifFrame(const TGifFrame& other);
    TGifFrame& operator=(const TGifFrame& other);
    TGifFrame(TGifFrame&&) noexcept = default;
    TGifFrame& operator=(TGifFrame&&) noexcept = default;
    ~TGifFrame() = default;

    // Builds a frame from any bitmap: 1-, 4- or 8-bit indexed pictures are taken with their own colour
    // table; deeper ones are taken exactly when they hold at most 256 colours, otherwise they get an
    // optimal palette of their own and Floyd-Steinberg dithering. Alpha is dropped (colours over black).
    // Position (0, 0), no extensions. A null bitmap gives an empty frame, which cannot be written.
    // With a previous frame of the same size (its bitmap and its frame, at 0,0), a reduced picture keeps that
    // frame's colour at every pixel whose bitmap colour did not change, as far as its table has room for
    // them; the error diffusion neither spreads into those pixels nor out of them, and the table is still
    // the frame's own.
    // The same bitmap (and previous frame) always gives the same frame, whatever `threads`: a caller may copy
    // the frame of a repeated bitmap. The palette is learnt on the calling thread; with `threads` above 1 the
    // pixels of a large picture are mapped onto it on two threads.
    // Throws std::invalid_argument (larger than 65535) or std::runtime_error (colour reduction failed).
    // This function is thread-safe.
    // `aloneError`, when valid, is AloneError(bitmap) worked out beforehand (see there); the frame is the same.
    static TGifFrame FromBitmap(const QImage& bitmap, const TGifPreviousFrame& previous = {}, int threads = 1,
                                TGifImportEffort effort = TGifImportEffort::Careful,
                                const std::shared_future<qint64>& aloneError = {});
    // How well the table the picture would get alone, learnt roughly, serves it: what a table holding the previous
    // frame's colours is judged against. It depends on the bitmap alone, so a caller that knows the next bitmap
    // early may have it worked out on another thread while the frame before is made, and pass it to FromBitmap.
    // -1 for a picture taken exactly (indexed, or at most 256 colours), which needs none. This function is
    // thread-safe.
    static qint64 AloneError(const QImage& bitmap);
    // True when FromBitmap takes the picture exactly (indexed, or at most 256 colours): its frame is then the same
    // with or without a frame before. This function is thread-safe.
    static bool TakenExactly(const QImage& bitmap);
    // False when FromBitmap of `bitmap` cannot use a frame made from `previousBitmap`: their sizes differ, or too
    // few pixels kept their colour. The frame is then the same as without the frame before, and may be made
    // beside it. True does not promise that the frame before is used. This function is thread-safe.
    static bool MayUsePrevious(const QImage& bitmap, const QImage& previousBitmap);

    // Rebuilds the picture from a bitmap by the same rule; the extension list is cleared first.
    void AssignFromBitmap(const QImage& bitmap);
    // The frame's own 8-bit picture with its colour table (entries opaque). A compact frame decodes it and
    // stays compact. Throws std::runtime_error when a compact frame's picture cannot be read back.
    QImage ToBitmap() const;
    // The frame alone (not composited), ARGB32; pixels of the transparent index have alpha 0. As ToBitmap.
    QImage StillPicture() const;

    bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    QRect Rect() const { return QRect(FLeft, FTop, FWidth, FHeight); }
    void SetPosition(QPoint topLeft);

    const QVector<QRgb>& ColorTable() const { return FColorTable; }
    // Row-major indices, Width() per row, no padding. A compact frame decodes them and keeps them until
    // Compact() (the reference stays valid until then, or until the picture changes). Throws
    // std::runtime_error when they cannot be read back.
    const QByteArray& Pixels() const
    {
        if (FPixels.isEmpty() && FStored)
            LoadPixels();
        return FPixels;
    }
    // Replaces the picture; every index must lie inside the table (1..256 entries). Throws
    // std::invalid_argument otherwise.
    void SetPicture(int width, int height, const QByteArray& pixels, const QVector<QRgb>& colorTable);

    // Extensions, in the order they were added (and are written).
    const std::vector<std::unique_ptr<TGifExtension>>& Extensions() const { return FExtensions; }
    // Appended, all fields zero; becomes the frame's control extension.
    TGifGraphicControlExtension& AddGraphicControlExtension();
    TGifLoopExtension& AddLoopExtension(int loops = 0);
    TGifCommentExtension& AddCommentExtension(const QByteArray& text);
    void ClearExtensions();
    // The graphic control extension added last, or null.
    TGifGraphicControlExtension* GraphicControlExtension() const { return FControl; }
    TGifLoopExtension* LoopExtension() const;
    TGifCommentExtension* CommentExtension() const;
    // Delay in hundredths of a second (0 without a control extension).
    int Delay() const { return FControl ? FControl->Delay : 0; }
    // The transparent index, or -1.
    int TransparentIndex() const;

    // The image descriptor, local colour table and LZW data of this frame, encoded by giflib once and kept
    // until the picture or position changes. Throws std::runtime_error for an empty frame, or when a compact
    // frame's picture cannot be read back. Thread-safe for frames no other thread touches.
    QByteArray Encode() const;
    bool IsEncoded() const { return !FEncoded.isEmpty() || FStored; }
    // Bytes of Encode(); encodes when needed, never reads a compact frame's picture back.
    qint64 EncodedPictureSize() const;
    // Bytes the frame takes in the file: its extensions plus its encoded picture.
    qint64 EncodedSize() const;

    // Keeps the picture encoded only (see above) and drops the pixels, also those decoded since. Encodes
    // first when needed; an empty frame stays as it is. Thread-safe for frames no other thread touches.
    void Compact();
    // The picture is held encoded only (Pixels() would decode it).
    bool IsCompact() const { return FStored && FPixels.isEmpty(); }
    // The encoded picture this frame shares with its copies, or null while it is not compact.
    const TGifStoredPicture* StoredPicture() const { return FStored.get(); }

private:
    friend class TGifImage;
    void Invalidate()
    {
        FEncoded.clear();
        FStored.reset();
    }
    // Takes over the picture, position and encoding of another frame; the extensions stay.
    void TakePicture(TGifFrame&& from);
    // Decodes the kept picture into FPixels.
    void LoadPixels() const;
    // FPixels, or the kept picture decoded without keeping it.
    QByteArray ReadPixels() const;

    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    // Empty while a compact frame has not been asked for its pixels.
    mutable QByteArray FPixels;
    QVector<QRgb> FColorTable;
    std::vector<std::unique_ptr<TGifExtension>> FExtensions;
    TGifGraphicControlExtension* FControl = nullptr;
    mutable QByteArray FEncoded; // a frame that is not compact (yet): its encoding, once made
    std::shared_ptr<const TGifStoredPicture> FStored;
};

struct TGifOptimizeOptions
{
    // Cut each frame to the rectangle of the pixels that change the screen; drop frames that change nothing
    // (their delay goes to the frame before).
    bool Crop = true;
    // Turn pixels equal to what is already on screen into transparent ones where the table has room.
    bool Merge = true;
    // Threads that share the work, the caller's included; 0: as many as the encoder uses (one per core). The
    // result is the same whatever the count.
    int Threads = 0;
};

// Follows a long operation frame by frame and stops it between frames.
struct TGifProgress
{
    // Called on the operation's thread after each frame with the frames done so far and their total.
    std::function<void(int done, int total)> Report;
    // Once set (from any thread), the operation stops before its next frame.
    const std::atomic<bool>* Cancel = nullptr;

    bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
    void Done(int done, int total) const
    {
        if (Report)
            Report(done, total);
    }
};

class TGifImage
{
public:
    TGifImage() = default;
    TGifImage(const TGifImage& other);
    TGifImage& operator=(const TGifImage& other);
    TGifImage(TGifImage&&) noexcept = default;
    TGifImage& operator=(TGifImage&&) noexcept = default;
    ~TGifImage() = default;

    // Replaces the whole content by a deep copy of source.
    void Assign(const TGifImage& source) { *this = source; }

    int Count() const { return static_cast<int>(FFrames.size()); }
    // Indexed from 0 in order of addition; a reference stays valid until its frame is deleted.
    // Throws std::out_of_range.
    TGifFrame& Frame(int index);
    const TGifFrame& Frame(int index) const;

    // Appends a frame imported from bitmap (see TGifFrame::FromBitmap).
    TGifFrame& Add(const QImage& bitmap);
    // Appends a finished frame (made on a worker thread by TGifFrame::FromBitmap), compact or not.
    TGifFrame& Add(TGifFrame frame);
    // Throws std::out_of_range.
    void Delete(int index);
    void Clear();

    // The logical screen: large enough for every frame, and never smaller than the picture was before
    // an optimisation cropped its frames.
    QSize ScreenSize() const;

    // The playback of the result is the same picture for picture and in timing; frames may get smaller,
    // gain transparency or be dropped.
    // Returns false when cancelled: the frames done so far are optimised, the others are as they were, and
    // the playback is still the same.
    bool Optimize(const TGifOptimizeOptions& options = {}, const TGifProgress& progress = {});

    // Writes GIF89a. On failure returns false and, when errorText is given, a readable reason.
    // An animation without frames is not written (readers refuse a GIF without images).
    // Progress counts the frames encoded; a cancel returns false before anything is written.
    bool SaveToStream(QIODevice& device, QString* errorText = nullptr, const TGifProgress& progress = {}) const;
    // Writes the file atomically: on failure or cancel any earlier file of that name stays as it was, and
    // no temporary file is left behind.
    bool SaveToFile(const QString& fileName, QString* errorText = nullptr, const TGifProgress& progress = {}) const;
    // Size of the stream SaveToStream would write; only frames changed since they were last encoded
    // are encoded again. 0 without frames, -1 when a frame has no picture.
    qint64 SizeOfGif() const;

private:
    // False when cancelled.
    bool EncodeAll(const TGifProgress& progress = {}) const;

    std::vector<std::unique_ptr<TGifFrame>> FFrames;
    QSize FMinScreen;
};
