#pragma once

#include <QRect>
#include <QSize>
#include <QtMath>

// Where the frame window's opening lies. The window, its mask, the capture thread, the tests and the
// benchmarks all take the margins from here, so that what the user sees through the opening and what
// is recorded cannot drift apart. Core types only: the capture thread includes it without widgets.
class TFrameGeometry
{
public:
    TFrameGeometry() = delete;

    // Width of the frame on the left, top and bottom; the right side is wider and carries the controls.
    static constexpr int HoleMargin = 7;
    static constexpr int HoleRightMargin = 56;

    // The opening in window coordinates for an outer size, right and bottom edges exclusive. Empty when
    // the window is too small to have one.
    static QRect HoleRect(const QSize& outerSize)
    {
        return Hole(outerSize.width(), outerSize.height(), HoleMargin, HoleRightMargin);
    }

    // The opening in screen coordinates of a window whose outer rectangle is frameGeometry.
    static QRect HoleRect(const QRect& frameGeometry)
    {
        return HoleRect(frameGeometry.size()).translated(frameGeometry.topLeft());
    }

    // The same for an outer rectangle in device pixels of a screen with `ratio` device pixels per logical
    // pixel: the frame's margins scale with the window.
    static QRect ScaledHoleRect(const QRect& outerPixels, qreal ratio)
    {
        const QRect hole = Hole(outerPixels.width(), outerPixels.height(), qRound(HoleMargin * ratio),
                                qRound(HoleRightMargin * ratio));
        return hole.translated(outerPixels.topLeft());
    }

    // The outer size of a window whose opening has holeSize.
    static QSize OuterSize(const QSize& holeSize)
    {
        return holeSize + QSize(HoleMargin + HoleRightMargin, 2 * HoleMargin);
    }

private:
    static QRect Hole(int width, int height, int margin, int rightMargin)
    {
        const int holeWidth = width - margin - rightMargin;
        const int holeHeight = height - 2 * margin;
        if (holeWidth <= 0 || holeHeight <= 0)
            return {};
        return QRect(margin, margin, holeWidth, holeHeight);
    }
};
