// Rows of the server's pixel layouts turned into blue, green, red bytes.
#include "platform/X11PixelFormat.h"

#include <QByteArray>
#include <QList>
#include <QTest>

#include <bit>

namespace {

// Colours with every channel different, so swapped channels show.
QList<QRgb> Colours(int count)
{
    QList<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours.append(qRgb((i * 37 + 11) & 255, (i * 59 + 101) & 255, (i * 83 + 201) & 255));
    return colours;
}

QByteArray Bgr(const QList<QRgb>& colours)
{
    QByteArray bytes;
    for (QRgb c : colours)
        bytes.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    return bytes;
}

} // namespace

class TestX11PixelFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convert_data()
    {
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<bool>("msbFirst");
        QTest::addColumn<uint>("redMask");
        QTest::addColumn<uint>("greenMask");
        QTest::addColumn<uint>("blueMask");
        QTest::addColumn<int>("width");

        // Widths around the four-pixel steps of the usual layout.
        for (int width : {1, 3, 4, 5, 8, 9, 15, 16, 17, 31, 32, 37})
            QTest::addRow("depth 24 in 32 bits, width %d", width)
                << 32 << false << 0xff0000u << 0xff00u << 0xffu << width;
        QTest::newRow("32 bits, most significant byte first") << 32 << true << 0xff0000u << 0xff00u << 0xffu << 9;
        QTest::newRow("32 bits, red in the low byte") << 32 << false << 0xffu << 0xff00u << 0xff0000u << 9;
        QTest::newRow("24 bits packed") << 24 << false << 0xff0000u << 0xff00u << 0xffu << 7;
        QTest::newRow("24 bits packed, most significant first") << 24 << true << 0xff0000u << 0xff00u << 0xffu << 7;
        QTest::newRow("16 bits 5-6-5") << 16 << false << 0xf800u << 0x07e0u << 0x001fu << 7;
        QTest::newRow("16 bits 5-6-5, most significant first") << 16 << true << 0xf800u << 0x07e0u << 0x001fu << 7;
        QTest::newRow("30 bits colour in 32") << 32 << false << 0x3ff00000u << 0x000ffc00u << 0x000003ffu << 5;
    }

    void convert()
    {
        QFETCH(int, bitsPerPixel);
        QFETCH(bool, msbFirst);
        QFETCH(uint, redMask);
        QFETCH(uint, greenMask);
        QFETCH(uint, blueMask);
        QFETCH(int, width);

        // Build the server's row from colours that the format can hold exactly: each channel's value is
        // reduced to the mask's bits, and what a converter must give back is that value scaled to 8 bits.
        const auto bits = [](uint mask) { return std::popcount(mask); };
        const auto shift = [](uint mask) { return std::countr_zero(mask); };
        const auto reduce = [&](int c, uint mask) { return uint(c) >> (8 - qMin(8, bits(mask))); };
        const auto widen = [&](uint v, uint mask) {
            const uint max = (1u << bits(mask)) - 1;
            return int((v * 255 + max / 2) / max);
        };
        const QList<QRgb> colours = Colours(width);
        const int bytesPerPixel = bitsPerPixel / 8;
        QByteArray row;
        QList<QRgb> expected;
        for (QRgb c : colours) {
            // For masks wider than 8 bits, use the top bits and repeat them below.
            uint r = reduce(qRed(c), redMask), g = reduce(qGreen(c), greenMask), b = reduce(qBlue(c), blueMask);
            if (bits(redMask) > 8) {
                r = (uint(qRed(c)) << 2) | (uint(qRed(c)) >> 6);
                g = (uint(qGreen(c)) << 2) | (uint(qGreen(c)) >> 6);
                b = (uint(qBlue(c)) << 2) | (uint(qBlue(c)) >> 6);
            }
            const uint pixel = (r << shift(redMask)) | (g << shift(greenMask)) | (b << shift(blueMask));
            for (int i = 0; i < bytesPerPixel; ++i)
                row.append(char(pixel >> (8 * (msbFirst ? bytesPerPixel - 1 - i : i))));
            expected.append(qRgb(widen(r, redMask), widen(g, greenMask), widen(b, blueMask)));
        }
        if (bits(redMask) == 8)
            QCOMPARE(expected, colours); // full bytes: the colours come back unchanged

        TX11PixelFormat format;
        format.BitsPerPixel = bitsPerPixel;
        format.MsbFirst = msbFirst;
        format.RedMask = redMask;
        format.GreenMask = greenMask;
        format.BlueMask = blueMask;
        QByteArray out(3 * width + 3, '\x55'); // guard bytes after the row must stay
        ConvertX11Row(format, reinterpret_cast<const uint8_t*>(row.constData()), reinterpret_cast<uint8_t*>(out.data()),
                      width);
        QCOMPARE(out.left(3 * width), Bgr(expected));
        QCOMPARE(out.right(3), QByteArray("\x55\x55\x55"));
    }
};

QTEST_APPLESS_MAIN(TestX11PixelFormat)
#include "test_x11_pixel_format.moc"
