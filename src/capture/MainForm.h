#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class TCapturer;
class TFramePipeline;
class TGifImage;
class TFrameDragger;
class TGlobalKeys;
class TProgramHint;
class QTimer;
class TScreenSource;
class TTranslator;

// The capture frame window: a coloured, always-on-top frame whose opening shows (and passes clicks to)
// the screen below. Its colour tells the state: idle, red while capturing, blue while paused.
class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // Designed outer size and place, used when the stored place is not restored.
    static constexpr int DesignWidth = 408;
    static constexpr int DesignHeight = 246;
    static constexpr int MinWidth = 100;
    static constexpr int MinHeight = 50;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    bool AbortCapture() const { return FAbortCapture; }
    void SetAbortCapture(bool abort) { FAbortCapture = abort; }
    bool IsCapturing() const { return FIsCapturing; }
    bool IsPaused() const;
    // The animation made from the last capture; empty until processing fills it.
    const TGifImage& LastCapture() const { return *FLastCapture; }
    // Where captures copy the screen from; none: the platform's own screen.
    void SetScreenSource(std::shared_ptr<TScreenSource> source) { FScreenSource = std::move(source); }
    // The capture thread of the current or the last capture, or none.
    TCapturer* Capturer() const { return FCapturer.get(); }
    bool IsProcessing() const { return FIsProcessing; }
    // Frames are processed while they are recorded, unless a test wants to compare with processing at Stop.
    // limit: a test's cap on the frames made while recording.
    void SetProcessWhileRecording(bool process, int limit = -1)
    {
        FProcessWhileRecording = process;
        FBackgroundLimit = limit;
    }
    const TFramePipeline* Background() const { return FBackground.get(); }
    QColor FormColor() const { return FFormColor; }
    // Paints the marker by which a capture finds the opening in a picture of the whole monitor (where the
    // window system cannot tell where the window is). On in Wayland sessions, off elsewhere.
    void SetOpeningMarker(bool on);
    bool OpeningMarker() const { return FOpeningMarker; }

    // The colour of the frame while no capture runs: the desktop's colour for an active window.
    static QColor IdleColor();

    // Start has been given and the countdown before the first frame runs (the seconds, then a moment for
    // the screen to lose the last digit). Stop, Esc or another Start cancels it.
    bool IsCountingDown() const { return FCountdownPending; }
    // The seconds the opening shows now; 0 when it shows none.
    int CountdownShown() const { return FCountdown; }
    // The keys of the settings on the commands, and on the whole desktop if the settings say so. Run at
    // creation and after the options were saved.
    void ApplyCaptureKeys();
    // The keys another program held when they were last applied (their names), empty when none.
    QString KeysInUse() const { return FKeysInUse; }

    // The opening's size in pixels of the recording (the screen's, before any scaling of the frames).
    QSize OpeningSize() const;
    // Sizes the window so that its opening has this size in pixels of the recording, within the window's
    // limits.
    void SetOpeningSize(const QSize& pixels);
    // The border shows the opening's size: for a moment after each move or size.
    bool ShowsOpeningSize() const { return FShowSize; }

public Q_SLOTS:
    // A command from a later copy of the program (start, pause, stop, toggle): as the menu's would act.
    void ExecuteCommand(const QString& name);

    // Shows the number of frames captured so far. Runs on the main thread.
    void SetFramesCount(int count);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Watches the application for its quit, which closes this window too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateControls();
    // Once the controls and the translator exist: an idle window with its opening, no caption, and its layout.
    void FormCreate();
    void LayoutControls();
    void UpdateActions();
    void SetFormColor(const QColor& color);
    // The window's shape: the opening, and the countdown's digit in it while one shows.
    void UpdateShape();
    void DrawCountdown(QPainter& painter, const QColor& color) const;
    // Holds each command's key on the desktop while the command may run, and gives it back otherwise.
    void SyncGlobalKeys();
    void GlobalKeyActivated(int id);
    void ShowKeysInUse();
    void BeginCountdown(int seconds);
    void CountdownTick();
    void CancelCountdown();
    // What Start does once the countdown, if any, is over.
    void BeginCapture();
    // Arrows move the idle window by a pixel (Shift: ten), Ctrl+arrows size it; true when the key was one.
    bool PlacementKey(const QKeyEvent* event);
    void NoteOpeningSize();
    void DrawOpeningSize(QPainter& painter) const;
    // While the desktop asks the user which screen to share: no frame yet, said along the right border.
    void DrawWaitingForScreen(QPainter& painter) const;
    void ScreenOpened();
    void SizeActionExecute();

    void FormShow();
    // Whether the window may close now: false when the user keeps a recording that has frames.
    bool FormCloseQuery();
    void CaptureButtonClick();
    void StartCaptureActionExecute();
    void PauseCaptureActionExecute();
    void StopCaptureActionExecute();
    void ProcessRecording();
    // The capture thread ended by itself: back to idle, the user is told why, frames taken are processed.
    void CapturerFailed(const QString& reason);
    void CapturerSelfPaused(const QString& reason);
    QString CaptureFailedText(const QString& reason, bool recorded) const;
    void OptionsActionExecute();
    void HelpActionExecute();
    void UpdateActionExecute();
    void AboutActionExecute();
    class TCaptureProcessing;
    void ProcessCapture();
    void StartBackgroundProcessing();
    qreal ScreenDpi() const;
    void ReleaseCapturer();
    void WaitForProcessingWorkers();
    QString ProgressText(int frame, int count) const;

    QString PauseCaption(bool paused) const;

    std::unique_ptr<TGlobalKeys> FGlobalKeys;
    QString FKeysInUse;
    // The keys in use were told once; told again only for other keys.
    QString FKeysInUseTold;
    TProgramHint* FKeysHint = nullptr;
    int FCountdown = 0;
    bool FCountdownPending = false;
    QTimer* FCountdownTimer = nullptr;
    bool FShowSize = false;
    bool FWaitingForScreen = false;
    // Moves and sizes count from the moment the window has its place (not the window system's first ones).
    bool FPlaced = false;
    QTimer* FSizeTimer = nullptr;

    bool FIsCapturing = false;
    bool FAbortCapture = false;
    bool FIsProcessing = false;
    bool FShown = false;
    // The application is quitting (also at the end of the desktop session): a close asks nothing.
    bool FQuitting = false;
    // The close question is open; the application's quit came while it was.
    bool FAskingToDiscard = false;
    bool FQuitWhileAsking = false;
    QColor FFormColor;
    bool FOpeningMarker = false;
    // Wayland session: an alpha channel, the opening transparent, the marker on.
    bool FSeeThrough = false;
    std::unique_ptr<TCapturer> FCapturer;
    // Prepares FCapturer's frames while it records; Stop drains it. Works on FCapturer's frames: released before it.
    std::unique_ptr<TFramePipeline> FBackground;
    bool FProcessWhileRecording = true;
    int FBackgroundLimit = -1;
    std::unique_ptr<TGifImage> FLastCapture;
    std::shared_ptr<TScreenSource> FScreenSource;
    // The workers of a running processing; the close handler waits for them before it frees the frames.
    TFramePipeline* FPipeline = nullptr;

    TFrameDragger* FDragger = nullptr;
    TTranslator* Translator = nullptr;
    QToolButton* CaptureButton = nullptr;
    QLabel* FramesCountLabel = nullptr;
    QMenu* MainPopup = nullptr;
    QAction* StartCaptureAction = nullptr;
    QAction* PauseCaptureAction = nullptr;
    QAction* StopCaptureAction = nullptr;
    QAction* SizeAction = nullptr;
    QAction* OptionsAction = nullptr;
    QAction* HelpAction = nullptr;
    QAction* UpdateAction = nullptr;
    QAction* SupportAction = nullptr;
    QAction* AboutAction = nullptr;
    QAction* ExitAction = nullptr;
};

extern TMainForm* MainForm;
