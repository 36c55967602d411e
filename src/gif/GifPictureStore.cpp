#include "gif/GifPictureStore.h"

#include "gif/UnnamedFile.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

// The file pictures past the budget go to. Pictures hold it, so it closes with the last of them even after
// the store has moved on to another one (Configure).
class TGifSpillFile
{
public:
    explicit TGifSpillFile(int descriptor) : Descriptor(descriptor) {}
    ~TGifSpillFile() { close(Descriptor); }
    TGifSpillFile(const TGifSpillFile&) = delete;
    TGifSpillFile& operator=(const TGifSpillFile&) = delete;

    const int Descriptor;
    // Under the store's lock.
    qint64 End = 0;
    qint64 Alive = 0; // pictures in the file
};

namespace {

QString ErrorText(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

// Every hash of the same bytes is the same in one process run, which is all a picture lives.
size_t HashOf(const char* bytes, qint64 size)
{
    return qHash(QByteArrayView(bytes, size), 0x9e3779b9u);
}

struct TState
{
    std::mutex Lock;
    TGifPictureStore::TOptions Options;
    qint64 Budget = TGifPictureStore::DefaultMemoryBudget(0);
    std::shared_ptr<TGifSpillFile> File; // made at the first picture that spills
    bool FileFailed = false;             // and not tried again until Configure
    qint64 MemoryBytes = 0;
    qint64 SpilledBytes = 0;
    QString SpillError;
};

TState& State()
{
    // Never destroyed: pictures of static animations may outlive any static here.
    static TState* state = new TState;
    return *state;
}

qint64 PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

// Under the state's lock: the spill file, made when first needed; null (and SpillError says why) when it
// cannot be made.
TGifSpillFile* SpillFile(TState& state)
{
    if (state.File || state.FileFailed)
        return state.File.get();
    QString folder = state.Options.SpillFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    if (!state.Options.CreateSpillFile)
        QDir().mkpath(folder);
    const int descriptor = state.Options.CreateSpillFile
                               ? state.Options.CreateSpillFile()
                               : TUnnamedFile::Create(folder, QStringLiteral("fennick-pictures-XXXXXX.spill"));
    if (descriptor < 0) {
        state.FileFailed = true;
        state.SpillError = QStringLiteral("The temporary file for the animation's frames could not be made in %1: %2")
                               .arg(folder, ErrorText(errno));
        return nullptr;
    }
    state.File = std::make_shared<TGifSpillFile>(descriptor);
    return state.File.get();
}

} // namespace

qint64 TGifPictureStore::DefaultMemoryBudget(qint64 physical)
{
    const qint64 mib = qint64(1) << 20;
    if (physical <= 0)
        physical = PhysicalMemory();
    return std::clamp(physical / 64, 64 * mib, 256 * mib);
}

void TGifPictureStore::Configure(const TOptions& options)
{
    TState& state = State();
    std::lock_guard lock(state.Lock);
    state.Options = options;
    state.Budget = options.MemoryBudget > 0 ? options.MemoryBudget : DefaultMemoryBudget(0);
    state.File.reset();
    state.FileFailed = false;
    state.SpillError.clear();
}

TGifPictureStore::TOptions TGifPictureStore::Options()
{
    TState& state = State();
    std::lock_guard lock(state.Lock);
    return state.Options;
}

std::shared_ptr<const TGifStoredPicture> TGifPictureStore::Keep(const QByteArray& bytes)
{
    std::shared_ptr<TGifStoredPicture> picture(new TGifStoredPicture);
    picture->FSize = bytes.size();
    TState& state = State();
    std::lock_guard lock(state.Lock);
    if (state.MemoryBytes + bytes.size() > state.Budget) {
        if (TGifSpillFile* file = SpillFile(state)) {
            // Written under the lock: pictures are kept one at a time anyway, in the order they come.
            if (TUnnamedFile::WriteAll(file->Descriptor, bytes.constData(), bytes.size(), file->End)) {
                picture->FFile = state.File;
                picture->FOffset = file->End;
                picture->FHash = HashOf(bytes.constData(), bytes.size());
                file->End += bytes.size();
                ++file->Alive;
                state.SpilledBytes += bytes.size();
                return picture;
            }
            state.SpillError = QStringLiteral("A frame of the animation could not be written to its temporary file: %1")
                                   .arg(ErrorText(errno));
        }
    }
    picture->FBytes = bytes;
    state.MemoryBytes += bytes.size();
    return picture;
}

TGifStoredPicture::~TGifStoredPicture()
{
    TState& state = State();
    std::lock_guard lock(state.Lock);
    if (!FFile) {
        state.MemoryBytes -= FSize;
        return;
    }
    state.SpilledBytes -= FSize;
    if (--FFile->Alive == 0) {
        // The last picture of the file went (the recording was closed): it starts again from nothing.
        FFile->End = 0;
        if (ftruncate(FFile->Descriptor, 0) != 0) {
            // Nothing lost: the space comes back when the file closes.
        }
    } else if (fallocate(FFile->Descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, FOffset, FSize) != 0) {
        // A file system without holes keeps the space until the file is empty.
    }
}

QByteArray TGifStoredPicture::Read() const
{
    if (!FFile)
        return FBytes;
    QByteArray bytes(FSize, Qt::Uninitialized);
    if (!TUnnamedFile::ReadAll(FFile->Descriptor, bytes.data(), FSize, FOffset)) {
        const int error = errno;
        throw std::runtime_error(
            QStringLiteral("A frame of the animation could not be read back from its temporary file: %1")
                .arg(error ? ErrorText(error) : QStringLiteral("the file was cut short"))
                .toStdString());
    }
    if (HashOf(bytes.constData(), FSize) != FHash)
        throw std::runtime_error("A frame of the animation came back damaged from its temporary file.");
    return bytes;
}

qint64 TGifPictureStore::MemoryBytes()
{
    TState& state = State();
    std::lock_guard lock(state.Lock);
    return state.MemoryBytes;
}

qint64 TGifPictureStore::SpilledBytes()
{
    TState& state = State();
    std::lock_guard lock(state.Lock);
    return state.SpilledBytes;
}

QString TGifPictureStore::SpillError()
{
    TState& state = State();
    std::lock_guard lock(state.Lock);
    return state.SpillError;
}
