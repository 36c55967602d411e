#include "capture/FrameStore.h"

#include "gif/UnnamedFile.h"
#include "platform/SystemResources.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// Measured on 1920 x 1080 recordings (bench/long_recording --codecs): coded against the frame before, zstd
// at level 3 stores a scrolling browser page in about 480 KB a frame and a terminal in about 52 KB, in 2 to
// 3 ms a frame on the worker; LZ4 is a millisecond faster but stores 10 to 180 % more.
constexpr int CompressionLevel = 3;

std::mutex DefaultsLock;
TFrameStore::TOptions& Defaults()
{
    static TFrameStore::TOptions defaults;
    return defaults;
}

QString CacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString ErrorText(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

qint64 ProcessOfSpillFile(const QString& name)
{
    // fennick-frames-<pid>-<n>.spill, as older versions named them; a name without a process id is the
    // leftover of a crash in the instant a nameless file had a name, and goes.
    const QStringList parts = name.split(u'-');
    if (parts.size() != 4)
        return -1;
    bool ok = false;
    const qint64 pid = parts[2].toLongLong(&ok);
    return ok ? pid : -1;
}

} // namespace

qint64 TFrameStore::DefaultMemoryBudget()
{
    const qint64 physical = TSystemResources::PhysicalMemory();
    const qint64 oneGiB = qint64(1) << 30;
    return physical > 0 ? std::min(physical / 32, oneGiB / 2) : oneGiB / 4;
}

void TFrameStore::SetDefaultOptions(const TOptions& options)
{
    std::lock_guard lock(DefaultsLock);
    Defaults() = options;
}

TFrameStore::TOptions TFrameStore::DefaultOptions()
{
    std::lock_guard lock(DefaultsLock);
    return Defaults();
}

int TFrameStore::RemoveStaleFiles(const QString& folder)
{
    const QDir dir(folder.isEmpty() ? CacheFolder() : folder);
    int removed = 0;
    for (const QString& name : dir.entryList({SpillFilePattern()}, QDir::Files | QDir::Hidden)) {
        const qint64 pid = ProcessOfSpillFile(name);
        if (pid == TSystemResources::CurrentProcessId() || (pid > 0 && TSystemResources::ProcessAlive(pid)))
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

TFrameStore::TFrameStore(TOptions options) : FOptions(std::move(options))
{
    if (FOptions.MemoryBudget <= 0)
        FOptions.MemoryBudget = DefaultMemoryBudget();
    if (FOptions.SpillFolder.isEmpty())
        FOptions.SpillFolder = CacheFolder();
    if (!FOptions.FreeSpace)
        FOptions.FreeSpace = &TSystemResources::FreeSpace;
    FCompressor = ZSTD_createCCtx();
    if (!FCompressor)
        throw std::bad_alloc();
    FWorker = std::thread(&TFrameStore::Work, this);
}

TFrameStore::~TFrameStore()
{
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        FQueue.clear();
    }
    FChanged.notify_all();
    FWorker.join();
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(FCompressor));
    // It has no name: closing it is all it takes to free the disk.
    if (FSpillFile >= 0)
        close(FSpillFile);
}

void TFrameStore::Append(QImage frame)
{
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FStopping || int(FQueue.size()) < MaxQueued; });
    if (FStopping)
        return;
    TRecord record;
    record.Size = frame.size();
    record.Format = frame.format();
    record.BytesPerLine = frame.bytesPerLine();
    FRecords.push_back(std::move(record));
    FQueue.emplace_back(int(FRecords.size()) - 1, std::move(frame));
    lock.unlock();
    FChanged.notify_all();
}

void TFrameStore::Flush()
{
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] {
        return FStopping || std::all_of(FRecords.begin(), FRecords.end(), [](const TRecord& r) { return r.Stored; });
    });
}

bool TFrameStore::Full() const
{
    std::lock_guard lock(FLock);
    return !FFullReason.isEmpty();
}

QString TFrameStore::FullReason() const
{
    std::lock_guard lock(FLock);
    return FFullReason;
}

int TFrameStore::Count() const
{
    std::lock_guard lock(FLock);
    return int(FRecords.size());
}

QSize TFrameStore::FrameSize(int index) const
{
    std::lock_guard lock(FLock);
    return FRecords.at(size_t(index)).Size;
}

bool TFrameStore::IsRepeat(int index) const
{
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FStopping || FRecords.at(size_t(index)).Stored; });
    return FRecords[size_t(index)].Repeat;
}

qint64 TFrameStore::MemoryBytes() const
{
    std::lock_guard lock(FLock);
    return FMemoryBytes;
}

qint64 TFrameStore::SpilledBytes() const
{
    std::lock_guard lock(FLock);
    return FSpilledBytes;
}

int TFrameStore::RepeatedFrames() const
{
    std::lock_guard lock(FLock);
    return FRepeatedFrames;
}

void TFrameStore::Work()
{
    for (;;) {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FStopping)
            return;
        auto [index, frame] = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        FChanged.notify_all(); // room in the queue
        try {
            Store(index, frame);
        } catch (const std::exception& error) {
            // The frame stays as it came; the recording stops growing.
            std::lock_guard guard(FLock);
            TRecord& record = FRecords[size_t(index)];
            record.Raw = frame;
            record.Key = true;
            record.Stored = true;
            if (FFullReason.isEmpty())
                FFullReason = QString::fromLocal8Bit(error.what());
        }
        FPrevious = std::move(frame);
        FChanged.notify_all();
    }
}

// Worker thread.
void TFrameStore::Store(int index, const QImage& frame)
{
    const uchar* bits = frame.constBits();
    const size_t size = size_t(frame.sizeInBytes());
    const bool comparable = !FPrevious.isNull() && FPrevious.size() == frame.size() &&
                            FPrevious.format() == frame.format() && FPrevious.bytesPerLine() == frame.bytesPerLine();
    const bool repeat = comparable && std::memcmp(FPrevious.constBits(), bits, size) == 0;
    const bool key = !comparable || index % KeyInterval == 0;
    QByteArray data;
    if (key) {
        data = Compress(bits, size);
    } else if (!repeat) {
        // What did not change becomes zeros, which cost next to nothing compressed.
        FDelta.resize(size);
        const uchar* before = FPrevious.constBits();
        for (size_t i = 0; i < size; ++i)
            FDelta[i] = bits[i] ^ before[i];
        data = Compress(FDelta.data(), size);
    }
    // Where it goes is decided here, on the worker, without holding up the capture thread's Append.
    qint64 offset = -1;
    const qint64 length = data.size();
    if (!data.isEmpty() && FMemoryBytes + length > FOptions.MemoryBudget)
        offset = Spill(data);
    std::lock_guard lock(FLock);
    TRecord& record = FRecords[size_t(index)];
    record.Key = key;
    record.Repeat = repeat;
    record.Length = length;
    if (offset >= 0) {
        record.Offset = offset;
        FSpilledBytes += length;
    } else if (!data.isEmpty()) {
        // Within the budget, or the disk is nearly full: in memory all the same, no frame is ever dropped.
        FMemoryBytes += length;
        record.Data = std::move(data);
    }
    record.Stored = true;
}

QByteArray TFrameStore::Compress(const uchar* bytes, size_t size)
{
    // The worker's own buffer, reused: fresh memory for every frame would cost a page fault per page.
    FCompressed.resize(ZSTD_compressBound(size));
    const size_t length = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(FCompressor), FCompressed.data(),
                                            FCompressed.size(), bytes, size, CompressionLevel);
    if (ZSTD_isError(length))
        throw std::runtime_error(std::string("cannot compress a frame: ") + ZSTD_getErrorName(length));
    return QByteArray(reinterpret_cast<const char*>(FCompressed.data()), qsizetype(length));
}

// Worker thread: appends the data to the spill file; its offset there, or -1 when the disk is nearly full
// or the file cannot be written (the store is Full from then on).
qint64 TFrameStore::Spill(const QByteArray& data)
{
    const auto full = [this](const QString& reason) {
        std::lock_guard lock(FLock);
        if (FFullReason.isEmpty())
            FFullReason = reason;
        return qint64(-1);
    };
    if (Full())
        return -1;
    const qint64 free = FOptions.FreeSpace(FOptions.SpillFolder);
    if (free >= 0 && free - data.size() < FOptions.FreeSpaceReserve)
        return full(QStringLiteral("the memory set aside for the recording is used up and the disk holding %1 is "
                                   "nearly full")
                        .arg(FOptions.SpillFolder));
    if (FSpillFile < 0) {
        QDir().mkpath(FOptions.SpillFolder);
        const int file =
            TSystemResources::CreateUnnamedFile(FOptions.SpillFolder, QStringLiteral("fennick-frames-XXXXXX.spill"));
        if (file < 0) {
            const int error = errno;
            return full(QStringLiteral("cannot write in %1: %2").arg(FOptions.SpillFolder, ErrorText(error)));
        }
        FSpillFile = file;
    }
    // Checked in full, so that a frame counts as spilled only once it is in the file: a quota or a file-size
    // limit shows here, not in the free space above. What a failed write left past the end is never read.
    if (!TUnnamedFile::WriteAll(FSpillFile, data.constData(), data.size(), FSpillEnd)) {
        const int error = errno;
        return full(QStringLiteral("cannot write the recording's frames in %1: %2")
                        .arg(FOptions.SpillFolder, ErrorText(error)));
    }
    const qint64 offset = FSpillEnd;
    FSpillEnd += data.size();
    return offset;
}

// False when the record's data cannot be read back or does not decode to a whole frame.
bool TFrameStore::Decompress(const TRecord& record, std::vector<uchar>& into) const
{
    QByteArray data = record.Data;
    if (record.Offset >= 0) {
        data.resize(record.Length);
        if (!TUnnamedFile::ReadAll(FSpillFile, data.data(), record.Length, record.Offset))
            return false;
    }
    const size_t size = size_t(record.BytesPerLine) * size_t(record.Size.height());
    into.resize(size);
    const size_t length = ZSTD_decompress(into.data(), size, data.constData(), size_t(data.size()));
    return !ZSTD_isError(length) && length == size;
}

// With FReadLock held, frame `index` stored: that frame, or nothing when it cannot be read back.
std::optional<QImage> TFrameStore::Decode(int index) const
{
    // The records from the key frame on are copied (their data is shared, not copied) and decoded without
    // the store's lock, so that neither the capture thread nor the worker waits for a reader.
    std::vector<TRecord> records;
    int key = index;
    int from = 0;
    {
        std::lock_guard lock(FLock);
        while (!FRecords[size_t(key)].Key)
            --key;
        // Everything coded against a record that failed before fails alike: not read again.
        for (int i = key; i <= index; ++i) {
            if (FRecords[size_t(i)].Unreadable)
                return std::nullopt;
        }
        from = FLastReadIndex >= key && FLastReadIndex <= index ? FLastReadIndex + 1 : key;
        records.assign(FRecords.begin() + from, FRecords.begin() + index + 1);
    }
    const auto unreadable = [this](int at) -> std::optional<QImage> {
        std::lock_guard lock(FLock);
        FRecords[size_t(at)].Unreadable = true;
        return std::nullopt;
    };
    // Go on from the frame read last when it lies between the key frame and this one.
    QImage image;
    int at = from;
    auto record = records.begin();
    if (FLastReadIndex >= key && FLastReadIndex <= index) {
        image = FLastRead;
    } else if (!record->Raw.isNull()) {
        image = (record++)->Raw;
        ++at;
    } else {
        image = QImage(record->Size, record->Format);
        if (image.isNull() || image.bytesPerLine() != record->BytesPerLine)
            throw std::runtime_error("not enough memory to read a frame back");
        if (!Decompress(*record++, FScratch))
            return unreadable(at);
        ++at;
        std::memcpy(image.bits(), FScratch.data(), FScratch.size());
    }
    for (; record != records.end(); ++record, ++at) {
        if (record->Repeat)
            continue;
        if (!Decompress(*record, FScratch))
            return unreadable(at);
        uchar* bits = image.bits();
        for (size_t b = 0; b < FScratch.size(); ++b)
            bits[b] ^= FScratch[b];
    }
    FLastRead = image;
    FLastReadIndex = index;
    return image;
}

bool TFrameStore::WaitStored(int index) const
{
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FStopping || FRecords.at(size_t(index)).Stored; });
    return FRecords[size_t(index)].Stored;
}

QImage TFrameStore::Frame(int index) const
{
    std::lock_guard reading(FReadLock);
    if (!WaitStored(index))
        return {};
    std::optional<QImage> image = Decode(index);
    if (image)
        return *std::move(image);
    // Nor can any frame coded against it up to the next key frame. Each is shown as the nearest frame that
    // can be read, the one before it (the one after for the first frames, among those there are now).
    for (int other = index - 1; other >= 0 && !image; --other)
        image = Decode(other);
    const int count = Count();
    for (int other = index + 1; other < count && !image; ++other) {
        if (!WaitStored(other))
            return {};
        image = Decode(other);
    }
    std::lock_guard lock(FLock);
    const TRecord& record = FRecords[size_t(index)];
    if (!image) {
        // Not one frame can be read: a blank one keeps the processing going.
        image = QImage(record.Size, record.Format);
        image->fill(0);
    }
    if (!record.Replaced) {
        record.Replaced = true;
        ++FRepeatedFrames;
    }
    return *std::move(image);
}
