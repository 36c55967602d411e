#pragma once

#include <QFont>
#include <QRect>

class QWidget;

// Window operations of the capture frame window, usable on any top-level widget, and the windows' font.
class TVclUtils
{
public:
    TVclUtils() = delete;

    // Cuts hole (window coordinates) out of the window's shape, so that it takes neither paint nor clicks.
    static void CreateFormHole(QWidget* form, const QRect& hole);
    // Removes the caption bar and the window manager's frame.
    static void HideFormCaption(QWidget* form);
    // Hands the window to the window manager for an interactive move with the pressed button.
    // False when no window manager does it: the caller then moves the window itself.
    static bool ReleaseFormMouseCapture(QWidget* form);
    // Switches "stay on top of ordinary windows" without re-creating the native window.
    static void SetStayOnTop(QWidget* form, bool onTop);
    // The font the program's windows are designed with. A window does not take its owner's font, so every
    // window sets it itself.
    static QFont FormFont(bool bold = false);
};
