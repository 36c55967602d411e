// Frames made while recording give the same animation, byte for byte, as processing every frame at Stop.
#include "../gif/GifDecode.h"
#include "capture/FrameStore.h"
#include "processing/BackgroundProcessing.h"
#include "processing/FramePipeline.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

namespace {

// Photo-like: far more than 256 colours, different in every frame, the top half scrolling over a still bottom
// half (which the import of a frame keeps from the frame before); some frames repeat.
QImage Picture(const QSize& size, int frame)
{
    QImage image(size, QImage::Format_BGR888);
    const int top = 4 * (frame / 2); // every second frame equals the one before
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        const int scrolled = y < size.height() / 2 ? y + top : y;
        for (int x = 0; x < size.width(); ++x) {
            line[3 * x] = uchar(x * 255 / size.width());
            line[3 * x + 1] = uchar(scrolled * 3);
            line[3 * x + 2] = uchar((x * scrolled) % 251);
        }
    }
    QPainter(&image).fillRect(10, 10 + top % 40, 30, 12, QColor(250, 250, 250));
    return image;
}

// The animation Stop gives from what was made while recording and the frames it makes itself.
TGifImage Finish(const TFrameSequence& frames, std::vector<TBackgroundProcessing::TPrepared> ready,
                 const TCaptureSettings& settings, int& first)
{
    TGifImage animation;
    first = TBackgroundProcessing::AddTaken(animation, std::move(ready));
    TFramePipeline pipeline(frames, settings, 96, 2, first);
    for (int i = first; i < frames.Count(); ++i)
        TFrameProcessing::AddFrame(animation, pipeline.Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
    return animation;
}

} // namespace

class TestBackgroundProcessing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsProcessingAtStop_data()
    {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("watermark");
        QTest::addColumn<int>("limit");      // frames made while recording at most
        QTest::addColumn<int>("largerFrom"); // from this frame on the opening is larger; -1: never
        QTest::addColumn<int>("pausedAt");   // the recording pauses before this frame; -1: never
        QTest::newRow("defaults, all while recording") << 70 << false << true << INT_MAX << -1 << -1;
        QTest::newRow("as captured, grey") << 100 << true << false << INT_MAX << -1 << -1;
        QTest::newRow("five while recording, the rest at Stop") << 70 << false << true << 5 << -1 << -1;
        QTest::newRow("a repeat first at Stop") << 100 << false << true << 3 << -1 << -1;
        QTest::newRow("window made larger while recording") << 50 << false << true << INT_MAX << 7 << -1;
        QTest::newRow("paused, all done before it") << 100 << false << true << INT_MAX << -1 << 6;
        QTest::newRow("paused, the first after it at Stop") << 70 << false << false << 6 << -1 << 6;
    }

    void sameBytesAsProcessingAtStop()
    {
        QFETCH(int, percentage);
        QFETCH(bool, grey);
        QFETCH(bool, watermark);
        QFETCH(int, limit);
        QFETCH(int, largerFrom);
        QFETCH(int, pausedAt);
        TCaptureSettings settings;
        settings.CapturePercentage = percentage;
        settings.CaptureInGrayscale = grey;
        settings.ProgramUrlOnGif = watermark;
        QTemporaryDir folder;
        TFrameStore::TOptions options;
        options.SpillFolder = folder.path();
        TFrameStore store(options);

        const int count = 12;
        TBackgroundProcessing background(store, settings, 96);
        background.SetLimit(limit);
        for (int i = 0; i < count; ++i) {
            if (i == pausedAt) {
                // Nothing comes for a while: the worker has made every frame there is and waits.
                store.Flush();
                QTRY_COMPARE_WITH_TIMEOUT(background.Prepared(), std::min(limit, i), 20000);
            }
            // After the pause the picture has moved on.
            const int shown = pausedAt >= 0 && i >= pausedAt ? i + 9 : i;
            store.Append(Picture(largerFrom >= 0 && i >= largerFrom ? QSize(180, 130) : QSize(160, 100), shown));
            // As the capture would: frames come while earlier ones are being made.
            QTest::qWait(10);
        }
        store.Flush();
        const int expectedFirst = std::min(limit, count);
        QTRY_COMPARE_WITH_TIMEOUT(background.Prepared(), expectedFirst, 20000);
        int first = 0;
        const TGifImage mixed =
            Finish(store, background.Take(settings, 96, TFramePipeline::Canvas(store, settings)), settings, first);
        QCOMPARE(first, expectedFirst);

        int none = 0;
        const TGifImage atStop = Finish(store, {}, settings, none);
        QCOMPARE(mixed.Count(), count);
        QCOMPARE(EncodeToBytes(mixed), EncodeToBytes(atStop));
    }

    // Made for other settings, another resolution or a smaller canvas: nothing is taken.
    void nothingTakenThatStopWouldMakeOtherwise()
    {
        QTemporaryDir folder;
        TFrameStore::TOptions options;
        options.SpillFolder = folder.path();
        TFrameStore store(options);
        const TCaptureSettings settings;
        for (int i = 0; i < 3; ++i)
            store.Append(Picture(QSize(80, 60), i));
        const QSize canvas = TFramePipeline::Canvas(store, settings);
        TCaptureSettings grey = settings;
        grey.CaptureInGrayscale = true;
        for (int row = 0; row < 4; ++row) {
            TBackgroundProcessing background(store, settings, 96);
            QTRY_COMPARE(background.Prepared(), 3);
            switch (row) {
            case 0:
                QCOMPARE(background.Take(settings, 96, canvas).size(), size_t(3));
                break;
            case 1:
                QVERIFY(background.Take(grey, 96, canvas).empty());
                break;
            case 2:
                QVERIFY(background.Take(settings, 120, canvas).empty());
                break;
            case 3:
                QVERIFY(background.Take(settings, 96, canvas + QSize(1, 0)).empty());
                break;
            }
        }
    }
};

QTEST_MAIN(TestBackgroundProcessing)
#include "test_background_processing.moc"
