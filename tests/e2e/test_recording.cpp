#include "ProgramDriver.h"
#include "processing/FrameGeometry.h"

#include "support/GifDecode.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// A recording from the keyboard to a file, with the real program over a window of known pixels.
namespace {

// Blocks of 60 pixels in screen coordinates, each of its own colour: large enough that scaling to 70 %
// keeps the inside of every block exact, whatever the filter.
QRgb BlockColour(int x, int y)
{
    const int bx = x / 60, by = y / 60;
    return qRgb(30 + 40 * (bx % 6), 30 + 40 * (by % 6), (bx * 3 + by * 5) % 7 * 35);
}

QImage Blocks(const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, BlockColour(area.x() + x, area.y() + y));
    return image;
}

class TBlocksWindow : public QWidget
{
public:
    explicit TBlocksWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setGeometry(geometry);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, Blocks(geometry())); }
};

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private:
    static void Keys(const QString& window, const QStringList& keys)
    {
        RunCommand(QStringList{QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                               window, QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} +
                   keys);
    }

    // The outer geometry of a window on the screen.
    static QRect Geometry(const QString& window)
    {
        const QString shell = RunCommand(
            {QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QMap<QString, int> values;
        for (const QString& line : shell.split(u'\n'))
            values[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
        return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
                     values[QStringLiteral("HEIGHT")]);
    }

private Q_SLOTS:
    void recordAndSave()
    {
        const QString program = ProgramPath();
        QVERIFY2(QFile::exists(program), qPrintable(program));
        // Without the optimiser, so that the still screen stays one frame per copy.
        QVERIFY(WriteProgramSettings("[Options]\nOptimizeGifOnSave=0\n"));

        TBlocksWindow blocks(QRect(0, 0, 640, 560));
        blocks.show();
        QVERIFY(QTest::qWaitForWindowExposed(&blocks));

        QTemporaryDir work;
        QProcess fennick;
        // The save dialog starts in the working folder.
        fennick.setWorkingDirectory(work.path());
        fennick.start(program, {});
        QVERIFY(fennick.waitForStarted());
        const QString frame = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!frame.isEmpty());
        const QRect outer = Geometry(frame);
        QCOMPARE(outer, QRect(100, 100, 300, 250));
        const QRect opening = TFrameGeometry::HoleRect(outer);

        QElapsedTimer recording;
        recording.start();
        Keys(frame, {QStringLiteral("F8")});
        QTest::qWait(1500);
        // A key can get lost on a loaded machine; F10 again does nothing once the modal editor is up.
        QString editor;
        for (int attempt = 0; attempt < 3 && editor.isEmpty(); ++attempt) {
            Keys(frame, {QStringLiteral("F10")});
            editor = WaitForWindow(QStringLiteral("^(Editor|编辑器)$"), 10);
        }
        QVERIFY(!editor.isEmpty());
        // The recording lasted at most from F8 sent to the editor seen: a loaded machine may deliver F10 late,
        // but no more frames than that time allows at one every 150 ms.
        const qint64 mostFrames = recording.elapsed() / 150 + 1;
        // Under load a key can reach a window that has just been mapped before it takes keys: let it settle,
        // and press Enter again only when no dialog came.
        QTest::qWait(500);
        QString dialog;
        for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
            Keys(editor, {QStringLiteral("Return")});
            dialog = WaitForWindow(QStringLiteral("^Save As$"), 10);
        }
        QVERIFY(!dialog.isEmpty());
        Keys(dialog, {QStringLiteral("ctrl+a")});
        RunCommand({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                    QStringLiteral("recording")});
        Keys(dialog, {QStringLiteral("Return")});
        const QString path = work.filePath(QStringLiteral("recording.gif"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);

        // Saved: Esc closes the editor without a question; then the program ends.
        Keys(editor, {QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(
            RunCommand({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), QStringLiteral("^(Editor|编辑器)$")})
                .isEmpty(),
            10000);
        Keys(frame, {QStringLiteral("alt+F4")});
        QVERIFY(fennick.waitForFinished(15000));
        QCOMPARE(fennick.exitCode(), 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const TDecodedGif gif = DecodeGif(data);
        const QSize scaled(qRound(opening.width() * 0.7), qRound(opening.height() * 0.7));
        QVERIFY2(gif.Frames.size() >= 6 && qint64(gif.Frames.size()) <= mostFrames,
                 qPrintable(QStringLiteral("%1 frames, at most %2").arg(gif.Frames.size()).arg(mostFrames)));
        QVERIFY2(qAbs(gif.Screen.width() - scaled.width()) <= 1 && qAbs(gif.Screen.height() - scaled.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(gif.Screen.width()).arg(gif.Screen.height())));
        int comments = 0, loops = 0;
        for (const TDecodedFrame& decoded : gif.Frames) {
            QCOMPARE(decoded.Delay, 15);
            QCOMPARE(decoded.Rect.size(), gif.Screen);
            comments += decoded.Extensions.count(QStringLiteral("comment"));
            loops += decoded.Extensions.count(QStringLiteral("loop"));
        }
        QCOMPARE(comments, 1);
        QCOMPARE(loops, 1);
        QCOMPARE(gif.Frames[0].Loops, 0);
        QVERIFY(gif.Frames[0].Comments.value(0).startsWith("通过 Fennick"));

        // Qt's reader sees the same animation, looping for ever.
        QImageReader reader(&file);
        file.seek(0);
        QCOMPARE(reader.imageCount(), int(gif.Frames.size()));
        const QImage first = reader.read();
        QCOMPARE(reader.loopCount(), -1);
        QCOMPARE(first.size(), gif.Screen);

        // The first frame is the known pixels, scaled.
        const QImage expected = Blocks(opening).scaled(gif.Screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double psnr = Psnr(first.convertToFormat(QImage::Format_RGB32), expected);
        QVERIFY2(psnr > 20, qPrintable(QString::number(psnr)));
        qInfo("first frame against the known pixels: %.1f dB", psnr);
    }
};

QTEST_MAIN(TestRecording)
#include "test_recording.moc"
