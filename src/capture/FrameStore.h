#pragma once

#include "processing/FrameSequence.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The frames of one recording, kept compressed. The capture thread hands each frame over (Append) and goes
// on at once: a worker thread codes it against the frame before (XOR, so that what did not change becomes
// zeros) and compresses it with zstd. Readers get frames back one at a time, so only a few raw frames exist
// at once. While the compressed frames stay within the memory budget they are kept in memory; the rest go
// to a file in the user's cache folder that has no name: readable by this process alone, gone with the store
// or the process however it ends, and never in the way of another store's.
// When the budget is spent and the disk holding that folder is nearly full, or a frame cannot be written
// there, the store says so (Full) and keeps every frame it is given from then on in memory; the capturer
// pauses itself on that. A frame that cannot be read back (a short read, a damaged block) is handed out as
// the nearest frame that can, and counted (RepeatedFrames): one bad frame never costs the recording.
class TFrameStore final : public TFrameSequence
{
public:
    struct TOptions
    {
        qint64 MemoryBudget = 0; // bytes of compressed frames kept in memory; 0: DefaultMemoryBudget()
        QString SpillFolder;     // empty: QStandardPaths::CacheLocation
        // Bytes free where the spill file goes (-1: unknown, taken as enough); empty: the system's answer.
        std::function<qint64(const QString& folder)> FreeSpace;
        qint64 FreeSpaceReserve = qint64(256) << 20; // what spilling leaves free on that disk
    };

    // Raw frames waiting for the worker; beyond that Append waits (it never drops a frame).
    static constexpr int MaxQueued = 4;
    // Every so many frames one is stored whole, so that reading any frame decodes few others.
    static constexpr int KeyInterval = 32;

    // 1/32 of the physical memory, at most 512 MiB: a long recording never crowds out the rest of the machine,
    // and with the animation's pictures (TGifPictureStore) a 10-minute full-HD recording stays under 1.5 GB.
    static qint64 DefaultMemoryBudget();
    // Test seam: the options every store made afterwards without its own takes (the capturer's).
    static void SetDefaultOptions(const TOptions& options);
    static TOptions DefaultOptions();
    // Removes spill files left in `folder` (empty: the cache folder) by processes that no longer run: those of
    // older versions, which named them by process id (today's have no name). Returns how many went. At start-up.
    static int RemoveStaleFiles(const QString& folder = QString());
    static QString SpillFilePattern() { return QStringLiteral("fennick-frames-*.spill"); }

    explicit TFrameStore(TOptions options = DefaultOptions());
    // Stops the worker and removes the spill file.
    ~TFrameStore() override;

    // Any one thread at a time (the capture thread). Takes the picture over; waits only while
    // MaxQueued frames are still waiting for the worker.
    void Append(QImage frame);
    // Any thread: waits until every frame appended so far is stored.
    void Flush();
    // Any thread: the budget is spent and the disk nearly full; why, in plain words, else empty.
    bool Full() const;
    QString FullReason() const;

    // Any thread. Frame waits until that frame is stored; reading in order decodes each frame once.
    int Count() const override;
    QSize FrameSize(int index) const override;
    bool IsRepeat(int index) const override;
    QImage Frame(int index) const override;

    // Any thread: compressed bytes in memory and in the spill file.
    qint64 MemoryBytes() const;
    qint64 SpilledBytes() const;
    // Any thread: how many frames could not be read back and were handed out as their neighbour
    // (the frame before; for the first frames, the one after), each counted once however often it is read.
    int RepeatedFrames() const;

    // The list-like reading the rest of the program and its tests use.
    int size() const { return Count(); }
    bool isEmpty() const { return Count() == 0; }
    QImage operator[](int index) const { return Frame(index); }
    QImage first() const { return Frame(0); }
    QImage last() const { return Frame(Count() - 1); }

    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QImage;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QImage;
        const_iterator(const TFrameStore* store, int index) : FStore(store), FIndex(index) {}
        QImage operator*() const { return FStore->Frame(FIndex); }
        const_iterator& operator++()
        {
            ++FIndex;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return FIndex == other.FIndex; }

    private:
        const TFrameStore* FStore;
        int FIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, Count()}; }

private:
    struct TRecord
    {
        QSize Size;
        QImage::Format Format = QImage::Format_Invalid;
        qsizetype BytesPerLine = 0;
        bool Stored = false;
        bool Key = false;    // whole, not against the frame before
        bool Repeat = false; // equal to the frame before; a repeat that is not a key frame has no data
        // Found by readers: its data could not be read back (nor what is coded against it); it was handed out as
        // a neighbour, counted in FRepeatedFrames.
        mutable bool Unreadable = false;
        mutable bool Replaced = false;
        QByteArray Data;    // in memory
        qint64 Offset = -1; // in the spill file when >= 0
        qint64 Length = 0;
        QImage Raw; // kept as it came when it could not be compressed
    };

    void Work();
    void Store(int index, const QImage& frame);
    qint64 Spill(const QByteArray& data);
    QByteArray Compress(const uchar* bytes, size_t size);
    bool Decompress(const TRecord& record, std::vector<uchar>& into) const;
    bool WaitStored(int index) const;
    std::optional<QImage> Decode(int index) const;

    TOptions FOptions;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::deque<std::pair<int, QImage>> FQueue;
    std::vector<TRecord> FRecords;
    bool FStopping = false;
    qint64 FMemoryBytes = 0;
    qint64 FSpilledBytes = 0;
    QString FFullReason;
    mutable int FRepeatedFrames = 0;
    // The spill file's descriptor, made by the worker before the first record that points into it; readers
    // read it with pread, at offsets the worker has finished writing, so neither waits for the other.
    std::atomic<int> FSpillFile{-1};
    qint64 FSpillEnd = 0;           // worker only
    mutable std::mutex FReadLock;   // one reader at a time decodes; guards FLastRead, FLastReadIndex, FScratch
    QImage FPrevious;               // worker only: the frame the next one is coded against
    void* FCompressor = nullptr;    // worker only
    std::vector<uchar> FDelta;      // worker only
    std::vector<uchar> FCompressed; // worker only
    // The last frame read, to go on from when the next one is read.
    mutable QImage FLastRead;
    mutable int FLastReadIndex = -1;
    mutable std::vector<uchar> FScratch;
    std::thread FWorker;
};
