#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>

class QPainter;

// The frame window's marker: a dashed double line along the inner edge of the coloured frame, by which
// the capture side finds the opening in a picture of the whole monitor where the window cannot be asked
// where it is (Wayland). The painter and the finder take every figure from here.
//
// Two rings of RingWidth logical pixels lie around the opening, touching it; each is cut into dashes of
// DashLength, light and dark in turn, and the inner ring is always the opposite shade of the outer one,
// so that across the line a light pixel faces a dark one and along it the pair swaps every dash. Plain
// window borders, text and photographs rarely swap like that at a steady pace, and the swap's pace gives
// the output's scale. The dashes of the top and bottom lines count from the opening's left edge and run
// over the corners; those of the sides count from the opening's top edge.
class TOpeningMarker
{
public:
    TOpeningMarker() = delete;

    static constexpr int RingWidth = 2;
    static constexpr int DashLength = 6;
    static constexpr int Width = 2 * RingWidth; // the whole band, inside the frame's 7-pixel margin

    static QColor Light() { return QColor(255, 255, 255); }
    static QColor Dark() { return QColor(0, 0, 0); }

    // Whether dash `index` of the outer ring is light; the inner ring's dash is the opposite.
    static bool OuterIsLight(int index) { return (index & 1) == 0; }

    // Paints the marker of a frame window of outerSize (logical pixels) with `painter`, whose transform
    // carries the screen's scale. Nothing is painted when the window is too small to have an opening.
    static void Paint(QPainter& painter, const QSize& outerSize);
};
