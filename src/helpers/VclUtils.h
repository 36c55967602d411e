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

    // True when both pictures have the same width, height and format and the same pixel bytes in every row;
    // two pictures of height 0 are not equal. 8-bit pictures compare their indices, not their colour tables;
    // 1-bit pictures compare every pixel's bit and no padding bit.
    static bool EqualsBitmaps(const QImage& Bitmap1, const QImage& Bitmap2);
    // The panel of the status bar under the mouse pointer: the panels are its widgets (normal, then permanent,
    // as laid out left to right, the size grip not counted) and the walk adds up their widths from the
    // bar's left edge.
    static int GetPanelIndexClicked(const QStatusBar* statusBar);
    // The panel at x of panels with these widths, walked from x = 0: the first whose right end lies beyond
    // x, the last one when none does, -1 without panels.
    static int GetPanelIndexClicked(const QList<int>& panelWidths, int x);
};
