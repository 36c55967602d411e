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

// The processing of one stopped capture, stage by stage, each called once in the order below. However it ends,
// its end puts the window back: no worker outlives the frames it works on, the window is topmost again, the
// taskbar shows no progress; after an error also the dialog goes and the button comes back.
class TMainForm::TCaptureProcessing
{
public:
    // Ends the capture thread and takes the window out of the way.
    explicit TCaptureProcessing(TMainForm& form);
    ~TCaptureProcessing();
    TCaptureProcessing(const TCaptureProcessing&) = delete;
    TCaptureProcessing& operator=(const TCaptureProcessing&) = delete;

    void AddFramesMadeWhileRecording();
    void ShowProgress();
    void AddRemainingFrames();
    void Finish();
    void ReportRepeatedFrames();
    void OpenEditor();

private:
    TMainForm& FForm;
    std::unique_ptr<TTaskBarProgressBar> FTaskbar;
    std::unique_ptr<TProcessForm> FDialog;
    std::unique_ptr<TFramePipeline> FOwnPipeline;
    bool FFinished = false;
    int FFirst = 0; // the first frame made at Stop: those before it were made while recording
    int FCount = 0;
};

TMainForm::TCaptureProcessing::TCaptureProcessing(TMainForm& form) : FForm(form)
{
    // Wait for the thread's end rather than a fixed pause, so that no frame arrives after the count is read.
    FForm.FCapturer->requestInterruption();
    FForm.FCapturer->WaitForEnd();
    FForm.FAbortCapture = false;
    FForm.FIsProcessing = true;
    FForm.UpdateActions();

    TVclUtils::SetStayOnTop(&FForm, false);
    FForm.CaptureButton->hide();
    FForm.FramesCountLabel->hide();
    FTaskbar = std::make_unique<TTaskBarProgressBar>(static_cast<quintptr>(FForm.winId()));
}

TMainForm::TCaptureProcessing::~TCaptureProcessing()
{
    FOwnPipeline.reset();
    FForm.FPipeline = nullptr;
    FForm.FIsProcessing = false;
    if (!FFinished) {
        FDialog.reset();
        FForm.CaptureButton->show();
        FForm.SetFormColor(IdleColor());
    }
    TVclUtils::SetStayOnTop(&FForm, true);
    FTaskbar.reset();
    FForm.UpdateActions();
}

void TMainForm::TCaptureProcessing::AddFramesMadeWhileRecording()
{
    // The pipeline that prepared frames while recording goes on from the last of them; without one, a new
    // pipeline makes them all. Frames made for other settings or another resolution are made again.
    const TCaptureSettings settings = CaptureSettings(ProgramSettings);
    const qreal dpi = FForm.ScreenDpi();
    const int threads = QThread::idealThreadCount();
    if (FForm.FBackground) {
        FOwnPipeline = std::move(FForm.FBackground);
        FFirst = FOwnPipeline->Drain(settings, dpi, threads);
    } else {
        FOwnPipeline = std::make_unique<TFramePipeline>(FForm.FCapturer->BitmapList(), settings, dpi, threads);
    }
    FForm.FPipeline = FOwnPipeline.get();
    FCount = FOwnPipeline->Count();
    TGifImage& animation = *FForm.FLastCapture;
    for (int i = 0; i < FFirst; ++i)
        TFrameProcessing::AddFrame(animation, FOwnPipeline->Next(i > 0 ? &animation.Frame(i - 1) : nullptr));
}

void TMainForm::TCaptureProcessing::ShowProgress()
{
    // Only the frames left at Stop are counted.
    const int remaining = FCount - FFirst;
    FDialog = std::make_unique<TProcessForm>(&FForm);
    FDialog->SetMaximum(remaining);
    FDialog->SetOnClose([form = &FForm] { form->FAbortCapture = true; });
    QObject::connect(FDialog.get(), &TProcessForm::HelpRequested, &FForm, &TDialogs::OpenHelp);
    FTaskbar->SetMax(remaining);
    FTaskbar->glStyle = tbpsNormal;
    FTaskbar->SetProgress(0);
    FTaskbar->SetVisible(true);
    FDialog->show();
}

void TMainForm::TCaptureProcessing::AddRemainingFrames()
{
    // The colour reduction of the next frames runs on the workers while this thread appends, in capture
    // order, the frames that are done; a cancel stops before the next frame is appended.
    TGifImage& animation = *FForm.FLastCapture;
    const int remaining = FCount - FFirst;
    for (int i = FFirst; i < FCount; ++i) {
        if (FForm.FAbortCapture) {
            FTaskbar->SetVisible(false);
            FForm.SetFormColor(IdleColor());
            FForm.CaptureButton->show();
            break;
        }
        TFrameProcessing::AddFrame(animation, FOwnPipeline->Next(i > 0 ? &animation.Frame(i - 1) : nullptr));

        FTaskbar->SetProgress(i - FFirst);
        FDialog->SetProgress(i - FFirst, FForm.ProgressText(i - FFirst + 1, remaining));
        QApplication::processEvents();
    }
}

void TMainForm::TCaptureProcessing::Finish()
{
    // The frame window may have closed in the pump above: then neither the frames nor the animation
    // exist any more, and nothing here touches them.
    FOwnPipeline->Wait();
    FForm.CaptureButton->show();
    FForm.SetFormColor(IdleColor());
    FTaskbar->SetVisible(false);
    FDialog.reset();
    FFinished = true;
}

void TMainForm::TCaptureProcessing::ReportRepeatedFrames()
{
    if (FForm.FAbortCapture || !FForm.FCapturer)
        return;
    // A frame the disk could not give back was replaced by its neighbour; the recording stands, but the
    // user should know where it may jump.
    const int repeated = FForm.FCapturer->BitmapList().RepeatedFrames();
    if (repeated > 0)
        TDialogs::ShowMessage(
            TStrUtils::FillPlaces(FForm.Translator->GetText(MainFormText::FramesRepeated), {repeated}));
}

void TMainForm::TCaptureProcessing::OpenEditor()
{
    // After a cancel, or when the frame window closed meanwhile, nothing opens.
    if (FForm.FAbortCapture)
        return;
    // The editor gets its own copy; Undo reads the recording again from this window. The editor is a child
    // of this window, so QPointer: it may be gone with it when the modal loop ends.
    QPointer<TPreviewForm> preview = new TPreviewForm(&FForm, [form = &FForm] { return form->FLastCapture.get(); });
    const TFinally release([&preview] { delete preview.data(); });
    preview->SetGifImage(*FForm.FLastCapture);
    preview->exec();
}

void TMainForm::ProcessCapture()
{
    if (!FCapturer)
        return;
    // The window is put back when this ends, after the editor closes.
    TCaptureProcessing processing(*this);
    processing.AddFramesMadeWhileRecording();
    processing.ShowProgress();
    processing.AddRemainingFrames();
    processing.Finish();
    processing.ReportRepeatedFrames();
    processing.OpenEditor();
}
