// Compact frames: pictures kept encoded (in memory or spilled to a file) come back exactly, copies share
// them, and a spill file that fails says so.
#include "support/GifDecode.h"

#include "gif/GifImage.h"
#include "gif/GifPictureStore.h"
#include "gif/GifStreamDevice.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A picture of w x h whose pixels use every entry of a table of `colours` entries, in a pattern LZW does not
// reduce to a few runs.
TGifFrame Picture(int w, int h, int colours, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.push_back(qRgb(i, 255 - i, (i * 37) & 0xff));
    QByteArray pixels(qsizetype(w) * h, Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i < colours ? i : random.bounded(colours));
    TGifFrame frame;
    frame.SetPicture(w, h, pixels, table);
    return frame;
}

// Sets the picture store's options for one test and restores the defaults after it. The spill file is one
// the test can reach: `Descriptor` is open while the store uses it.
class TStoreFixture
{
public:
    explicit TStoreFixture(qint64 budget, int openFlags = O_RDWR)
    {
        TGifPictureStore::TOptions options;
        options.MemoryBudget = budget;
        options.CreateSpillFile = [this, openFlags] {
            const QByteArray name = QFile::encodeName(FDir.filePath(QStringLiteral("spill")));
            // Made read-write, opened as the case asks (a descriptor the store can write but not read).
            close(open(name.constData(), O_CREAT | O_RDWR, 0600));
            Descriptor = open(name.constData(), openFlags | O_CLOEXEC);
            return Descriptor;
        };
        TGifPictureStore::Configure(options);
    }
    ~TStoreFixture() { TGifPictureStore::Configure({}); }

    int Descriptor = -1;

private:
    QTemporaryDir FDir;
};

// Frame i of a short animation: a picture of its own, a delay, a place; the first also loops and comments.
TGifImage Animation(int count, bool compact)
{
    TGifImage gif;
    for (int i = 0; i < count; ++i) {
        TGifFrame frame = Picture(48 + i, 30, i % 2 ? 256 : 5 + i, quint32(i));
        frame.SetPosition(QPoint(i % 3, i % 4));
        TGifFrame& added = gif.Add(std::move(frame));
        if (i == 0) {
            added.AddLoopExtension(0);
            added.AddCommentExtension(QByteArray(300, 'c'));
        }
        auto& control = added.AddGraphicControlExtension();
        control.Delay = 10 + i;
        control.Transparent = i % 2;
        control.TransparentIndex = 3;
        if (compact)
            added.Compact();
    }
    return gif;
}

QByteArray Saved(const TGifImage& gif)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!gif.SaveToStream(buffer, &error))
        qWarning() << error;
    return buffer.data();
}

} // namespace

class TestCompactFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TGifPictureStore::Configure({}); }

    void picturesComeBackExactly_data();
    void picturesComeBackExactly();
    void copiesShareThePicture();
    void spilledAnimationSavesTheSame();
    void failingSpillFileSaysSo_data();
    void failingSpillFileSaysSo();
    void spillFileThatCannotBeMadeKeepsFramesInMemory();
    void streamDeviceReadsTheSavedFile_data();
    void streamDeviceReadsTheSavedFile();
    void optimiserKeepsFramesCompact();
    void optimiserRaisesWhatItCannotRead_data();
    void optimiserRaisesWhatItCannotRead();
};

void TestCompactFrames::picturesComeBackExactly_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colours");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("transparent");
    QTest::addColumn<bool>("spill");
    const struct
    {
        const char* Name;
        int W, H, Colours;
        QPoint Position;
        int Transparent;
    } pictures[] = {
        {"one pixel, one colour", 1, 1, 1, {}, -1},
        {"one colour", 37, 5, 1, {}, -1},
        {"256 colours", 61, 33, 256, {}, -1},
        {"odd size, 3 colours", 257, 3, 3, {}, -1},
        {"one column", 1, 301, 17, {}, -1},
        {"placed, transparent", 45, 29, 130, QPoint(7, 3), 2},
        {"full HD, 256 colours", 1920, 1080, 256, {}, 255},
    };
    for (const auto& p : pictures)
        for (const bool spill : {false, true})
            QTest::addRow("%s, %s", p.Name, spill ? "spilled" : "in memory")
                << p.W << p.H << p.Colours << p.Position << p.Transparent << spill;
}

void TestCompactFrames::picturesComeBackExactly()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colours);
    QFETCH(QPoint, position);
    QFETCH(int, transparent);
    QFETCH(bool, spill);
    TStoreFixture store(spill ? 1 : qint64(1) << 30);

    TGifFrame frame = Picture(width, height, colours, 7);
    frame.SetPosition(position);
    if (transparent >= 0) {
        auto& control = frame.AddGraphicControlExtension();
        control.Transparent = true;
        control.TransparentIndex = transparent;
    }
    const TGifFrame plain = frame;
    const QImage bitmap = plain.ToBitmap();
    const QImage still = plain.StillPicture();

    frame.Compact();
    QVERIFY(frame.IsCompact());
    QCOMPARE(frame.StoredPicture()->IsSpilled(), spill);
    QCOMPARE(frame.Rect(), plain.Rect());
    QCOMPARE(frame.ColorTable(), plain.ColorTable());
    QCOMPARE(frame.Encode(), plain.Encode());
    QCOMPARE(frame.EncodedSize(), plain.EncodedSize());
    // Pictures decode without the frame keeping the pixels.
    QCOMPARE(frame.ToBitmap(), bitmap);
    QCOMPARE(frame.StillPicture(), still);
    QVERIFY(frame.IsCompact());
    QCOMPARE(frame.Pixels(), plain.Pixels());
    QVERIFY(!frame.IsCompact());
    frame.Compact();
    QVERIFY(frame.IsCompact());
    // Moved, it is plain again, with the same pixels.
    frame.SetPosition(position + QPoint(1, 1));
    QVERIFY(!frame.IsEncoded());
    QCOMPARE(frame.Pixels(), plain.Pixels());
}

void TestCompactFrames::copiesShareThePicture()
{
    TStoreFixture store(qint64(1) << 30);
    const qint64 before = TGifPictureStore::MemoryBytes();
    TGifImage gif = Animation(4, true);
    const qint64 kept = TGifPictureStore::MemoryBytes() - before;
    QVERIFY(kept > 0);

    // The editor's copy and the one kept for Undo: no picture is kept twice.
    TGifImage copy(gif);
    TGifImage assigned;
    assigned.Assign(gif);
    QCOMPARE(TGifPictureStore::MemoryBytes() - before, kept);
    for (int i = 0; i < gif.Count(); ++i) {
        QVERIFY(copy.Frame(i).IsCompact());
        QCOMPARE(copy.Frame(i).StoredPicture(), gif.Frame(i).StoredPicture());
        QCOMPARE(assigned.Frame(i).StoredPicture(), gif.Frame(i).StoredPicture());
    }
    // Reading one copy's pixels or changing its picture leaves the other as it was.
    const QByteArray pixels = copy.Frame(1).Pixels();
    copy.Frame(2).SetPosition(QPoint(9, 9));
    QVERIFY(gif.Frame(1).IsCompact() && gif.Frame(2).IsCompact());
    QCOMPARE(gif.Frame(1).Pixels(), pixels);
    QCOMPARE(gif.Frame(2).Left(), 2);

    // The pictures go with the last frame that holds them.
    copy.Clear();
    assigned.Clear();
    gif.Delete(0);
    QVERIFY(TGifPictureStore::MemoryBytes() - before < kept);
    gif.Clear();
    QCOMPARE(TGifPictureStore::MemoryBytes(), before);
}

void TestCompactFrames::spilledAnimationSavesTheSame()
{
    const QByteArray expected = Saved(Animation(12, false));
    const qint64 budget = 4000;
    TStoreFixture store(budget);
    {
        TGifImage gif = Animation(12, true);
        QVERIFY(TGifPictureStore::MemoryBytes() <= budget);
        QVERIFY(TGifPictureStore::SpilledBytes() > 0);
        int spilled = 0;
        for (int i = 0; i < gif.Count(); ++i)
            spilled += gif.Frame(i).StoredPicture()->IsSpilled();
        QVERIFY(spilled >= 8);
        QCOMPARE(Saved(gif), expected);
        QCOMPARE(gif.SizeOfGif(), qint64(expected.size()));
        // Deleting frames gives the space back at once.
        const qint64 spilledBefore = TGifPictureStore::SpilledBytes();
        gif.Delete(gif.Count() - 1);
        QVERIFY(TGifPictureStore::SpilledBytes() < spilledBefore);
    }
    QCOMPARE(TGifPictureStore::SpilledBytes(), qint64(0));
    // With every picture gone the file starts again from nothing.
    QCOMPARE(lseek(store.Descriptor, 0, SEEK_END), off_t(0));
}

void TestCompactFrames::failingSpillFileSaysSo_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cut short") << "cut"
                               << "cut short";
    QTest::newRow("damaged") << "damaged"
                             << "damaged";
    QTest::newRow("cannot be read") << "unreadable"
                                    << "could not be read back";
}

void TestCompactFrames::failingSpillFileSaysSo()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    TStoreFixture store(1, fault == "unreadable" ? O_WRONLY : O_RDWR);
    TGifImage gif = Animation(3, true);
    QVERIFY(gif.Frame(1).StoredPicture()->IsSpilled());
    if (fault == "cut")
        QCOMPARE(ftruncate(store.Descriptor, 20), 0);
    else if (fault == "damaged")
        QCOMPARE(pwrite(store.Descriptor, "xxxx", 4, off_t(gif.Frame(0).StoredPicture()->Size() + 10)), ssize_t(4));

    const TGifFrame& frame = gif.Frame(1);
    const auto says = [&](const std::function<void()>& use) {
        try {
            use();
        } catch (const std::runtime_error& e) {
            return QString::fromLocal8Bit(e.what());
        }
        return QString();
    };
    for (const QString& text : {says([&] { frame.Pixels(); }), says([&] { frame.StillPicture(); }),
                                says([&] { frame.ToBitmap(); }), says([&] { frame.Encode(); })})
        QVERIFY2(text.contains("temporary file") && text.contains(reason), qPrintable(text));
    // The size needs no reading; the save fails with the reason, and writes nothing.
    QVERIFY(gif.SizeOfGif() > 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!gif.SaveToStream(buffer, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A player reading the file stops where the frame cannot be read.
    TGifStreamDevice device(gif);
    QVERIFY(device.isOpen());
    QVERIFY(device.readAll().size() < device.size());
    QVERIFY2(device.errorString().contains(reason), qPrintable(device.errorString()));
}

void TestCompactFrames::spillFileThatCannotBeMadeKeepsFramesInMemory()
{
    TGifPictureStore::TOptions options;
    options.MemoryBudget = 1;
    options.CreateSpillFile = [] {
        errno = ENOSPC;
        return -1;
    };
    TGifPictureStore::Configure(options);
    const QByteArray expected = Saved(Animation(3, false));
    TGifImage gif = Animation(3, true);
    QVERIFY(!gif.Frame(0).StoredPicture()->IsSpilled());
    QCOMPARE(TGifPictureStore::SpilledBytes(), qint64(0));
    QVERIFY2(TGifPictureStore::SpillError().contains("could not be made"), qPrintable(TGifPictureStore::SpillError()));
    QCOMPARE(Saved(gif), expected);
}

void TestCompactFrames::streamDeviceReadsTheSavedFile_data()
{
    QTest::addColumn<bool>("spill");
    QTest::addColumn<int>("chunk");
    QTest::newRow("in memory, read at once") << false << 0;
    QTest::newRow("spilled, read at once") << true << 0;
    QTest::newRow("spilled, 7 bytes at a time") << true << 7;
    QTest::newRow("spilled, 4096 bytes at a time") << true << 4096;
}

void TestCompactFrames::streamDeviceReadsTheSavedFile()
{
    QFETCH(bool, spill);
    QFETCH(int, chunk);
    TStoreFixture store(spill ? 1 : qint64(1) << 30);
    TGifImage gif = Animation(6, true);
    // Frames edited in the editor are plain again: both kinds in one file.
    gif.Frame(3).SetPosition(QPoint(5, 5));
    const QByteArray expected = Saved(gif);

    TGifStreamDevice device(gif);
    QVERIFY(device.isOpen());
    QCOMPARE(device.size(), qint64(expected.size()));
    QByteArray read;
    if (chunk == 0)
        read = device.readAll();
    else
        while (!device.atEnd())
            read += device.read(chunk);
    QCOMPARE(read, expected);
    // Back to the start, as a player does to loop, and from the middle of a frame.
    QVERIFY(device.seek(0));
    QCOMPARE(device.read(100), expected.left(100));
    QVERIFY(device.seek(expected.size() / 2));
    QCOMPARE(device.readAll(), expected.mid(expected.size() / 2));
    QCOMPARE(device.Contents(), expected);
    // It reads the animation as it was when made.
    gif.Delete(0);
    QCOMPARE(device.Contents(), expected);

    gif.Add(TGifFrame());
    QVERIFY(!TGifStreamDevice(gif).isOpen());
    QVERIFY(!TGifStreamDevice(TGifImage()).isOpen());
}

void TestCompactFrames::optimiserKeepsFramesCompact()
{
    TStoreFixture store(20000);
    TGifImage plain = Animation(10, false);
    TGifImage compact = Animation(10, true);
    QVERIFY(plain.Optimize());
    QVERIFY(compact.Optimize());
    for (int i = 0; i < compact.Count(); ++i)
        QVERIFY(compact.Frame(i).IsCompact());
    QCOMPARE(Saved(compact), Saved(plain));
}

void TestCompactFrames::optimiserRaisesWhatItCannotRead_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("1 thread") << 1;
    QTest::newRow("3 threads") << 3;
}

// A picture that cannot be read back stops the optimiser with the reason; the animation stays whole: the frames
// before it optimised, it and the ones after as they were.
void TestCompactFrames::optimiserRaisesWhatItCannotRead()
{
    QFETCH(int, threads);
    TStoreFixture store(1);
    TGifImage gif = Animation(10, true);
    qint64 offset = 0;
    for (int i = 0; i < 6; ++i)
        offset += gif.Frame(i).StoredPicture()->Size();
    QCOMPARE(pwrite(store.Descriptor, "xxxx", 4, off_t(offset + 10)), ssize_t(4));
    std::vector<const TGifStoredPicture*> pictures;
    for (int i = 0; i < gif.Count(); ++i)
        pictures.push_back(gif.Frame(i).StoredPicture());

    QString error;
    try {
        gif.Optimize({.Threads = threads});
    } catch (const std::runtime_error& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    QVERIFY2(error.contains("damaged"), qPrintable(error));
    QCOMPARE(gif.Count(), 10);
    for (int i = 0; i < gif.Count(); ++i) {
        QVERIFY(gif.Frame(i).IsCompact());
        if (i >= 6)
            QCOMPARE(gif.Frame(i).StoredPicture(), pictures[size_t(i)]);
    }
}

QTEST_GUILESS_MAIN(TestCompactFrames)
#include "test_compactframes.moc"
