/*
 * Shares one monitor through the desktop portal and reads it as a PipeWire stream. Open builds the
 * portal session from the parent window, the pointer setting and the stored restore token, then
 * opens the stream on the file descriptor and node the portal hands back. Grab and GrabOpening
 * both call CheckStream first and read the stream's newest frame. GrabOpening passes only frames
 * with a new serial to the opening locator. The restore token and its callback are the only state
 * guarded by FTokenLock, and the callback is always called after the lock is released.
 */
#include "platform/WaylandScreenSource.h"

#include "platform/PipeWireStream.h"
#include "platform/PortalScreenCast.h"
#include "platform/StreamFrame.h"
#include "platform/WaylandForeign.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QWindow>

#include <utility>

TWaylandScreenSource::TWaylandScreenSource() : TWaylandScreenSource(TOptions()) {}

TWaylandScreenSource::TWaylandScreenSource(TOptions options) : FOptions(std::move(options)) {}

TWaylandScreenSource::~TWaylandScreenSource()
{
    Close();
}

void TWaylandScreenSource::SetRestoreToken(const QString& token)
{
    QMutexLocker lock(&FTokenLock);
    FRestoreToken = token;
}

QString TWaylandScreenSource::RestoreToken() const
{
    QMutexLocker lock(&FTokenLock);
    return FRestoreToken;
}

void TWaylandScreenSource::SetRestoreTokenChanged(std::function<void(const QString&)> changed)
{
    QMutexLocker lock(&FTokenLock);
    FRestoreTokenChanged = std::move(changed);
}

void TWaylandScreenSource::ForgetSharedScreen()
{
    // The callback is copied under the lock and called outside it, so a callback that reads or
    // sets the token does not block on FTokenLock. An empty token means nothing changed, so no
    // call is made.
    std::function<void(const QString&)> changed;
    {
        QMutexLocker lock(&FTokenLock);
        if (FRestoreToken.isEmpty())
            return;
        FRestoreToken.clear();
        changed = FRestoreTokenChanged;
    }
    if (changed)
        changed(QString());
}

quint32 TWaylandScreenSource::NodeId() const
{
    return FPortal ? FPortal->NodeId() : 0;
}

uint TWaylandScreenSource::CursorMode() const
{
    return FPortal ? FPortal->CursorMode() : 0;
}

void TWaylandScreenSource::SetParentWindow(quintptr nativeWindow)
{
    // The handle is cleared first, so a zero window or a window that is not found leaves Open with
    // no parent.
    FParentWindow.clear();
    if (!nativeWindow)
        return;
    // An X11 window (the toolkit on XWayland) is named by its id, a Wayland one by the handle its surface is
    // exported under (none where the compositor cannot: the desktop then shows its dialog on its own).
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The id goes in hexadecimal: window 0x3a00004 gives "x11:3a00004".
        FParentWindow = QStringLiteral("x11:%1").arg(nativeWindow, 0, 16);
        return;
    }
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && static_cast<quintptr>(window->winId()) == nativeWindow) {
            if (const QString handle = TWaylandForeign::ExportHandle(window); !handle.isEmpty())
                FParentWindow = QStringLiteral("wayland:") + handle;
            return;
        }
    }
}

bool TWaylandScreenSource::Open()
{
    // A second Open starts from nothing: the old session is closed, and the serial and the locator
    // are reset so the last session's pictures count for nothing.
    Close();
    FLastSerial = 0;
    if (FTracker)
        FTracker->Reset();

    FPortal =
        std::make_unique<TPortalScreenCast>(TPortalScreenCast::TOptions{FOptions.BusAddress, FOptions.AnswerTimeoutMs});
    const bool started = FPortal->Start(FDrawPointer, RestoreToken(), FParentWindow);
    // A token comes with the permission, even when the stream then fails: keep it all the same.
    const QString token = FPortal->RestoreToken();
    // Only a new, non-empty token replaces the stored one and reaches the callback, which again
    // runs outside the lock.
    if (!token.isEmpty() && token != RestoreToken()) {
        std::function<void(const QString&)> changed;
        {
            QMutexLocker lock(&FTokenLock);
            FRestoreToken = token;
            changed = FRestoreTokenChanged;
        }
        if (changed)
            changed(token);
    }
    if (!started)
        return Failed(FPortal->Error());

    const int fd = FPortal->OpenPipeWireRemote();
    if (fd < 0) {
        // The error is copied before Close, because Close destroys the portal that holds it.
        const QString error = FPortal->Error();
        Close();
        return Failed(error.isEmpty() ? QStringLiteral("the desktop portal gave no PipeWire connection") : error);
    }
    FStream = std::make_unique<TPipeWireStream>();
    if (!FStream->Open(fd, FPortal->NodeId(), FOptions.FirstPictureTimeoutMs)) {
        const QString error = FStream->Error();
        Close();
        return Failed(error);
    }
    return Opened();
}

void TWaylandScreenSource::Close()
{
    if (FStream)
        FStream->Close();
    FStream.reset();
    if (FPortal)
        FPortal->Close();
    FPortal.reset();
}

void TWaylandScreenSource::CheckStream()
{
    // Each of the three checks throws EScreenLost, so a grab never works from a missing, failed or
    // ended stream.
    if (!FStream || !FPortal)
        throw EScreenLost("the screen stream is not open");
    const QString error = FStream->Error();
    if (!error.isEmpty())
        throw EScreenLost(error.toStdString());
    if (FPortal->SessionClosed())
        throw EScreenLost("the desktop portal ended the screen sharing");
}

QImage TWaylandScreenSource::Grab(const QRect& rect, QImage target)
{
    CheckStream();
    const TPipeWireStream::TFrame picture = FStream->Frame();
    return TStreamFrame::Copy(picture.Image, picture.RgbOrder, rect, std::move(target));
}

bool TWaylandScreenSource::PictureArrived() const
{
    // A serial of 0 means the stream has delivered nothing yet; a nonzero FLastSerial means
    // GrabOpening has already taken a picture.
    return FLastSerial != 0 || (FStream && FStream->Frame().Serial != 0);
}

QImage TWaylandScreenSource::GrabOpening(const QSize& logicalOuterSize, QImage target)
{
    if (!FTracker)
        throw std::logic_error("no opening locator was given to the Wayland screen source");
    CheckStream();
    const TPipeWireStream::TFrame picture = FStream->Frame();
    // A picture already searched shows the screen as it still is: the frame before stands.
    if (picture.Serial == FLastSerial || picture.Image.isNull())
        return FTracker->Repeat(logicalOuterSize);
    FLastSerial = picture.Serial;
    return FTracker->Next(picture.Image, picture.RgbOrder, logicalOuterSize, std::move(target));
}
