// The frame window's processing of a stopped capture: its bitmaps become the frames of LastCapture.
#include "capture/Capturer.h"
#include "capture/MainForm.h"
#include "capture/MainFormTexts.h"
#include "capture/ProcessForm.h"
#include "dialogs/Dialogs.h"
#include "editor/PreviewForm.h"
#include "gif/GifImage.h"
#include "helpers/StrUtils.h"
#include "helpers/TaskBarProgress.h"
#include "helpers/VclUtils.h"
#include "processing/FramePipeline.h"
#include "processing/FrameProcessing.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QToolButton>

#include <exception>

namespace {

// Runs `cleanup` when the scope is left, whichever way.
template <typename F> class TFinally
{
public:
    explicit TFinally(F cleanup) : FCleanup(std::move(cleanup)) {}
    ~TFinally() { FCleanup(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F FCleanup;
};

TCaptureSettings CaptureSettings(const TProgramSettings& s)
{
    return {s.CapturePercentage, s.CaptureWidth, s.CaptureHeight, s.CaptureInGrayscale, s.ProgramUrlOnGif};
}

} // namespace

QString TMainForm::ProgressText(int frame, int count) const
{
    return TStrUtils::FillPlaces(Translator->GetText(MainFormText::ProcessingFrame), {frame, count});
}

void TMainForm::WaitForProcessingWorkers()
{
    if (FPipeline)
        FPipeline->Wait();
}

qreal TMainForm::ScreenDpi() const
{
    return screen() ? screen()->logicalDotsPerInchY() : 96.0;
}

void TMainForm::StartBackgroundProcessing()
{
    FBackground.reset();
    // The options cannot change while a capture runs: what is made now is what Stop would make.
    if (FProcessWhileRecording && FCapturer)
        FBackground =
            std::make_unique<TFramePipeline>(FCapturer->BitmapList(), CaptureSettings(ProgramSettings), ScreenDpi());
    // Before the capture starts: no frame is there yet.
    if (FBackground && FBackgroundLimit >= 0)
        FBackground->SetLimit(FBackgroundLimit);
}

void TMainForm::ProcessCapture()
{
    if (!FCapturer)
        return;
    // Wait for the thread's end rather than a fixed pause, so that no frame arrives after the count is read.
    FCapturer->requestInterruption();
    FCapturer->WaitForEnd();
    FAbortCapture = false;
    FIsProcessing = true;
    UpdateActions();

    TVclUtils::SetStayOnTop(this, false);
    CaptureButton->hide();
    FramesCountLabel->hide();
    auto taskbar = std::make_unique<TTaskBarProgressBar>(static_cast<quintptr>(winId()));
    std::unique_ptr<TProcessForm> dialog;
    std::unique_ptr<TFramePipeline> pipeline;
    bool finished = false;
    const TFinally guaranteed([&] {
        // Whatever happened: no worker may outlive the frames it works on, the window is topmost again, the
        // taskbar shows no progress; after an error also the dialog goes and the button comes back.
        pipeline.reset();
        FPipeline = nullptr;
        FIsProcessing = false;
        if (!finished) {
            dialog.reset();
            CaptureButton->show();
            SetFormColor(IdleColor());
        }
        TVclUtils::SetStayOnTop(this, true);
        taskbar.reset();
        UpdateActions();
    });
    TGifImage& animation = *FLastCapture;
    const TCaptureSettings settings = CaptureSettings(ProgramSettings);
    const qreal dpi = ScreenDpi();
    const int threads = QThread::idealThreadCount();

    // The pipeline that prepared frames while recording goes on from the last of them; without one, a new
    // pipeline makes them all. Frames made for other settings or another resolution are made again.
    int first = 0;
    if (FBackground) {
        pipeline = std::move(FBackground);
        first = pipeline->Drain(settings, dpi, threads);
    } else {
        pipeline = std::make_unique<TFramePipeline>(FCapturer->BitmapList(), settings, dpi, threads);
    }
    FPipeline = pipeline.get();
    const int count = pipeline->Count();
    for (int i = 0; i < first; ++i)
        TFrameProcessing::AddFrame(animation, pipeline->Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
    const int remaining = count - first;

    dialog = std::make_unique<TProcessForm>(this);
    dialog->SetMaximum(remaining);
    dialog->SetOnClose([this] { FAbortCapture = true; });
    connect(dialog.get(), &TProcessForm::HelpRequested, this, &TDialogs::OpenHelp);
    taskbar->SetMax(remaining);
    taskbar->glStyle = tbpsNormal;
    taskbar->SetProgress(0);
    taskbar->SetVisible(true);
    dialog->show();

    // The colour reduction of the next frames runs on the workers while this thread appends, in capture
    // order, the frames that are done; a cancel stops before the next frame is appended.
    for (int i = first; i < count; ++i) {
        if (FAbortCapture) {
            taskbar->SetVisible(false);
            SetFormColor(IdleColor());
            CaptureButton->show();
            break;
        }
        TFrameProcessing::AddFrame(animation, pipeline->Next(i > 0 ? &animation.Frame(i - 1) : nullptr));

        taskbar->SetProgress(i - first);
        dialog->SetProgress(i - first, ProgressText(i - first + 1, remaining));
        QApplication::processEvents();
    }

    // The frame window may have closed in the pump above: then neither the frames nor the animation
    // exist any more, and nothing here touches them.
    pipeline->Wait();
    CaptureButton->show();
    SetFormColor(IdleColor());
    taskbar->SetVisible(false);
    dialog.reset();
    finished = true;
    // After a cancel, or when the frame window closed meanwhile, nothing opens.
    if (FAbortCapture)
        return;
    // The editor gets its own copy; Undo reads the recording again from this window. The editor is a child
    // of this window, so QPointer: it may be gone with it when the modal loop ends.
    QPointer<TPreviewForm> preview = new TPreviewForm(this, [this] { return FLastCapture.get(); });
    const TFinally release([&preview] { delete preview.data(); });
    preview->SetGifImage(*FLastCapture);
    preview->exec();
}
