// The pipeline fed while recording and drained at Stop gives the same animation, byte for byte, as processing
// every frame at Stop.
#include "capture/FrameStore.h"
#include "processing/FramePipeline.h"
#include "processing/FrameTransforms.h"
#include "support/GifDecode.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

namespace {

// Photo-like: far more than 256 colours, different in every frame, the top half scrolling over a still bottom
// half (which the import of a frame keeps from the frame before), or the whole picture scrolling (each frame
// made beside the chain); some frames repeat.
QImage Picture(const QSize& size, int frame, bool everywhere = false)
{
    QImage image(size, QImage::Format_BGR888);
    const int top = 4 * (frame / 2); // every second frame equals the one before
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        const int scrolled = everywhere || y < size.height() / 2 ? y + top : y;
        for (int x = 0; x < size.width(); ++x) {
            line[3 * x] = uchar(x * 255 / size.width());
            line[3 * x + 1] = uchar(scrolled * 3);
            line[3 * x + 2] = uchar((x * scrolled) % 251);
        }
    }
    QPainter(&image).fillRect(10, 10 + top % 40, 30, 12, QColor(250, 250, 250));
    return image;
}

// The animation Stop gives from a pipeline fed while recording: what was made then, and the frames it makes when it
// drains. `first`: the frames made while recording.
TGifImage Finish(TFramePipeline& pipeline, const TCaptureSettings& settings, int& first)
{
    TGifImage animation;
    first = pipeline.Drain(settings, 96, 2);
    for (int i = 0; i < pipeline.Count(); ++i)
        TFrameProcessing::AddFrame(animation, pipeline.Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
    return animation;
}

// Every frame made at Stop.
TGifImage AllAtStop(const TFrameSequence& frames, const TCaptureSettings& settings)
{
    TGifImage animation;
    TFramePipeline pipeline(frames, settings, 96, 2);
    for (int i = 0; i < pipeline.Count(); ++i)
        TFrameProcessing::AddFrame(animation, pipeline.Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
    return animation;
}

} // namespace

class TestPipelineRecording : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsProcessingAtStop_data()
    {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("watermark");
        QTest::addColumn<int>("limit");       // frames made while recording at most
        QTest::addColumn<int>("largerFrom");  // from this frame on the opening is larger; -1: never
        QTest::addColumn<int>("pausedAt");    // the recording pauses before this frame; -1: never
        QTest::addColumn<bool>("everywhere"); // every picture changes everywhere
        QTest::newRow("defaults, all while recording") << 70 << false << true << INT_MAX << -1 << -1 << false;
        QTest::newRow("as captured, grey") << 100 << true << false << INT_MAX << -1 << -1 << false;
        QTest::newRow("five while recording, the rest at Stop") << 70 << false << true << 5 << -1 << -1 << false;
        QTest::newRow("a repeat first at Stop") << 100 << false << true << 3 << -1 << -1 << false;
        QTest::newRow("window made larger while recording") << 50 << false << true << INT_MAX << 7 << -1 << false;
        QTest::newRow("paused, all done before it") << 100 << false << true << INT_MAX << -1 << 6 << false;
        QTest::newRow("paused, the first after it at Stop") << 70 << false << false << 6 << -1 << 6 << false;
        QTest::newRow("changed everywhere, all while recording") << 100 << false << true << INT_MAX << -1 << -1 << true;
        QTest::newRow("changed everywhere, larger, the rest at Stop") << 70 << false << false << 7 << 4 << -1 << true;
    }

    void sameBytesAsProcessingAtStop()
    {
        QFETCH(int, percentage);
        QFETCH(bool, grey);
        QFETCH(bool, watermark);
        QFETCH(int, limit);
        QFETCH(int, largerFrom);
        QFETCH(int, pausedAt);
        QFETCH(bool, everywhere);
        TCaptureSettings settings;
        settings.CapturePercentage = percentage;
        settings.CaptureInGrayscale = grey;
        settings.ProgramUrlOnGif = watermark;
        QTemporaryDir folder;
        TFrameStore::TOptions options;
        options.SpillFolder = folder.path();
        TFrameStore store(options);

        const int count = 12;
        TFramePipeline background(store, settings, 96);
        background.SetLimit(limit);
        for (int i = 0; i < count; ++i) {
            if (i == pausedAt) {
                // Nothing comes for a while: the worker has made every frame there is and waits.
                store.Flush();
                QTRY_COMPARE_WITH_TIMEOUT(background.Prepared(), std::min(limit, i), 20000);
            }
            // After the pause the picture has moved on.
            const int shown = pausedAt >= 0 && i >= pausedAt ? i + 9 : i;
            store.Append(
                Picture(largerFrom >= 0 && i >= largerFrom ? QSize(180, 130) : QSize(160, 100), shown, everywhere));
            // As the capture would: frames come while earlier ones are being made.
            QTest::qWait(10);
        }
        store.Flush();
        const int expectedFirst = std::min(limit, count);
        QTRY_COMPARE_WITH_TIMEOUT(background.Prepared(), expectedFirst, 20000);
        int first = 0;
        const TGifImage mixed = Finish(background, settings, first);
        QCOMPARE(first, expectedFirst);

        const TGifImage atStop = AllAtStop(store, settings);
        QCOMPARE(mixed.Count(), count);
        QCOMPARE(EncodeToBytes(mixed), EncodeToBytes(atStop));
    }

    // Made for other settings, another resolution or a smaller canvas: nothing made while recording is kept.
    void nothingTakenThatStopWouldMakeOtherwise()
    {
        QTemporaryDir folder;
        TFrameStore::TOptions options;
        options.SpillFolder = folder.path();
        TFrameStore store(options);
        const TCaptureSettings settings;
        for (int i = 0; i < 3; ++i)
            store.Append(Picture(QSize(80, 60), i));
        TCaptureSettings grey = settings;
        grey.CaptureInGrayscale = true;
        for (int row = 0; row < 4; ++row) {
            TFramePipeline background(store, settings, 96);
            QTRY_COMPARE(background.Prepared(), 3);
            switch (row) {
            case 0:
                QCOMPARE(background.Drain(settings, 96, 2), 3);
                break;
            case 1:
                QCOMPARE(background.Drain(grey, 96, 2), 0);
                break;
            case 2:
                QCOMPARE(background.Drain(settings, 120, 2), 0);
                break;
            case 3:
                // A wider frame comes last, and nothing more is made while recording: the canvas at Stop is
                // wider than the one the three were made for.
                background.SetLimit(0);
                store.Append(Picture(QSize(100, 60), 3));
                store.Flush();
                QCOMPARE(background.Drain(settings, 96, 2), 0);
                break;
            }
        }
    }

    void errorsReachTheCaller_data()
    {
        QTest::addColumn<bool>("whileRecording");
        QTest::newRow("met while recording") << true;
        QTest::newRow("met at Stop") << false;
    }

    // A tall frame and a wide one need a canvas larger than a frame may be: no frame can be made, and the caller
    // learns why at the first frame, wherever the error was met.
    void errorsReachTheCaller()
    {
        QFETCH(bool, whileRecording);
        QTemporaryDir folder;
        TFrameStore::TOptions options;
        options.SpillFolder = folder.path();
        TFrameStore store(options);
        TCaptureSettings settings;
        settings.CapturePercentage = 100;
        TFramePipeline pipeline(store, settings, 96);
        if (!whileRecording)
            pipeline.SetLimit(0);
        store.Append(Picture(QSize(80, 60), 0));
        store.Flush();
        if (whileRecording)
            QTRY_COMPARE(pipeline.Prepared(), 1);
        store.Append(Picture(QSize(8000, 40), 1));
        store.Append(Picture(QSize(40, 8000), 2));
        store.Flush();
        // Made again for the larger canvas, the first frame already fails.
        if (whileRecording)
            QTRY_COMPARE(pipeline.Prepared(), 0);
        QTest::qWait(100);
        QCOMPARE(pipeline.Drain(settings, 96, 2), 0);
        QCOMPARE(pipeline.Count(), 3);
        QVERIFY_THROWS_EXCEPTION(EFrameTransformError, pipeline.Next(nullptr));
    }
};

QTEST_MAIN(TestPipelineRecording)
#include "test_pipeline_recording.moc"
