#include "capture/MainForm.h"
#include "processing/FramePipeline.h"

#include "capture/Capturer.h"
#include "capture/FrameDragger.h"
#include "capture/MainFormTexts.h"
#include "dialogs/AboutForm.h"
#include "dialogs/Dialogs.h"
#include "dialogs/ErrorReport.h"
#include "dialogs/OptionsForm.h"
#include "dialogs/ProgramHint.h"
#include "dialogs/ProgramWeb.h"
#include "dialogs/UpdateForm.h"
#include "gif/GifImage.h"
#include "helpers/StrUtils.h"
#include "helpers/VclUtils.h"
#include "platform/GlobalKeys.h"
#include "platform/KWinKeepAbove.h"
#include "platform/PlatformLoader.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningMarker.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScopedValueRollback>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

TMainForm* MainForm = nullptr;

namespace {

const QColor CapturingColor(255, 0, 0);
const QColor PausedColor(0, 0, 255);

} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Fennick"));
    setFont(TVclUtils::FormFont());
    setMinimumSize(MinWidth, MinHeight);
    setGeometry(0, 0, DesignWidth, DesignHeight);
    // In a Wayland session (also on XWayland) a window's shape only stops clicks: the compositor still shows
    // the window's pixels there. The opening shows what is below only when the window has an alpha channel
    // and leaves the opening transparent. The capture finds the opening by the marker, as no Wayland client
    // knows where its window is.
    FSeeThrough = TPlatformLoader::IsWaylandSession();
    setAttribute(FSeeThrough ? Qt::WA_TranslucentBackground : Qt::WA_OpaquePaintEvent);
    FOpeningMarker = FSeeThrough;

    CreateActions();
    CreateControls();
    FDragger = new TFrameDragger(this);
    FGlobalKeys = TPlatformLoader::CreateGlobalKeys();
    connect(FGlobalKeys.get(), &TGlobalKeys::Activated, this, &TMainForm::GlobalKeyActivated);
    FSizeTimer = new QTimer(this);
    FSizeTimer->setSingleShot(true);
    connect(FSizeTimer, &QTimer::timeout, this, [this] {
        FShowSize = false;
        update();
    });
    FCountdownTimer = new QTimer(this);
    FCountdownTimer->setSingleShot(true);
    // Whole seconds the user counts along with: a coarse timer may end one up to 5 % early.
    FCountdownTimer->setTimerType(Qt::PreciseTimer);
    connect(FCountdownTimer, &QTimer::timeout, this, &TMainForm::CountdownTick);
    // The pop-up menu shows the actions themselves, so their captions are the menu's too.
    Translator = new TTranslator(this, QStringLiteral("MainForm"),
                                 {QStringLiteral("AboutAction.Caption"), QStringLiteral("ExitAction.Caption"),
                                  QStringLiteral("HelpAction.Caption"), QStringLiteral("OptionsAction.Caption"),
                                  QStringLiteral("SizeAction.Caption"), QStringLiteral("PauseCaptureAction.Caption"),
                                  QStringLiteral("StartCaptureAction.Caption"),
                                  QStringLiteral("StopCaptureAction.Caption"), QStringLiteral("SupportAction.Caption"),
                                  QStringLiteral("UpdateAction.Caption"), QStringLiteral("CaptureButton.Hint")},
                                 {MainFormText::Pause, MainFormText::Resume, MainFormText::ProcessingFrame,
                                  MainFormText::CannotRecord, MainFormText::RecordingStopped, MainFormText::FramesKept,
                                  MainFormText::PortalHint, MainFormText::OutOfRoom, MainFormText::DiscardRecording,
                                  MainFormText::FramesRepeated, MainFormText::KeysInUse,
                                  MainFormText::ScreenSentNothing, MainFormText::WaitingForScreen,
                                  MainFormText::ScreenWithoutFrame, MainFormText::FrameLeftScreen});
    // The application's quit closes every window; this one must know that its close is one of them.
    QCoreApplication::instance()->installEventFilter(this);

    FormCreate();
}

void TMainForm::FormCreate()
{
    FIsCapturing = false;
    FAbortCapture = false;
    FLastCapture = std::make_unique<TGifImage>();
    SetFormColor(IdleColor());
    TVclUtils::CreateFormHole(this, TFrameGeometry::HoleRect(size()));
    TVclUtils::HideFormCaption(this);
    LayoutControls();
    ApplyCaptureKeys();
}

TMainForm::~TMainForm()
{
    ReleaseCapturer();
    // Gives the desktop its keys back at once, not when the application ends.
    FGlobalKeys.reset();
    if (MainForm == this)
        MainForm = nullptr;
}

QColor TMainForm::IdleColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

bool TMainForm::IsPaused() const
{
    return FCapturer && FCapturer->IsPaused();
}

void TMainForm::ReleaseCapturer()
{
    FBackground.reset();
    // Destroying the thread object waits for its end (serving its counter update) and frees its frames.
    FCapturer.reset();
}

void TMainForm::CreateActions()
{
    auto make = [this](QAction*& action, const char* name, const QString& caption, const char* icon,
                       const QKeySequence& key) {
        action = new QAction(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon))), caption, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    };
    make(StartCaptureAction, "StartCaptureAction", QStringLiteral("开始"), "start", QKeySequence(Qt::Key_F8));
    make(PauseCaptureAction, "PauseCaptureAction", MainFormText::Pause, "pause", QKeySequence(Qt::Key_F9));
    make(StopCaptureAction, "StopCaptureAction", QStringLiteral("停止"), "stop", QKeySequence(Qt::Key_F10));
    make(SizeAction, "SizeAction", QStringLiteral("开口大小..."), "options", QKeySequence(Qt::Key_F6));
    make(OptionsAction, "OptionsAction", QStringLiteral("选项"), "options", QKeySequence(Qt::Key_F3));
    make(HelpAction, "HelpAction", QStringLiteral("帮助"), "help", QKeySequence(Qt::Key_F1));
    make(UpdateAction, "UpdateAction", QStringLiteral("更新"), "update", QKeySequence(Qt::Key_F4));
    make(SupportAction, "SupportAction", QStringLiteral("支持"), "support", QKeySequence());
    make(AboutAction, "AboutAction", QStringLiteral("关于"), "about", QKeySequence(Qt::Key_F2));
    make(ExitAction, "ExitAction", QStringLiteral("退出"), "exit", QKeySequence(Qt::ALT | Qt::Key_F4));

    connect(StartCaptureAction, &QAction::triggered, this, &TMainForm::StartCaptureActionExecute);
    connect(PauseCaptureAction, &QAction::triggered, this, &TMainForm::PauseCaptureActionExecute);
    connect(StopCaptureAction, &QAction::triggered, this, &TMainForm::StopCaptureActionExecute);
    connect(SizeAction, &QAction::triggered, this, &TMainForm::SizeActionExecute);
    connect(OptionsAction, &QAction::triggered, this, &TMainForm::OptionsActionExecute);
    connect(HelpAction, &QAction::triggered, this, &TMainForm::HelpActionExecute);
    connect(UpdateAction, &QAction::triggered, this, &TMainForm::UpdateActionExecute);
    connect(AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
    connect(SupportAction, &QAction::triggered, this, [] { TProgramWeb::OpenForum(); });
    connect(ExitAction, &QAction::triggered, this, &QWidget::close);

    MainPopup = new QMenu(this);
    MainPopup->setObjectName(QStringLiteral("MainPopup"));
    MainPopup->addActions({StartCaptureAction, PauseCaptureAction, StopCaptureAction});
    MainPopup->addSeparator();
    MainPopup->addActions({SizeAction, OptionsAction});
    MainPopup->addSeparator();
    MainPopup->addActions({HelpAction, UpdateAction});
    MainPopup->addSeparator();
    MainPopup->addActions({SupportAction, AboutAction});
    MainPopup->addSeparator();
    MainPopup->addAction(ExitAction);
}

void TMainForm::CreateControls()
{
    CaptureButton = new QToolButton(this);
    CaptureButton->setObjectName(QStringLiteral("CaptureButton"));
    CaptureButton->setPopupMode(QToolButton::MenuButtonPopup);
    CaptureButton->setMenu(MainPopup);
    CaptureButton->setIcon(StartCaptureAction->icon());
    CaptureButton->setFixedSize(41, 29);
    CaptureButton->setCursor(Qt::PointingHandCursor);
    CaptureButton->setFocusPolicy(Qt::NoFocus);
    CaptureButton->setToolTip(QStringLiteral("使用此按钮启动和停止图像捕获. "
                                             "箭头按钮的下拉菜单中提供了更多的选项和可用的快捷方式信息."));
    connect(CaptureButton, &QToolButton::clicked, this, &TMainForm::CaptureButtonClick);

    FramesCountLabel = new QLabel(QStringLiteral("0"), this);
    FramesCountLabel->setObjectName(QStringLiteral("FramesCountLabel"));
    FramesCountLabel->setAlignment(Qt::AlignCenter);
    FramesCountLabel->setFixedSize(41, 14);
    FramesCountLabel->setFont(TVclUtils::FormFont(true));
    QPalette palette = FramesCountLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    FramesCountLabel->setPalette(palette);
    // Presses on the counter reach the window, which starts a move.
    FramesCountLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FramesCountLabel->hide();
}

void TMainForm::LayoutControls()
{
    // The button keeps to the top right corner, the counter to the bottom right corner.
    CaptureButton->move(width() - 45, 4);
    FramesCountLabel->move(width() - 45, height() - 22);
}

void TMainForm::UpdateActions()
{
    // Dialog commands and Start wait while a stopped capture is processed: both would release what the
    // processing still works on.
    // During the countdown Start and Stop both cancel it; nothing else may open over the opening.
    const bool idle = !FIsCapturing && !FIsProcessing;
    const bool quiet = idle && !FCountdownPending;
    StartCaptureAction->setEnabled(idle);
    PauseCaptureAction->setEnabled(FIsCapturing);
    StopCaptureAction->setEnabled(FIsCapturing || FCountdownPending);
    SizeAction->setEnabled(quiet);
    OptionsAction->setEnabled(quiet);
    HelpAction->setEnabled(!FIsCapturing && !FCountdownPending);
    UpdateAction->setEnabled(quiet);
    SupportAction->setEnabled(true);
    AboutAction->setEnabled(quiet);
    ExitAction->setEnabled(true);
    CaptureButton->setIcon((FIsCapturing || FCountdownPending ? StopCaptureAction : StartCaptureAction)->icon());
    SyncGlobalKeys();
}

void TMainForm::SetFormColor(const QColor& color)
{
    FFormColor = color;
    update();
}

void TMainForm::SetFramesCount(int count)
{
    const QString text = QString::number(count);
    FramesCountLabel->setText(
        QFontMetrics(FramesCountLabel->font()).elidedText(text, Qt::ElideRight, FramesCountLabel->width()));
}

QString TMainForm::PauseCaption(bool paused) const
{
    return Translator->GetText(paused ? MainFormText::Resume : MainFormText::Pause);
}

void TMainForm::showEvent(QShowEvent* event)
{
    if (!FShown && !event->spontaneous()) {
        FShown = true;
        FormShow();
        if (FSeeThrough)
            TVclUtils::FloatWhenShown(this);
        // Now that the native window exists: where the desktop keeps windows above only when asked (Plasma on
        // Wayland), it is asked. Elsewhere the window's flags stand already, and setting them again at the first
        // show made the editor's key test under X11 lose keys now and then.
        if (TKWinKeepAbove::Available())
            TVclUtils::SetStayOnTop(this, true);
        // Once the window is where it will stay, so that the hint stands beside it.
        QTimer::singleShot(0, this, &TMainForm::ShowKeysInUse);
        QTimer::singleShot(500, this, [this] { FPlaced = true; });
    }
    QWidget::showEvent(event);
}

void TMainForm::FormShow()
{
    const TProgramSettings& s = ProgramSettings;
    if (s.SaveMainFormPos) {
        // Stored values are used as they are, also off every screen; the minimum size still applies, and the
        // size stays within the desktop: a larger opening would only record frames bigger than every screen,
        // gigabytes each.
        const QSize desktop = screen()->virtualSize().expandedTo(QSize(MinWidth, MinHeight));
        move(s.MainFormLeft, s.MainFormTop);
        resize(std::clamp(s.MainFormWidth, MinWidth, desktop.width()),
               std::clamp(s.MainFormHeight, MinHeight, desktop.height()));
    }
    if (!s.ProgramFirstRun)
        HelpActionExecute();
}

bool TMainForm::FormCloseQuery()
{
    // With no frame taken yet there is nothing to lose. When the application quits (the desktop session
    // ends) nobody may be there to answer, and the session must not wait for a box: the recording goes.
    if (!FIsCapturing || !FCapturer || FCapturer->CaptureNum() == 0 || FQuitting)
        return true;
    // Held while asked: the box stands over the opening and would be recorded, and the time spent
    // answering is no part of the recording. Every frame taken so far stays.
    const bool wasPaused = FCapturer->IsPaused();
    FCapturer->PauseCapture();
    FQuitWhileAsking = false;
    FAskingToDiscard = true;
    const bool discard = TDialogs::Confirm(Translator->GetText(MainFormText::DiscardRecording), TDefaultButton::No);
    FAskingToDiscard = false;
    // A quit that came meanwhile has closed the box and ends the message loop: the window goes with it.
    if (discard || FQuitWhileAsking)
        return true;
    if (FIsCapturing && FCapturer && !wasPaused)
        FCapturer->ResumeCapture();
    return false;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The quit (QCoreApplication::quit, or the session manager's word that the session ends) is handled by
    // the application, which closes the windows and then ends the loop. Sent on here with the flag set for
    // exactly that long: a quit that a window refuses leaves later closes asking again.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !FQuitting) {
        if (FAskingToDiscard)
            FQuitWhileAsking = true;
        const QScopedValueRollback quitting(FQuitting, true);
        QCoreApplication::sendEvent(watched, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FAbortCapture = true;
    if (FCountdownPending)
        CancelCountdown();
    if (FIsCapturing)
        QThread::msleep(125);
    // A running or paused capture is discarded here: neither processed nor saved.
    FIsCapturing = false;
    if (FCapturer) {
        if (FCapturer->IsRunning()) {
            FCapturer->requestInterruption();
            QThread::msleep(150);
        }
        WaitForProcessingWorkers();
        ReleaseCapturer();
    }
    // A processing under way sees the abort flag after its message pump and touches neither again.
    FLastCapture = std::make_unique<TGifImage>();

    TProgramSettings& s = ProgramSettings;
    if (s.SaveMainFormPos) {
        s.MainFormTop = y();
        s.MainFormLeft = x();
        s.MainFormWidth = width();
        s.MainFormHeight = height();
    }
    try {
        TProgramConfig::Save();
    } catch (const EProgramConfigError& e) {
        // The window closes all the same: the settings of this run are lost, nothing else is.
        TDialogs::ShowError(QString::fromStdString(e.what()));
    }
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    UpdateShape();
    LayoutControls();
    NoteOpeningSize();
    QWidget::resizeEvent(event);
}

void TMainForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FFormColor);
    if (FSeeThrough) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(TFrameGeometry::HoleRect(size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (FOpeningMarker)
        TOpeningMarker::Paint(painter, size());
    if (FCountdown > 0)
        DrawCountdown(painter, FFormColor);
    if (FShowSize)
        DrawOpeningSize(painter);
    if (FWaitingForScreen)
        DrawWaitingForScreen(painter);
}

void TMainForm::SetOpeningMarker(bool on)
{
    FOpeningMarker = on;
    update();
}

void TMainForm::mousePressEvent(QMouseEvent* event)
{
    if (!FDragger->Press(event))
        QWidget::mousePressEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    FDragger->Move(event);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event)
{
    FDragger->Release(event);
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event)
{
    MainPopup->popup(event->globalPos());
}

void TMainForm::changeEvent(QEvent* event)
{
    // The translator rewrites the listed captions; the pause caption depends on the state.
    if (event->type() == QEvent::LanguageChange && PauseCaptureAction)
        PauseCaptureAction->setText(PauseCaption(IsPaused()));
    QWidget::changeEvent(event);
}

void TMainForm::CaptureButtonClick()
{
    // Through the commands, so that their enabling rules apply.
    if (FIsCapturing || FCountdownPending)
        StopCaptureAction->trigger();
    else
        StartCaptureAction->trigger();
}

void TMainForm::StartCaptureActionExecute()
{
    if (FCountdownPending) {
        CancelCountdown();
        return;
    }
    if (FIsCapturing || FIsProcessing)
        return;
    const int seconds = std::clamp(ProgramSettings.CountdownSeconds, 0, 10);
    if (seconds > 0)
        BeginCountdown(seconds);
    else
        BeginCapture();
}

void TMainForm::BeginCapture()
{
    if (FIsCapturing || FIsProcessing)
        return;
    FIsCapturing = true;
    FLastCapture = std::make_unique<TGifImage>();
    ReleaseCapturer();
    FCapturer = std::make_unique<TCapturer>(this, FScreenSource);
    // Where the desktop first asks which screen to share, the frame says so and turns red with its counter
    // only once the screen is open: a red frame counting 0 would claim a recording that has not begun.
    FWaitingForScreen = FCapturer->OpenAsksUser();
    if (FWaitingForScreen) {
        SetFormColor(IdleColor());
        connect(
            FCapturer.get(), &TCapturer::ScreenOpened, FCapturer.get(), [this] { ScreenOpened(); },
            Qt::QueuedConnection);
    } else {
        SetFormColor(CapturingColor);
        FramesCountLabel->show();
    }
    connect(FCapturer.get(), &TCapturer::FramesCounted, this, &TMainForm::SetFramesCount, Qt::BlockingQueuedConnection);
    // Delivered through the thread object: a report still queued when it is released goes with it.
    connect(
        FCapturer.get(), &TCapturer::CaptureFailed, FCapturer.get(),
        [this](const QString& reason) { CapturerFailed(reason); }, Qt::QueuedConnection);
    connect(
        FCapturer.get(), &TCapturer::CaptureSelfPaused, FCapturer.get(),
        [this](const QString& reason) { CapturerSelfPaused(reason); }, Qt::QueuedConnection);
    FCapturer->SetDrawCursor(ProgramSettings.DrawCursorOnGif);
    StartBackgroundProcessing();
    FCapturer->start();
    UpdateActions();
}

void TMainForm::PauseCaptureActionExecute()
{
    if (!FIsCapturing || !FCapturer)
        return;
    // (While the desktop still asks for the screen the frame keeps saying so; ScreenOpened colours it.)
    if (FCapturer->IsPaused()) {
        if (!FWaitingForScreen)
            SetFormColor(CapturingColor);
        PauseCaptureAction->setText(PauseCaption(false));
        FCapturer->ResumeCapture();
    } else {
        if (!FWaitingForScreen)
            SetFormColor(PausedColor);
        PauseCaptureAction->setText(PauseCaption(true));
        FCapturer->PauseCapture();
    }
}

void TMainForm::StopCaptureActionExecute()
{
    if (FCountdownPending) {
        CancelCountdown();
        return;
    }
    if (!FIsCapturing)
        return;
    if (IsPaused()) {
        SetFormColor(CapturingColor);
        PauseCaptureAction->setText(PauseCaption(false));
    }
    FIsCapturing = false;
    FWaitingForScreen = false;
    UpdateActions();
    ProcessRecording();
}

void TMainForm::ProcessRecording()
{
    try {
        ProcessCapture();
    } catch (const std::exception& error) {
        ReportApplicationError(error);
        UpdateActions();
        return;
    }
    FramesCountLabel->hide();
    FWaitingForScreen = false;
    SetFormColor(IdleColor());
    UpdateActions();
}

void TMainForm::ScreenOpened()
{
    if (!FWaitingForScreen || !FIsCapturing)
        return;
    FWaitingForScreen = false;
    FramesCountLabel->show();
    SetFormColor(IsPaused() ? PausedColor : CapturingColor);
}

void TMainForm::CapturerFailed(const QString& reason)
{
    // A report that crossed a Stop is old news: Stop has ended the capture already.
    if (!FIsCapturing || !FCapturer)
        return;
    // The report is the thread's last act: this wait is short.
    FCapturer->WaitForEnd();
    // Black frames of a screen that never showed anything, or never the frame, are no recording: nothing is
    // kept of them.
    const bool withoutFrame = FCapturer->OpeningNotFound();
    const bool sentNothing = FCapturer->ScreenSentNothing() || withoutFrame;
    const bool recorded = !sentNothing && !FCapturer->BitmapList().isEmpty();
    FIsCapturing = false;
    if (FCapturer->IsPaused())
        PauseCaptureAction->setText(PauseCaption(false));
    FramesCountLabel->hide();
    FWaitingForScreen = false;
    SetFormColor(IdleColor());
    UpdateActions();
    if (sentNothing) {
        // Released once this report has returned to the thread object that delivers it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!FIsCapturing && !FIsProcessing)
                    ReleaseCapturer();
            },
            Qt::QueuedConnection);
        TDialogs::ShowError(
            Translator->GetText(withoutFrame ? MainFormText::ScreenWithoutFrame : MainFormText::ScreenSentNothing));
        return;
    }
    TDialogs::ShowError(FCapturer->OpeningLeft() ? Translator->GetText(MainFormText::FrameLeftScreen)
                                                 : CaptureFailedText(reason, recorded));
    // What was recorded before the failure is the user's: processed as Stop would.
    if (recorded)
        ProcessRecording();
}

void TMainForm::CapturerSelfPaused(const QString& reason)
{
    if (!FIsCapturing || !FCapturer)
        return;
    // As if the user had paused: Resume tries again, Stop processes what was recorded.
    SetFormColor(PausedColor);
    PauseCaptureAction->setText(PauseCaption(true));
    TDialogs::ShowError(Translator->GetText(MainFormText::OutOfRoom) + QStringLiteral("\n\n(") + reason + u')');
}

QString TMainForm::CaptureFailedText(const QString& reason, bool recorded) const
{
    QString text = Translator->GetText(recorded ? MainFormText::RecordingStopped : MainFormText::CannotRecord);
    // A translation that lost its place still names the reason.
    if (!text.contains(QLatin1String("%s")))
        text += QStringLiteral(" %s");
    text = TStrUtils::FillPlaces(text, {}, {reason});
    if (recorded)
        text += QStringLiteral("\n\n") + Translator->GetText(MainFormText::FramesKept);
    if (!recorded && TPlatformLoader::IsWaylandSession())
        text += QStringLiteral("\n\n") + Translator->GetText(MainFormText::PortalHint);
    return text;
}

void TMainForm::OptionsActionExecute()
{
    // Every reader of a setting reads the record when it next runs: nothing more to do after Save.
    TOptionsForm form(this);
    if (form.exec() == QDialog::Accepted)
        ApplyCaptureKeys();
}

void TMainForm::HelpActionExecute()
{
    TDialogs::OpenHelp();
}

void TMainForm::UpdateActionExecute()
{
    // The result is not looked at: the dialog has said everything in its boxes.
    TUpdateForm dialog(this);
    dialog.exec();
}

void TMainForm::AboutActionExecute()
{
    TAboutForm dialog(this);
    dialog.exec();
}
