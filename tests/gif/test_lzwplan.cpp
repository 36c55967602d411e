// The optimiser ranks its variants of a frame by the encoder model instead of encoding each: the model
// must give exactly what giflib writes, or the optimiser keeps the wrong variant.
#include "gif/GifEncode.h"
#include "gif/GifImage.h"
#include "gif/GifLzwPlan.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Pixels of `colors` values: runs of random length up to `maxRun` (1 = noise).
QByteArray Pixels(qsizetype count, int colors, int maxRun, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(count);
    while (out.size() < count) {
        const char v = char(rng.bounded(colors));
        out.append(std::min<qsizetype>(count - out.size(), 1 + rng.bounded(maxRun)), v);
    }
    return out;
}

QVector<QRgb> Table(int size)
{
    QVector<QRgb> table;
    for (int i = 0; i < size; ++i)
        table << qRgb(i, 255 - i, (i * 37) & 255);
    return table;
}

// Bytes giflib wrote for the frame's image data: what follows the descriptor and the local table.
qint64 GiflibDataBytes(int width, int height, const QByteArray& pixels, int tableSize)
{
    TGifFrame frame;
    frame.SetPicture(width, height, pixels, Table(tableSize));
    return frame.Encode().size() - 10 - (qint64(3) << GifTableBits(tableSize));
}

} // namespace

class TestLzwPlan : public QObject
{
    Q_OBJECT

private slots:
    void sizeAsGiflibWritesIt_data();
    void sizeAsGiflibWritesIt();
    void planKeepsThePicture();
};

void TestLzwPlan::sizeAsGiflibWritesIt_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("tableSize");
    QTest::addColumn<int>("maxRun");

    QTest::newRow("one pixel") << 1 << 1 << 2 << 1;
    QTest::newRow("two colours, smallest code size") << 97 << 31 << 2 << 1;
    QTest::newRow("three colours in a table of four") << 64 << 64 << 3 << 3;
    QTest::newRow("17 colours, codes widen past 12 bits and clear") << 300 << 200 << 17 << 2;
    QTest::newRow("full table noise, many clears") << 400 << 300 << 256 << 1;
    QTest::newRow("long runs, long strings") << 800 << 600 << 256 << 5000;
    QTest::newRow("one colour") << 333 << 77 << 1 << 100000;
}

void TestLzwPlan::sizeAsGiflibWritesIt()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, tableSize);
    QFETCH(int, maxRun);
    const QByteArray pixels = Pixels(qsizetype(width) * height, tableSize, maxRun, quint32(width * 31 + height));
    TLzwPlanner model;
    QCOMPARE(model.DataBytes(reinterpret_cast<const uchar*>(pixels.constData()), pixels.size(), tableSize),
             GiflibDataBytes(width, height, pixels, tableSize));
}

// Fixed pixels stay as they are, free ones become their own value or the transparent one, and with much
// freedom the encoding gets smaller than leaving every pixel as it was; the model still matches giflib.
void TestLzwPlan::planKeepsThePicture()
{
    const int width = 320, height = 200, tableSize = 64, transparent = 63;
    const QByteArray original = Pixels(qsizetype(width) * height, 63, 4, 7);
    QRandomGenerator rng(11);
    std::vector<uchar> free(size_t(original.size()));
    for (auto& f : free)
        f = rng.bounded(2) == 0;
    QByteArray planned = original;
    TLzwPlanner planner;
    planner.Plan(reinterpret_cast<uchar*>(planned.data()), free, transparent, tableSize);

    int madeTransparent = 0;
    for (qsizetype i = 0; i < original.size(); ++i) {
        if (!free[size_t(i)])
            QCOMPARE(planned[i], original[i]);
        else if (planned[i] != original[i]) {
            QCOMPARE(int(uchar(planned[i])), transparent);
            ++madeTransparent;
        }
    }
    QVERIFY(madeTransparent > 0);
    const qint64 before = GiflibDataBytes(width, height, original, tableSize);
    const qint64 after = GiflibDataBytes(width, height, planned, tableSize);
    QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    QCOMPARE(planner.DataBytes(reinterpret_cast<const uchar*>(planned.constData()), planned.size(), tableSize), after);
}

QTEST_GUILESS_MAIN(TestLzwPlan)
#include "test_lzwplan.moc"
