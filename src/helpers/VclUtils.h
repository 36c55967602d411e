#pragma once

#include <QFont>
#include <QList>
#include <QRect>

class QImage;
class QStatusBar;
class QWidget;

// Window operations of the capture frame window, usable on any top-level widget, and the windows' font.
class TVclUtils
{
public:
    TVclUtils() = delete;

    // Cuts hole (window coordinates) out of the window's shape, so that it takes neither paint nor clicks. A
    // window with a translucent background paints the hole transparent itself: for it the cut only passes
    // clicks, and takes effect once the native window exists (its resize at showing repeats it).
    static void CreateFormHole(QWidget* form, const QRect& hole);
    // Removes the caption bar and the window manager's frame.
    static void HideFormCaption(QWidget* form);
    // Hands the window to the window manager for an interactive move with the pressed button.
    // False when no window manager does it: the caller then moves the window itself.
    static bool ReleaseFormMouseCapture(QWidget* form);
    // Asks a tiling compositor to float the window rather than tile it: sway floats a new window whose
    // smallest and largest sizes are equal and decides it once, when it first shows the window. So the
    // window keeps its present size until its first picture is on screen, then takes its size limits back.
    // For a window being shown (from its showEvent), after its size is set.
    static void FloatWhenShown(QWidget* form);
    // Switches "stay on top of ordinary windows" without re-creating the native window.
    static void SetStayOnTop(QWidget* form, bool onTop);
    // The font the program's windows are designed with. A window does not take its owner's font, so every
    // window sets it itself.
    static QFont FormFont(bool bold = false);

    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Same width, height and format and the same row bytes (1-bit: the pixels' bits only); false for height 0.
    static bool EqualsBitmaps(const QImage& Bitmap1, const QImage& Bitmap2);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // The panel under the pointer: the bar's visible widgets left to right, their widths summed from x = 0.
    static int GetPanelIndexClicked(const QStatusBar* statusBar);
    // The first panel whose summed widths pass x; the last one beyond the end; -1 without panels.
    static int GetPanelIndexClicked(const QList<int>& panelWidths, int x);
};
