#pragma once

#include <QRegion>

class QObject;

class QWindow;

// The part of a native window that takes clicks, apart from what it shows. Main thread only.
class TWindowShape
{
public:
    TWindowShape() = delete;

    // Clicks outside region (window coordinates) go to whatever lies below. On X11 this is the input shape
    // only: a bounding shape would also clip the window's drawing, and under XWayland, which shows the
    // window's pixels there all the same, keep pixels of an earlier size in the cut-out part. On Wayland
    // it is the surface's input region. `content` is what gets the window's update requests (the top-level
    // widget of a widget's window), when other than the window.
    static void SetInputRegion(QWindow* window, const QRegion& region, QObject* content = nullptr);
};
