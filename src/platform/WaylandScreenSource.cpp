#include "platform/WaylandScreenSource.h"

#include "platform/PipeWireStream.h"
#include "platform/PortalScreenCast.h"
#include "platform/StreamFrame.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningFinder.h"

#include <QMutexLocker>
#include <QtMath>

#include <cstring>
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

uint TWaylandScreenSource::CursorMode() const
{
    return FPortal ? FPortal->CursorMode() : 0;
}

bool TWaylandScreenSource::Open()
{
    Close();
    FLastSerial = 0;
    FLastOpening.reset();
    FOpeningSeen = false;
    FFrameSize = QSize();
    FLastFrame = QImage();

    FPortal =
        std::make_unique<TPortalScreenCast>(TPortalScreenCast::TOptions{FOptions.BusAddress, FOptions.AnswerTimeoutMs});
    const bool started = FPortal->Start(FDrawPointer, RestoreToken());
    // A token comes with the permission, even when the stream then fails: keep it all the same.
    const QString token = FPortal->RestoreToken();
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

QImage TWaylandScreenSource::GrabOpening(const QSize& logicalOuterSize, QImage target)
{
    CheckStream();
    const TPipeWireStream::TFrame picture = FStream->Frame();
    // A picture already searched shows the screen as it still is: the frame before stands.
    if (picture.Serial != FLastSerial && !picture.Image.isNull()) {
        FLastSerial = picture.Serial;
        const TOpeningHint hint{FLastOpening, logicalOuterSize};
        const std::optional<TOpeningMatch> match = TOpeningFinder::Find(picture.Image, hint);
        // An opening narrower than a pixel says the window is almost wholly off the monitor: not a frame.
        FOpeningSeen = match && match->Visible.width() >= 1 && match->Visible.height() >= 1;
        if (FOpeningSeen) {
            FLastOpening = match->Opening;
            FScale = match->Scale;
            if (FFrameSize.isEmpty())
                FFrameSize = TStreamFrame::FrameSize(match->Opening);
            if (!FFrameSize.isEmpty())
                FLastFrame = TStreamFrame::Copy(picture.Image, picture.RgbOrder,
                                                TStreamFrame::Crop(match->Opening, FFrameSize), std::move(target));
        }
    }
    if (FFrameSize.isEmpty()) {
        // Nothing found yet: black, as large as the opening at the scale known so far.
        const QSize hole = TFrameGeometry::HoleRect(logicalOuterSize).size();
        FFrameSize = QSize(qRound(hole.width() * FScale), qRound(hole.height() * FScale));
        if (FFrameSize.isEmpty())
            FFrameSize = QSize(1, 1);
    }
    if (FLastFrame.isNull()) {
        FLastFrame = QImage(FFrameSize, QImage::Format_BGR888);
        if (!FLastFrame.isNull())
            std::memset(FLastFrame.bits(), 0, size_t(FLastFrame.sizeInBytes()));
    }
    return FLastFrame;
}
