// The compressed frame store: every frame read back equals what was appended, in memory, spilled to its
// file, or kept after the disk filled up or a write failed; a frame that cannot be read back is repeated
// from its neighbour; the spill file is private, has no name, and goes with the store.
#include "capture/FrameStore.h"
#include "platform/SystemResources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TMaker = std::function<QImage(int frame)>;

QImage Filled(const QSize& size, QColor colour)
{
    QImage image(size, QImage::Format_BGR888);
    image.fill(colour);
    return image;
}

// A tall page of stripes and blocks seen through a window that moves down by `step` rows a frame.
QImage PageAt(const QSize& size, int top)
{
    QImage image(size, QImage::Format_BGR888);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        const int row = top + y;
        for (int x = 0; x < size.width(); ++x) {
            line[3 * x] = uchar(row * 7 + x / 16);
            line[3 * x + 1] = uchar((row / 20) % 2 ? 230 : x);
            line[3 * x + 2] = uchar(row ^ x);
        }
    }
    return image;
}

QImage Noise(const QSize& size, quint32 seed)
{
    QImage image(size, QImage::Format_BGR888);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), size.width() * 3 / 4);
    return image;
}

// Pixels and the bytes of every row (not the padding at the end of a row) equal.
void VerifySame(const QImage& read, const QImage& written, int index)
{
    const QByteArray where = QByteArray("frame ") + QByteArray::number(index);
    QVERIFY2(read.size() == written.size(), where.constData());
    QVERIFY2(read.format() == written.format(), where.constData());
    const qsizetype row = qsizetype(written.width()) * written.depth() / 8;
    for (int y = 0; y < written.height(); ++y)
        QVERIFY2(memcmp(read.constScanLine(y), written.constScanLine(y), size_t(row)) == 0, where.constData());
}

// This process's open descriptor of a file in `folder`, named or not; -1 when it has none there.
int DescriptorIn(const QString& folder)
{
    const QString prefix = QDir(folder).canonicalPath() + u'/';
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        const QFileInfo fd(fds.next());
        if (fd.symLinkTarget().startsWith(prefix))
            return fd.fileName().toInt();
    }
    return -1;
}

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Set in the copy of this program that a test runs itself in.
constexpr char ChildVariable[] = "FENNICK_FRAMESTORE_CHILD";

// Runs the current test row again in a process of its own; its failures are this test's.
void RunInChildProcess()
{
    const QString test =
        QString::fromLatin1(QTest::currentTestFunction()) + u':' + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {test});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The row ran and passed, not merely nothing at all.
    const QByteArray passed =
        QByteArray("PASS   : TestFrameStore::") + QTest::currentTestFunction() + '(' + QTest::currentDataTag() + ')';
    QVERIFY2(output.contains(passed), output.constData());
}

} // namespace

class TestFrameStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FFolder;

    TFrameStore::TOptions Options(qint64 budget, qint64 freeSpace = -1)
    {
        TFrameStore::TOptions options;
        options.MemoryBudget = budget;
        options.SpillFolder = FFolder.path();
        options.FreeSpace = [freeSpace](const QString&) { return freeSpace; };
        return options;
    }

    static QList<QImage> Recording(int count, const TMaker& make)
    {
        QList<QImage> frames;
        for (int i = 0; i < count; ++i)
            frames << make(i);
        return frames;
    }

private Q_SLOTS:
    void framesReadBackBitForBit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<TMaker>("make");
        QTest::addColumn<qint64>("budget"); // 1: every frame goes to the spill file

        const QSize small(203, 77); // odd width: rows carry padding
        const TMaker still = [small](int) { return Filled(small, QColor(30, 60, 90)); };
        const TMaker scrolling = [small](int i) { return PageAt(small, 3 * i); };
        const TMaker noise = [small](int i) { return Noise(small, quint32(i + 1)); };
        const TMaker onePixel = [small](int i) {
            QImage image = PageAt(small, 0);
            if (i % 3 == 1)
                image.setPixelColor(i % small.width(), i % small.height(), QColor(255, 0, 255));
            return image;
        };
        // The frame window resized while recording; a size change starts over without the frame before.
        const TMaker resized = [](int i) { return PageAt(i < 20 ? QSize(120, 90) : QSize(90, 120 + i % 3), i); };
        const TMaker fullHd = [](int i) { return PageAt(QSize(1920, 1080), 5 * (i / 2)); };
        const TMaker oneByOne = [](int i) { return Filled(QSize(1, 1), QColor(i, i, i)); };

        // Past KeyInterval, so that frames are read against a key frame that is not the first.
        for (const qint64 budget : {qint64(1) << 30, qint64(1)}) {
            const char* where = budget == 1 ? "spilled" : "in memory";
            QTest::addRow("still, %s", where) << 40 << still << budget;
            QTest::addRow("scrolling, %s", where) << 70 << scrolling << budget;
            QTest::addRow("noise, %s", where) << 36 << noise << budget;
            QTest::addRow("one pixel changes, %s", where) << 40 << onePixel << budget;
            QTest::addRow("resized, %s", where) << 40 << resized << budget;
            QTest::addRow("1 x 1, %s", where) << 3 << oneByOne << budget;
        }
        QTest::addRow("1920 x 1080") << 36 << fullHd << (qint64(1) << 30);
    }

    // Read in order, then backwards and at random, as a reader that comes back to a frame would.
    void framesReadBackBitForBit()
    {
        QFETCH(int, count);
        QFETCH(TMaker, make);
        QFETCH(qint64, budget);
        const QList<QImage> written = Recording(count, make);
        TFrameStore store(Options(budget));
        for (const QImage& frame : written)
            store.Append(frame);
        QCOMPARE(store.Count(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(store.FrameSize(i), written[i].size());
            VerifySame(store.Frame(i), written[i], i);
        }
        for (int i = count - 1; i >= 0; i -= 5)
            VerifySame(store.Frame(i), written[i], i);
        VerifySame(store.Frame(count / 2), written[count / 2], count / 2);
        for (int i = 1; i < count; ++i) {
            if (store.IsRepeat(i))
                QVERIFY2(written[i] == written[i - 1], qPrintable(QStringLiteral("frame %1").arg(i)));
        }
        QVERIFY(!store.Full());
        QCOMPARE(store.RepeatedFrames(), 0);
        if (budget == 1) {
            QVERIFY(store.SpilledBytes() > 0);
        } else {
            QCOMPARE(store.SpilledBytes(), 0);
            QCOMPARE(DescriptorIn(FFolder.path()), -1);
        }
    }

    // A frame changed by its reader stays unchanged in the store.
    void readersGetPicturesOfTheirOwn()
    {
        TFrameStore store(Options(qint64(1) << 30));
        const QList<QImage> written = Recording(5, [](int i) { return PageAt(QSize(64, 48), i); });
        for (const QImage& frame : written)
            store.Append(frame);
        QImage first = store.Frame(0);
        first.fill(Qt::red);
        QImage second = store.Frame(1);
        second.fill(Qt::green);
        for (int i = 0; i < written.size(); ++i)
            VerifySame(store.Frame(i), written[i], i);
    }

    // Repeats of a frame cost nothing beyond the first.
    void repeatedFramesAreStoredOnce()
    {
        const QImage frame = Noise(QSize(640, 480), 7);
        TFrameStore once(Options(qint64(1) << 30));
        once.Append(frame);
        once.Flush();
        TFrameStore store(Options(qint64(1) << 30));
        for (int i = 0; i < 20; ++i)
            store.Append(frame);
        store.Flush();
        QCOMPARE(store.MemoryBytes(), once.MemoryBytes());
        QVERIFY(!store.IsRepeat(0));
        for (int i = 1; i < 20; ++i)
            QVERIFY(store.IsRepeat(i));
    }

    void spillFileIsPrivateAndGoesWithTheStore_data()
    {
        QTest::addColumn<QStringList>("stale"); // in the folder before the store starts
        const QString own = QString::number(QCoreApplication::applicationPid());
        QStringList ownNames;
        // Older versions named their files by process id and a count from 0 in each process: after a reboot
        // or in a container this process may have the id of one that left some.
        for (int n = 0; n < 256; ++n)
            ownNames << QStringLiteral("fennick-frames-%1-%2.spill").arg(own).arg(n);
        QTest::newRow("empty folder") << QStringList();
        QTest::newRow("old files named with this process's id") << ownNames;
        QTest::newRow("old file of process 1") << QStringList{QStringLiteral("fennick-frames-1-0.spill")};
    }

    // The file has no name from the start: nothing stands in its way, nothing of it shows in the folder, and
    // closing it is all it takes, so that nothing is left after a crash either.
    void spillFileIsPrivateAndGoesWithTheStore()
    {
        QFETCH(QStringList, stale);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const QString& name : stale) {
            QFile file(QDir(folder.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        stale.sort();
        QCOMPARE(Entries(folder.path()), stale);
        TFrameStore::TOptions options = Options(1);
        options.SpillFolder = folder.path();
        {
            TFrameStore store(options);
            const QList<QImage> written = Recording(12, [](int i) { return Noise(QSize(50, 40), quint32(i + 1)); });
            for (const QImage& frame : written)
                store.Append(frame);
            store.Flush();
            QVERIFY2(!store.Full(), qPrintable(store.FullReason()));
            QVERIFY(store.SpilledBytes() > 0);
            QCOMPARE(store.MemoryBytes(), 0);
            QCOMPARE(Entries(folder.path()), stale);
            const int file = DescriptorIn(folder.path());
            QVERIFY(file >= 0);
            struct stat status = {};
            QCOMPARE(fstat(file, &status), 0);
            QCOMPARE(status.st_mode & 0777, mode_t(0600));
            QCOMPARE(status.st_nlink, nlink_t(0));
            QVERIFY(status.st_size >= store.SpilledBytes());
            for (int i = 0; i < written.size(); ++i)
                VerifySame(store.Frame(i), written[i], i);
        }
        QCOMPARE(Entries(folder.path()), stale);
        QCOMPARE(DescriptorIn(folder.path()), -1);
    }

    // The same file where the file system cannot make nameless ones: named for an instant, unlinked at once.
    void unnamedFileHasNoNameEitherWay_data()
    {
        QTest::addColumn<bool>("nameless");
        QTest::newRow("nameless from the start") << true;
        QTest::newRow("named, then unlinked") << false;
    }

    void unnamedFileHasNoNameEitherWay()
    {
        QFETCH(bool, nameless);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const int file =
            TSystemResources::CreateUnnamedFile(folder.path(), QStringLiteral("fennick-frames-XXXXXX.spill"), nameless);
        QVERIFY2(file >= 0, strerror(errno));
        // A second one beside it is a file of its own.
        const int other =
            TSystemResources::CreateUnnamedFile(folder.path(), QStringLiteral("fennick-frames-XXXXXX.spill"), nameless);
        QVERIFY2(other >= 0, strerror(errno));
        QCOMPARE(Entries(folder.path()), QStringList());
        struct stat status = {};
        QCOMPARE(fstat(file, &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        QCOMPARE(status.st_nlink, nlink_t(0));
        QVERIFY(fcntl(file, F_GETFD) & FD_CLOEXEC);
        QCOMPARE(pwrite(file, "frames", 6, 0), ssize_t(6));
        QCOMPARE(pwrite(other, "other", 5, 0), ssize_t(5));
        char back[6] = {};
        QCOMPARE(pread(file, back, 6, 0), ssize_t(6));
        QCOMPARE(QByteArray(back, 6), QByteArray("frames"));
        close(other);
        close(file);
        QCOMPARE(Entries(folder.path()), QStringList());
        // A folder that is not there is an error, not a file somewhere else.
        QCOMPARE(TSystemResources::CreateUnnamedFile(folder.filePath(QStringLiteral("gone")),
                                                     QStringLiteral("fennick-frames-XXXXXX.spill"), nameless),
                 -1);
    }

    // Spill files of processes that no longer run go at the next start; those of live ones stay.
    void staleSpillFilesOfDeadProcessesAreRemoved()
    {
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForFinished());
        const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999999999;
        QProcess living;
        living.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(living.waitForStarted());

        QDir dir(FFolder.path());
        const auto make = [&dir](const QString& name) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        };
        const QString dead = QStringLiteral("fennick-frames-%1-0.spill").arg(deadPid);
        const QString live = QStringLiteral("fennick-frames-%1-3.spill").arg(living.processId());
        const QString own = QStringLiteral("fennick-frames-%1-7.spill").arg(QCoreApplication::applicationPid());
        const QString other = QStringLiteral("notes-%1.txt").arg(deadPid);
        // Left where a crash came in the instant a nameless file had a name: of no process.
        const QString unnamed = QStringLiteral("fennick-frames-a1B2c3.spill");
        for (const QString& name : {dead, live, own, other, unnamed})
            make(name);

        QCOMPARE(TFrameStore::RemoveStaleFiles(dir.path()), 2);
        QVERIFY(!dir.exists(dead));
        QVERIFY(!dir.exists(unnamed));
        QVERIFY(dir.exists(live));
        QVERIFY(dir.exists(own));
        QVERIFY(dir.exists(other));
        living.kill();
        living.waitForFinished();
        for (const QString& name : {live, own, other})
            dir.remove(name);
    }

    // Budget spent and the disk nearly full: the store says so and keeps every frame all the same.
    void fullDiskKeepsEveryFrame()
    {
        TFrameStore store(Options(1, 100 << 20)); // 100 MB free: under the reserve
        const QList<QImage> written = Recording(10, [](int i) { return Noise(QSize(40, 30), quint32(i + 1)); });
        for (const QImage& frame : written)
            store.Append(frame);
        store.Flush();
        QVERIFY(store.Full());
        QVERIFY(!store.FullReason().isEmpty());
        QCOMPARE(store.SpilledBytes(), 0);
        QCOMPARE(store.Count(), written.size());
        for (int i = 0; i < written.size(); ++i)
            VerifySame(store.Frame(i), written[i], i);
    }

    void failedWritesKeepEveryFrame_data()
    {
        QTest::addColumn<qint64>("limit"); // bytes a file of this process may grow to
        QTest::addColumn<int>("count");
        QTest::addColumn<TMaker>("make");
        const TMaker noise = [](int i) { return Noise(QSize(40, 30), quint32(i + 1)); };
        const TMaker scrolling = [](int i) { return PageAt(QSize(120, 90), 3 * i); };
        QTest::newRow("limit inside a frame") << qint64(40000) << 40 << noise;
        QTest::newRow("limit at the start") << qint64(0) << 10 << noise;
        QTest::newRow("limit while scrolling") << qint64(40000) << 70 << scrolling;
    }

    // The spill file cannot grow though the disk has room (a quota, a file-size limit): a frame counts as
    // spilled only once it is in the file; the store says it is full and keeps the frames from then on in
    // memory. Run in a process of its own, so that the limit holds for nothing else.
    void failedWritesKeepEveryFrame()
    {
        if (!qEnvironmentVariableIsSet(ChildVariable)) {
            RunInChildProcess();
            return;
        }
        QFETCH(qint64, limit);
        QFETCH(int, count);
        QFETCH(TMaker, make);
        const QList<QImage> written = Recording(count, make);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit fileSize = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &fileSize), 0);
        fileSize.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &fileSize), 0);

        TFrameStore store(Options(1));
        for (const QImage& frame : written)
            store.Append(frame);
        store.Flush();
        QVERIFY(store.Full());
        QVERIFY(!store.FullReason().isEmpty());
        QVERIFY(store.SpilledBytes() <= limit);
        if (limit > 0)
            QVERIFY(store.SpilledBytes() > 0);
        QVERIFY(store.MemoryBytes() > 0);
        // What the store counts as spilled is in the file.
        const int file = DescriptorIn(FFolder.path());
        QVERIFY(file >= 0);
        struct stat status = {};
        QCOMPARE(fstat(file, &status), 0);
        QVERIFY(status.st_size >= store.SpilledBytes());
        for (int i = 0; i < count; ++i)
            VerifySame(store.Frame(i), written[i], i);
        QCOMPARE(store.RepeatedFrames(), 0);
    }

    void unreadableFramesAreRepeatedFromANeighbour_data()
    {
        QTest::addColumn<int>("damaged"); // the frame whose bytes in the spill file are spoilt
        QTest::addColumn<bool>("cut");    // the file cut inside that frame, rather than its block spoilt
        // Frames [lostFrom, lostTo) cannot be read: the damaged one and those coded against it.
        QTest::addColumn<int>("lostFrom");
        QTest::addColumn<int>("lostTo");
        const int key = TFrameStore::KeyInterval;
        const int count = key + 8;
        QTest::newRow("block spoilt inside a run") << 5 << false << 5 << key;
        QTest::newRow("first frame spoilt") << 0 << false << 0 << key;
        QTest::newRow("second key frame spoilt") << key << false << key << count;
        QTest::newRow("last frame spoilt") << count - 1 << false << count - 1 << count;
        QTest::newRow("file cut inside the last frame") << count - 1 << true << count - 1 << count;
        QTest::newRow("file cut inside a run") << 20 << true << 20 << count;
        QTest::newRow("file cut inside the first frame") << 0 << true << 0 << count;
    }

    // A frame that cannot be read back is its neighbour's picture (the frame before; for the first frames
    // the one after; blank when none can be read), counted once however often it is read; the other
    // frames are read as they were.
    void unreadableFramesAreRepeatedFromANeighbour()
    {
        QFETCH(int, damaged);
        QFETCH(bool, cut);
        QFETCH(int, lostFrom);
        QFETCH(int, lostTo);
        const int count = TFrameStore::KeyInterval + 8;
        const QList<QImage> written = Recording(count, [](int i) { return Noise(QSize(40, 30), quint32(i + 1)); });
        TFrameStore store(Options(1));
        QList<qint64> ends; // where each frame's bytes end in the spill file
        for (const QImage& frame : written) {
            store.Append(frame);
            store.Flush();
            ends << store.SpilledBytes();
        }
        QCOMPARE(store.MemoryBytes(), 0);
        const int file = DescriptorIn(FFolder.path());
        QVERIFY(file >= 0);
        const qint64 start = damaged > 0 ? ends[damaged - 1] : 0;
        if (cut) {
            QCOMPARE(ftruncate(file, off_t(start + (ends[damaged] - start) / 2)), 0);
        } else {
            const QByteArray zeros(8, '\0');
            QCOMPARE(pwrite(file, zeros.constData(), size_t(zeros.size()), off_t(start)), ssize_t(zeros.size()));
        }

        QImage blank(written[0].size(), written[0].format());
        blank.fill(0);
        const auto expected = [&](int i) -> const QImage& {
            if (i < lostFrom || i >= lostTo)
                return written[i];
            if (lostFrom > 0)
                return written[lostFrom - 1];
            return lostTo < count ? written[lostTo] : blank;
        };
        // In order, as the processing reads, then backwards.
        for (int i = 0; i < count; ++i)
            VerifySame(store.Frame(i), expected(i), i);
        QCOMPARE(store.RepeatedFrames(), lostTo - lostFrom);
        for (int i = count - 1; i >= 0; --i)
            VerifySame(store.Frame(i), expected(i), i);
        QCOMPARE(store.RepeatedFrames(), lostTo - lostFrom);
        QVERIFY(!store.Full());
    }
};

QTEST_GUILESS_MAIN(TestFrameStore)
#include "test_framestore.moc"
