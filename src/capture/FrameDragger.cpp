/*
 * Lets a frameless window be moved by dragging its surface and resized by dragging a
 * GripWidth-pixel band along its edges. A left press finds the edges under the pointer and first
 * hands the drag to the window system: a resize for an edge, or TVclUtils::ReleaseFormMouseCapture
 * for a move. Only when that is refused, or there is no native window, does the object grab the
 * mouse. It then recomputes the geometry on each move from the press point and the starting
 * geometry, until the left button is released. Moves with no drag under way only update the cursor
 * shape.
 */
#include "capture/FrameDragger.h"

#include "helpers/VclUtils.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

TFrameDragger::TFrameDragger(QWidget* form) : QObject(form), FForm(form)
{
    // Without tracking, Move would get events only while a button is held, and the cursor would
    // not change when the pointer hovers over an edge.
    FForm->setMouseTracking(true);
}

Qt::Edges TFrameDragger::EdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    // A point near two sides gets both edges, which makes it a corner: in a 200 x 100 window,
    // (198, 2) gives RightEdge | TopEdge.
    if (pos.x() < GripWidth)
        edges |= Qt::LeftEdge;
    if (pos.x() >= FForm->width() - GripWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < GripWidth)
        edges |= Qt::TopEdge;
    if (pos.y() >= FForm->height() - GripWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

bool TFrameDragger::Press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    QWindow* window = FForm->windowHandle();
    const bool bySystem =
        window && (edges ? window->startSystemResize(edges) : TVclUtils::ReleaseFormMouseCapture(FForm));
    if (!bySystem) {
        FDragging = true;
        FEdges = edges;
        FPressGlobal = event->globalPosition().toPoint();
        FStartGeometry = FForm->geometry();
        // The grab keeps move events coming when the pointer leaves the window during a fast drag.
        FForm->grabMouse();
    }
    return true;
}

void TFrameDragger::Move(QMouseEvent* event)
{
    if (!FDragging) {
        UpdateCursor(event->position().toPoint());
        return;
    }
    // The delta is measured from the press point, not the last move, so each step is computed from
    // scratch.
    const QPoint delta = event->globalPosition().toPoint() - FPressGlobal;
    FForm->setGeometry(DraggedGeometry(FStartGeometry, delta, FEdges, FForm->minimumSize()));
}

void TFrameDragger::Release(QMouseEvent* event)
{
    if (FDragging && event->button() == Qt::LeftButton) {
        FDragging = false;
        FForm->releaseMouse();
    }
}

QRect TFrameDragger::DraggedGeometry(const QRect& start, const QPoint& delta, Qt::Edges edges, const QSize& minimum)
{
    if (!edges)
        return start.translated(delta);
    int left = start.left(), top = start.top();
    int right = start.left() + start.width(), bottom = start.top() + start.height();
    if (edges & Qt::LeftEdge)
        left = std::min(left + delta.x(), right - minimum.width());
    if (edges & Qt::RightEdge)
        right = std::max(right + delta.x(), left + minimum.width());
    if (edges & Qt::TopEdge)
        top = std::min(top + delta.y(), bottom - minimum.height());
    if (edges & Qt::BottomEdge)
        bottom = std::max(bottom + delta.y(), top + minimum.height());
    return QRect(left, top, right - left, bottom - top);
}

void TFrameDragger::UpdateCursor(const QPoint& pos)
{
    const Qt::Edges edges = EdgesAt(pos);
    Qt::CursorShape shape = Qt::SizeAllCursor; // the four-way move arrow over the frame
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    FForm->setCursor(shape);
}
