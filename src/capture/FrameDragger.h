#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// Moves a frameless window by its surface and sizes it by its outer edges. The window manager does
// the work where there is one; without one (or when it refuses) the window follows the mouse itself.
class TFrameDragger : public QObject
{
    Q_OBJECT
public:
    // Outer band of the window that sizes it rather than moving it.
    static constexpr int GripWidth = 4;

    explicit TFrameDragger(QWidget* form);

    // Which edges a point in window coordinates lies on (none: the point moves the window).
    Qt::Edges EdgesAt(const QPoint& pos) const;

    // Starts a move or a resize for a left-button press; true when the press was taken.
    bool Press(QMouseEvent* event);
    void Move(QMouseEvent* event);
    void Release(QMouseEvent* event);
    bool IsDragging() const { return FDragging; }

    // Geometry for a manual drag from `start` by `delta` on `edges` (none: a move), kept at or above the
    // minimum size with the opposite edges fixed.
    static QRect DraggedGeometry(const QRect& start, const QPoint& delta, Qt::Edges edges, const QSize& minimum);

private:
    void UpdateCursor(const QPoint& pos);

    QWidget* FForm;
    bool FDragging = false;
    Qt::Edges FEdges;
    QPoint FPressGlobal;
    QRect FStartGeometry;
};
