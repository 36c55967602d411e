#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TGifSpillFile;

// One encoded picture (image descriptor, local table, LZW data) as a frame that joined an animation keeps
// it: in memory, or in the store's spill file. Never changes; frames and their copies share it.
class TGifStoredPicture
{
public:
    TGifStoredPicture(const TGifStoredPicture&) = delete;
    TGifStoredPicture& operator=(const TGifStoredPicture&) = delete;
    ~TGifStoredPicture();

    qint64 Size() const { return FSize; }
    bool IsSpilled() const { return FFile != nullptr; }
    // The bytes as they were kept. Throws std::runtime_error, saying why, when the spill file cannot give them
    // back whole and unchanged. This function is thread-safe.
    QByteArray Read() const;

private:
    friend class TGifPictureStore;
    TGifStoredPicture() = default;

    QByteArray FBytes; // in memory; empty once spilled
    qint64 FSize = 0;
    std::shared_ptr<TGifSpillFile> FFile;
    qint64 FOffset = 0;
    size_t FHash = 0;
};

// Where the pictures of the animations' frames live: in memory up to a budget, beyond it in a file that has
// no name (gone with the process however it ends). One store for the process, since the frame window's
// animation, the editor's copy and the save's copy share their pictures. A picture that cannot be written to
// the file stays in memory: no frame is ever lost for lack of disk. Any thread.
class TGifPictureStore
{
public:
    TGifPictureStore() = delete;

    struct TOptions
    {
        // Bytes of pictures kept in memory, the rest spill; 0: DefaultMemoryBudget of this machine.
        qint64 MemoryBudget = 0;
        // Folder of the spill file; empty: the user's cache folder, as the frame store's (a temporary folder
        // may be memory itself).
        QString SpillFolder;
        // Test seam: makes the spill file (a descriptor open for reading and writing, or -1 with errno set).
        // Null: an unnamed file in SpillFolder.
        std::function<int()> CreateSpillFile;
    };

    // 1/64 of the physical memory (`physical` bytes; 0: unknown), at least 64 MiB and at most 256 MiB:
    // beside the frame store's budget, a 10-minute full-HD recording stays well under 1.5 GB.
    static qint64 DefaultMemoryBudget(qint64 physical);
    // Pictures kept from now on follow these options; those kept before stay where they are.
    static void Configure(const TOptions& options);
    static TOptions Options();

    // Keeps the bytes of one encoded picture.
    static std::shared_ptr<const TGifStoredPicture> Keep(const QByteArray& bytes);

    // Bytes of the pictures alive, in memory and in the spill file.
    static qint64 MemoryBytes();
    static qint64 SpilledBytes();
    // Why the last picture that should have spilled stayed in memory; empty when none did.
    static QString SpillError();
};
