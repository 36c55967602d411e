#include "platform/WindowShape.h"

#include "platform/PlatformLoader.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <iterator>
#include <utility>
#include <vector>

namespace {

void SendInputShape(xcb_connection_t* connection, QWindow* window, const QRegion& region)
{
    const qreal ratio = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : region) {
        const QRect native(QPoint(qRound(rect.x() * ratio), qRound(rect.y() * ratio)),
                           QPoint(qRound((rect.right() + 1) * ratio) - 1, qRound((rect.bottom() + 1) * ratio) - 1));
        rectangles.push_back({static_cast<int16_t>(native.x()), static_cast<int16_t>(native.y()),
                              static_cast<uint16_t>(native.width()), static_cast<uint16_t>(native.height())});
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window->winId()), 0, 0, static_cast<uint32_t>(rectangles.size()),
                         rectangles.data());
    xcb_flush(connection);
}

// GNOME 43's mutter forgets an XWayland window's input shape at each new picture of the window (a repaint,
// also one mutter asks for after a move or at the first showing): the whole window takes clicks again. It
// takes the shape up only at the next picture, and only when the shape has changed since the last one (the
// same shape set again is no change). So a while after each repaint, move or showing, the shape is set again,
// a little different, and the window repainted once more.
class TInputShapeKeeper : public QObject
{
public:
    TInputShapeKeeper(QWindow* window, QObject* content, xcb_connection_t* connection)
        : QObject(window), FWindow(window), FContent(content ? content : window), FConnection(connection)
    {
        setObjectName(Name());
        FTimer.setSingleShot(true);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            Renew();
            if (++FStep < std::size(DelaysMs))
                FTimer.start(DelaysMs[FStep]);
        });
        window->installEventFilter(this);
        if (content)
            content->installEventFilter(this);
    }

    static QString Name() { return QStringLiteral("InputShapeKeeper"); }
    void SetRegion(const QRegion& region)
    {
        FRegion = region;
        FOdd = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::UpdateRequest:
            // The repaint asked for below.
            if (std::exchange(FOwnRepaint, false))
                break;
            [[fallthrough]];
        case QEvent::Expose:
        case QEvent::Move:
            // Once the repaint has reached the compositor, and again for one mutter asks for later (after a
            // move, once the toolkit has answered its sync request, which can take long on a busy machine).
            FStep = 0;
            FTimer.start(DelaysMs[0]);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int DelaysMs[] = {40, 300, 1000};

    void Renew()
    {
        if (!FWindow->handle() || !FWindow->isVisible())
            return;
        // The window's top-left pixel (of the frame's border) takes clicks every other time.
        FOdd = !FOdd;
        SendInputShape(FConnection, FWindow, FOdd ? FRegion.xored(QRegion(0, 0, 1, 1)) : FRegion);
        FOwnRepaint = true;
        QMetaObject::invokeMethod(FContent, FContent == FWindow ? "requestUpdate" : "update");
    }

    QWindow* FWindow;
    QObject* FContent;
    xcb_connection_t* FConnection;
    QRegion FRegion;
    QTimer FTimer;
    size_t FStep = 0;
    bool FOdd = false;
    bool FOwnRepaint = false;
};

} // namespace

void TWindowShape::SetInputRegion(QWindow* window, const QRegion& region, QObject* content)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        window->setMask(region);
        return;
    }
    SendInputShape(x11->connection(), window, region);
    if (!TPlatformLoader::IsWaylandSession())
        return;
    // (No meta-object of its own: found by its name.)
    auto* keeper = static_cast<TInputShapeKeeper*>(
        window->findChild<QObject*>(TInputShapeKeeper::Name(), Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new TInputShapeKeeper(window, content, x11->connection());
    keeper->SetRegion(region);
}
