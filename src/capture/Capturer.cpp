#include "capture/Capturer.h"

#include "capture/OpeningTracker.h"
#include "platform/PlatformLoader.h"
#include "processing/FrameGeometry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// A logical rectangle on screen in that screen's physical pixels. Qt keeps a screen's top-left corner
// in native coordinates and scales only what lies within the screen.
QRect ToPhysical(const QRect& logical, const QScreen* screen)
{
    if (!screen)
        return logical;
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const QPointF topLeft = QPointF(origin) + QPointF(logical.topLeft() - origin) * ratio;
    return QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

QRegion AllScreens()
{
    QRegion screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens += ToPhysical(screen->geometry(), screen);
    return screens;
}

} // namespace

TCapturer::TCapturer(QWidget* holeForm, std::shared_ptr<TScreenSource> source)
    : FHoleForm(holeForm), FSource(source ? std::move(source) : TPlatformLoader::CreateScreenSource()),
      FBitmapList(std::make_unique<TFrameStore>())
{
    if (FHoleForm) {
        if (FHoleForm->isWindow() && FHoleForm->testAttribute(Qt::WA_WState_Created))
            FHoleWindow = static_cast<quintptr>(FHoleForm->winId());
        // The desktop's dialog asking for the screen belongs to the frame, where the window system lets it.
        if (FSource)
            FSource->SetParentWindow(FHoleWindow);
        FHoleForm->installEventFilter(this);
        PublishHoleGeometry();
        // A screen that comes or goes changes where black must be.
        connect(qApp, &QGuiApplication::screenAdded, this, &TCapturer::PublishHoleGeometry);
        connect(qApp, &QGuiApplication::screenRemoved, this, &TCapturer::PublishHoleGeometry);
    }
}

TCapturer::~TCapturer()
{
    if (FHoleForm)
        FHoleForm->removeEventFilter(this);
    requestInterruption();
    WaitForEnd();
    FBitmapList.reset();
}

bool TCapturer::WaitForEnd(int timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    // The thread may sit in its blocking counter update, waiting for this very thread: serve it.
    while (!wait(QDeadlineTimer(5))) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    return true;
}

bool TCapturer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FHoleForm) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            ++*FFrameMoves;
            PublishHoleGeometry();
            break;
        case QEvent::Hide:
            ++*FFrameMoves;
            break;
        // A press on the frame may start a move or resize by the compositor, of which a Wayland client hears
        // nothing; it ends with the release, or, when the compositor kept the pointer, as it comes back.
        case QEvent::MouseButtonPress:
            FDragging = true;
            ++*FFrameMoves;
            break;
        case QEvent::MouseButtonRelease:
            FDragging = false;
            ++*FFrameMoves;
            break;
        case QEvent::Enter:
            if (std::exchange(FDragging, false))
                ++*FFrameMoves;
            break;
        default:
            break;
        }
    }
    return QThread::eventFilter(watched, event);
}

void TCapturer::PublishHoleGeometry()
{
    if (!FHoleForm)
        return;
    const QRect hole = ToPhysical(TFrameGeometry::HoleRect(FHoleForm->frameGeometry()), FHoleForm->screen());
    const qreal ratio = FHoleForm->screen() ? FHoleForm->screen()->devicePixelRatio() : 1.0;
    const QRegion screens = AllScreens();
    const QSize logicalOuter = FHoleForm->frameGeometry().size();
    QMutexLocker lock(&FGeometryLock);
    FGeometry.Hole = hole;
    FGeometry.Ratio = ratio;
    FGeometry.Screens = screens;
    FGeometry.LogicalOuter = logicalOuter;
}

TCapturer::THoleGeometry TCapturer::HoleGeometry() const
{
    QMutexLocker lock(&FGeometryLock);
    return FGeometry;
}

void TCapturer::run()
{
    setPriority(QThread::HighPriority);
    FCaptureNum.store(0);
    FFailedFrames.store(0);
    FSentNothing.store(false);
    FOpeningNotFound.store(false);
    FOpeningLeft.store(false);
    FOpeningSeen = false;
    FIsRunning.store(true);
    QString failure;
    FLastFrameSize = QSize();
    try {
        FSource->SetPointerInFrames(FDrawCursor.load());
        // Where the source must find the frame in the screen's pictures, it follows the frame's marker.
        FSource->SetOpeningLocator(std::make_unique<TOpeningTracker>(FFrameMoves));
        if (FSource->Open()) {
            FDesktopDC = FSource.get();
            Q_EMIT ScreenOpened();
            failure = CaptureFrames();
        } else if (!isInterruptionRequested()) {
            // (Stopped while the source waited for the user, in the desktop portal's dialog: nothing failed.)
            failure = FSource->LastError();
            if (failure.isEmpty())
                failure = QStringLiteral("the screen cannot be opened");
        }
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("an unknown error");
    }
    FIsRunning.store(false);
    FNextFrame = QImage();
    if (FDesktopDC)
        FDesktopDC->Close();
    FDesktopDC = nullptr;
    // The frames so far stay for processing, whatever ended the recording.
    if (!failure.isEmpty())
        Q_EMIT CaptureFailed(failure);
}

// The capture loop; returns why it had to end, or nothing when it was asked to.
QString TCapturer::CaptureFrames()
{
    int failedInRow = 0;
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    bool pictureSeen = false;
    // Time the opening's place has been unknown in pictures, paused time left out.
    QElapsedTimer searching;
    searching.start();
    bool openingFound = false;
    while (!isInterruptionRequested()) {
        // A shared screen that sends nothing would make a silent black recording: better said at once.
        if (!pictureSeen) {
            pictureSeen = FDesktopDC->PictureArrived();
            if (!pictureSeen && sinceOpen.elapsed() >= FFirstPictureTime.count()) {
                FSentNothing.store(true);
                return QStringLiteral("the shared screen sent no picture");
            }
        }
        // So would a monitor that does not show the frame (the user picked another one in the desktop's
        // picker), and a frozen one a frame moved off the shared monitor; the choice is forgotten, or every
        // later recording would share that monitor again.
        if (FDesktopDC->LocatesOpening()) {
            const bool lost = FDesktopDC->OpeningLost();
            openingFound = openingFound || !lost;
            if (!lost || FIsPaused.load() || !pictureSeen)
                searching.restart();
            else if (searching.elapsed() >= FFirstPictureTime.count()) {
                (openingFound ? FOpeningLeft : FOpeningNotFound).store(true);
                FDesktopDC->ForgetSharedScreen();
                return openingFound ? QStringLiteral("the frame left the shared screen")
                                    : QStringLiteral("the shared screen does not show the frame");
            }
        }
        if (!FIsPaused.load() && FBitmapList->Full()) {
            FIsPaused.store(true);
            Q_EMIT CaptureSelfPaused(FBitmapList->FullReason());
        }
        if (!FIsPaused.load()) {
            try {
                CaptureFrame();
                failedInRow = 0;
            } catch (const EScreenLost& error) {
                ++FFailedFrames;
                return QString::fromLocal8Bit(error.what());
            } catch (const std::exception& error) {
                // One bad copy in a long recording costs one frame; only a screen that keeps failing ends it.
                ++FFailedFrames;
                if (++failedInRow >= MaxFailedFramesInRow)
                    return QString::fromLocal8Bit(error.what());
            }
        }
        if (!SleepPeriod())
            break;
    }
    return {};
}

// Sleeps one period; false when the end was asked for meanwhile, so that a close need not wait for the
// rest of the period.
bool TCapturer::SleepPeriod()
{
    const QDeadlineTimer deadline(FFramePeriod);
    PrepareNextFrame();
    while (!deadline.hasExpired()) {
        if (isInterruptionRequested())
            return false;
        msleep(qMin<qint64>(10, qMax<qint64>(1, deadline.remainingTime())));
    }
    return !isInterruptionRequested();
}

// Memory costs a page fault per page when it is first written; on a virtual machine that hands freed
// pages back to its host that is some 30 ms for a 1920 x 1080 frame, several times the copy itself. The
// next frame's memory is therefore made ready while the thread sleeps anyway, and the copy stays short.
void TCapturer::PrepareNextFrame()
{
    if (!FDesktopDC || FIsPaused.load())
        return;
    const QSize size = FDesktopDC->LocatesOpening() ? FLastFrameSize : HoleGeometry().Hole.size();
    if (size.isEmpty() || FNextFrame.size() == size)
        return;
    FNextFrame = QImage(size, QImage::Format_BGR888);
    if (!FNextFrame.isNull())
        std::memset(FNextFrame.bits(), 0, size_t(FNextFrame.sizeInBytes()));
}

void TCapturer::CaptureFrame()
{
    if (!FDesktopDC)
        return;
    THoleGeometry geometry = HoleGeometry();
    if (FDesktopDC->LocatesOpening()) {
        // Where the window cannot be asked where it is, the source finds the opening in the screen's
        // picture; the pointer is in that picture already when it was asked for.
        QImage frame = FDesktopDC->GrabOpening(geometry.LogicalOuter, std::exchange(FNextFrame, QImage()));
        if (frame.isNull() || frame.format() != QImage::Format_BGR888)
            throw std::runtime_error("the screen copy came back empty");
        // Until the opening is first seen the frames are black, of a size that need not be the recording's (the
        // monitor's scale is unknown until then): the recording starts with its first picture of the opening.
        FOpeningSeen = FOpeningSeen || !FDesktopDC->OpeningLost();
        if (!FOpeningSeen)
            return;
        FLastFrameSize = frame.size();
        FBitmapList->Append(std::move(frame));
        const int captureNum = FCaptureNum.fetch_add(1) + 1;
        Q_EMIT FramesCounted(captureNum);
        return;
    }
    // The window system knows best where the window is and how large: the toolkit's cached geometry can
    // lag behind a window manager that placed it.
    if (const std::optional<QRect> outer = FDesktopDC->WindowGeometry(FHoleWindow)) {
        geometry.Hole = TFrameGeometry::ScaledHoleRect(*outer, geometry.Ratio);
    }
    if (geometry.Hole.isEmpty())
        return;
    QImage frame = FDesktopDC->Grab(geometry.Hole, std::exchange(FNextFrame, QImage()));
    if (frame.isNull() || frame.size() != geometry.Hole.size() || frame.format() != QImage::Format_BGR888)
        throw std::runtime_error("the screen copy came back empty or of another size");
    // Black where no screen is, even where the server's framebuffer has pixels (between monitors).
    const QRegion outside =
        geometry.Screens.isEmpty() ? QRegion() : QRegion(geometry.Hole).subtracted(geometry.Screens);
    for (const QRect& r : outside)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(frame.scanLine(y - geometry.Hole.top()) + 3 * (r.left() - geometry.Hole.left()), 3 * r.width(),
                        uchar(0));
    if (FDrawCursor.load())
        BlendPointer(frame, FDesktopDC->Pointer(), geometry.Hole.topLeft());
    FBitmapList->Append(std::move(frame));
    const int captureNum = FCaptureNum.fetch_add(1) + 1;
    Q_EMIT FramesCounted(captureNum);
}
