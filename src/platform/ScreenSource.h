#pragma once

#include "platform/OpeningLocator.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The mouse pointer as the screen shows it, in physical pixels.
struct TPointerImage
{
    enum class TVisibility
    {
        Visible,
        Hidden,
        Unknown
    };

    bool Valid = false; // false: the system could not tell us anything about the pointer
    TVisibility Visibility = TVisibility::Unknown;
    QImage Image; // Format_ARGB32_Premultiplied
    QPoint HotSpot;
    QPoint Position; // of the hot spot, in screen coordinates
};

// Thrown by a source whose screen is gone for good (the connection to the display broke): no later
// copy can succeed. Any other std::exception from a source is about one copy only.
class EScreenLost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Copies parts of the screen. One object serves one capture thread: Open, LastError, Grab, Pointer and
// Close are called on that thread only (an X connection, for one, belongs to the thread that uses it).
class TScreenSource
{
public:
    TScreenSource() = default;
    TScreenSource(const TScreenSource&) = delete;
    TScreenSource& operator=(const TScreenSource&) = delete;
    virtual ~TScreenSource() = default;

    // Connects to the screen; false when there is none to copy from, LastError then says why.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Why the last Open failed, in words for the user ("cannot connect to the X display \":5\""); empty
    // after a successful Open.
    QString LastError() const { return FLastError; }
    // A Format_BGR888 image of rect's size holding the screen under rect (physical pixels, screen
    // coordinates). Whatever lies outside the screen comes out black. target is filled and returned when
    // it has that size and format (memory the caller made ready beforehand); otherwise a new image is
    // made. Throws EScreenLost when the screen cannot be read any more (a lost connection), another
    // std::exception when only this copy failed.
    virtual QImage Grab(const QRect& rect, QImage target) = 0;
    QImage Grab(const QRect& rect) { return Grab(rect, QImage()); }
    // Throws EScreenLost as Grab does; any other failure is an invalid pointer.
    virtual TPointerImage Pointer() = 0;
    // Whether the source finds the frame window's opening in the screen's picture itself (where the window
    // system cannot tell where a window is): then the capture calls GrabOpening, not Grab with a rectangle.
    virtual bool LocatesOpening() const { return false; }
    // Main thread, before Open: the frame window (its native id, 0: none), for a source whose Open shows a dialog
    // of the desktop that should belong to it.
    virtual void SetParentWindow(quintptr nativeWindow) { Q_UNUSED(nativeWindow); }
    // Whether Open may wait for the user (a desktop's dialog asking which screen to share).
    virtual bool OpenAsksUser() const { return false; }
    // Before Open: whether the frames must show the pointer, for a source that has it drawn by the system
    // (such a source's Pointer() is invalid). Others ignore it: the capture draws the pointer itself.
    virtual void SetPointerInFrames(bool draw) { Q_UNUSED(draw); }
    // Before Open, for a source that LocatesOpening: what finds the opening in its pictures (the capture gives
    // one). Others ignore it.
    virtual void SetOpeningLocator(std::unique_ptr<TOpeningLocator> locator) { Q_UNUSED(locator); }
    // For a source that LocatesOpening: a Format_BGR888 image of the opening of the frame window whose outer
    // size is logicalOuterSize (logical pixels), in the screen's own pixels, of one size for the whole
    // recording. target as for Grab. Throws as Grab does.
    virtual QImage GrabOpening(const QSize& logicalOuterSize, QImage target)
    {
        Q_UNUSED(logicalOuterSize);
        Q_UNUSED(target);
        throw std::logic_error("this screen source needs the opening's rectangle");
    }
    // Whether the screen has shown anything since Open. A shared screen's stream may run and still send no
    // picture (a desktop that never paints the monitor it shares); a source that copies the screen on demand
    // has one at once. Capture thread.
    virtual bool PictureArrived() const { return true; }
    // For a source that LocatesOpening: whether the opening's place is unknown, so that the frames repeat the
    // last one (black before any): no picture since Open showed it (a shared monitor that does not show the
    // frame), or none since the frame moved (to a monitor not shared). Capture thread.
    virtual bool OpeningLost() const { return false; }
    // For a source whose screen the user chose (the desktop's picker): the choice remembered for the next Open
    // is dropped, so that the user is asked again. Capture thread.
    virtual void ForgetSharedScreen() {}
    // Where the window system has a native window (its outer rectangle in physical screen pixels);
    // nothing where it cannot say. Capture thread only.
    virtual std::optional<QRect> WindowGeometry(quintptr window)
    {
        Q_UNUSED(window);
        return std::nullopt;
    }

protected:
    // Open's verdict: false with the reason, or true with none.
    bool Failed(const QString& reason)
    {
        FLastError = reason;
        return false;
    }
    bool Opened()
    {
        FLastError.clear();
        return true;
    }

private:
    QString FLastError;
};

// Blends the pointer over a frame whose top-left pixel shows the screen point frameOrigin: the hot spot
// lands on the pointer's position, whatever reaches past the frame's edges is cut off. A pointer known
// to be hidden is not drawn; one whose visibility is unknown is.
void BlendPointer(QImage& frame, const TPointerImage& pointer, QPoint frameOrigin);
