#pragma once

#include "platform/OpeningLocator.h"
#include "platform/ScreenSource.h"

#include <QMutex>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class TPortalScreenCast;
class TPipeWireStream;

// Screen copies in a Wayland session, where a client may neither read the screen nor learn where its own
// window is: the desktop portal shares one monitor as a PipeWire stream, and the frame window's opening is
// found in each new picture by the marker the window paints around it (the opening locator the capture gives). Whether
// the toolkit itself runs on Wayland or on XWayland makes no difference here.
//
// Frames: the opening's whole pixels in the stream (its logical size times the output's scale), one size
// for the whole recording, fixed where the opening is first seen (the locator). Where the opening is not
// found, the locator decides: a covered opening of a frame that has not moved is still cut where it was last
// seen; otherwise (the frame moving or moved off the monitor) the last frame is repeated, so the recording's
// pace holds and the counter runs; before the first sight it is black, and the capture keeps none. A stream
// that sends no new buffer (a still screen, on desktops that send only changes) gives the last frame at every
// call. The pointer is drawn by the portal when asked for, so Pointer() is always invalid and nothing draws
// it twice.
class TWaylandScreenSource final : public TScreenSource
{
public:
    struct TOptions
    {
        QString BusAddress;      // empty: the session bus
        int AnswerTimeoutMs = 0; // how long the user may take in the portal's dialog; 0: ten minutes
        int FirstPictureTimeoutMs = 3000;
    };

    TWaylandScreenSource();
    explicit TWaylandScreenSource(TOptions options);
    ~TWaylandScreenSource() override;

    bool Open() override;
    void Close() override;
    // rect in stream pixels (the monitor's top-left is 0, 0).
    using TScreenSource::Grab;
    QImage Grab(const QRect& rect, QImage target) override;
    TPointerImage Pointer() override { return {}; }
    bool LocatesOpening() const override { return true; }
    // The portal's picker, unless a restore token answers for the user.
    bool OpenAsksUser() const override { return true; }
    void SetParentWindow(quintptr nativeWindow) override;
    void SetPointerInFrames(bool draw) override { FDrawPointer = draw; }
    void SetOpeningLocator(std::unique_ptr<TOpeningLocator> locator) override { FTracker = std::move(locator); }
    QImage GrabOpening(const QSize& logicalOuterSize, QImage target) override;
    bool PictureArrived() const override;
    bool OpeningLost() const override { return !FTracker || FTracker->Lost(); }
    // Drops the restore token, here and through the callback, so that the next Open shows the picker.
    void ForgetSharedScreen() override;

    // The portal's token that restores the user's choice of screen: the one given is passed at the next
    // Open, and a new one the portal hands out replaces it and goes to the callback (on the capture
    // thread). Any thread.
    void SetRestoreToken(const QString& token);
    QString RestoreToken() const;
    void SetRestoreTokenChanged(std::function<void(const QString&)> changed);

    // After Open: the PipeWire node of the monitor's stream (0 before).
    quint32 NodeId() const;
    // After Open: the cursor mode asked of the portal (TPortalScreenCast::TCursorMode, 0: none). Capture
    // thread.
    uint CursorMode() const;
    // The opening last found (stream pixels), and whether the newest picture showed it. Capture thread.
    std::optional<QRectF> LastOpening() const { return FTracker ? FTracker->LastOpening() : std::nullopt; }
    bool OpeningSeen() const { return FTracker && FTracker->Seen(); }

private:
    void CheckStream();

    TOptions FOptions;
    std::unique_ptr<TPortalScreenCast> FPortal;
    std::unique_ptr<TPipeWireStream> FStream;
    bool FDrawPointer = false;
    QString FParentWindow; // the portal's handle of the frame window (set before the capture thread starts)
    mutable QMutex FTokenLock;
    QString FRestoreToken;
    std::function<void(const QString&)> FRestoreTokenChanged;

    // Capture thread: what the pictures so far told.
    quint64 FLastSerial = 0;
    std::unique_ptr<TOpeningLocator> FTracker;
};
