// The compressed frame store: every frame read back equals what was appended, in memory, spilled to its
// file, or kept after the disk filled up; the spill file is private and goes with the store.
#include "capture/FrameStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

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
        if (budget == 1)
            QVERIFY(store.SpilledBytes() > 0);
        else
            QCOMPARE(store.SpillPath(), QString());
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

    void spillFileIsPrivateAndGoesWithTheStore()
    {
        QString path;
        {
            TFrameStore store(Options(1));
            for (int i = 0; i < 3; ++i)
                store.Append(Noise(QSize(50, 40), quint32(i + 1)));
            store.Flush();
            path = store.SpillPath();
            QVERIFY(!path.isEmpty());
            QCOMPARE(QFileInfo(path).absolutePath(), QDir(FFolder.path()).absolutePath());
            QVERIFY(QFileInfo(path).fileName().contains(QString::number(QCoreApplication::applicationPid())));
            QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
            QVERIFY(store.SpilledBytes() > 0);
        }
        QVERIFY(!QFile::exists(path));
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
        for (const QString& name : {dead, live, own, other})
            make(name);

        QCOMPARE(TFrameStore::RemoveStaleFiles(dir.path()), 1);
        QVERIFY(!dir.exists(dead));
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
};

QTEST_GUILESS_MAIN(TestFrameStore)
#include "test_framestore.moc"
