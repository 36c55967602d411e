#pragma once

#include <optional>

#include <QImage>
#include <QPoint>
#include <QRect>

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

// Copies parts of the screen. One object serves one capture thread: Open, Grab, Pointer and Close are
// called on that thread only (an X connection, for one, belongs to the thread that uses it).
class TScreenSource
{
public:
    TScreenSource() = default;
    TScreenSource(const TScreenSource&) = delete;
    TScreenSource& operator=(const TScreenSource&) = delete;
    virtual ~TScreenSource() = default;

    // Connects to the screen; false when there is none to copy from.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // A Format_BGR888 image of rect's size holding the screen under rect (physical pixels, screen
    // coordinates). Whatever lies outside the screen comes out black. target is filled and returned when
    // it has that size and format (memory the caller made ready beforehand); otherwise a new image is
    // made. Throws std::runtime_error when the screen cannot be read any more (a lost connection).
    virtual QImage Grab(const QRect& rect, QImage target) = 0;
    QImage Grab(const QRect& rect) { return Grab(rect, QImage()); }
    virtual TPointerImage Pointer() = 0;
    // Where the window system has a native window (its outer rectangle in physical screen pixels);
    // nothing where it cannot say. Capture thread only.
    virtual std::optional<QRect> WindowGeometry(quintptr window)
    {
        Q_UNUSED(window);
        return std::nullopt;
    }
};

// Blends the pointer over a frame whose top-left pixel shows the screen point frameOrigin: the hot spot
// lands on the pointer's position, whatever reaches past the frame's edges is cut off. A pointer known
// to be hidden is not drawn; one whose visibility is unknown is.
void BlendPointer(QImage& frame, const TPointerImage& pointer, QPoint frameOrigin);
