#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Window operations of the capture frame window, usable on any top-level widget.
class TVclUtils
{
public:
    TVclUtils() = delete;

    // Width of the frame on the left, top and bottom; the right side is wider and carries the controls.
    static constexpr int HoleMargin = 7;
    static constexpr int HoleRightMargin = 56;

    // The opening in window coordinates for an outer size: (7, 7) to (W - 56, H - 7), right and bottom
    // exclusive. Empty when the window is too small to have one.
    static QRect HoleRect(const QSize& outerSize);

    // Cuts the opening out of the window's shape, so that it takes neither paint nor clicks.
    static void CreateFormHole(QWidget* form);
    // Removes the caption bar and the window manager's frame.
    static void HideFormCaption(QWidget* form);
    // Hands the window to the window manager for an interactive move with the pressed button.
    // False when no window manager does it: the caller then moves the window itself.
    static bool ReleaseFormMouseCapture(QWidget* form);
    // Switches "stay on top of ordinary windows" without re-creating the native window.
    static void SetStayOnTop(QWidget* form, bool onTop);
};
