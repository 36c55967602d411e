/*
 * Copies the X root window and its pointer image through a connection of its own. Open connects,
 * finds the screen, reads the bits per pixel, the row padding and the colour masks, and probes the
 * MIT-SHM and XFixes extensions. All of this goes into a TImpl that Close destroys. Grab clips the
 * rectangle to the root and fills the rest with black. It then copies through a shared segment or
 * through banded GetImage requests, and after a failure of shared memory it uses the plain
 * requests for the rest of the session. Pointer and WindowGeometry ask the server directly on the
 * same connection.
 */
#include "platform/X11ScreenSource.h"

#include "platform/X11PixelFormat.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

template <typename T> struct TFreeDeleter
{
    void operator()(T* p) const { std::free(p); }
};
// xcb allocates its replies with malloc, so std::free releases them.
template <typename T> using TReply = std::unique_ptr<T, TFreeDeleter<T>>;

// Why xcb_connect gave a broken connection, for the user.
QString ConnectError(int code, const QString& display)
{
    switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("the X display name \"%1\" is not valid").arg(display);
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the X display \"%1\" has no such screen").arg(display);
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("not enough memory to connect to the X display \"%1\"").arg(display);
    default:
        // A refused or unreachable server, or one that does not let us in.
        return QStringLiteral("cannot connect to the X display \"%1\"").arg(display);
    }
}

// Rows we can turn into blue, green, red bytes: whole bytes per pixel and a colour mask per channel
// (a palette-based visual has none).
bool CanConvert(const TX11PixelFormat& format)
{
    // 16 or 24 bits per pixel pass; 4 bits per pixel, or any mask of zero, fails.
    return format.BitsPerPixel >= 8 && format.BitsPerPixel <= 32 && format.BitsPerPixel % 8 == 0 && format.RedMask &&
           format.GreenMask && format.BlueMask;
}

// One shared segment, grown when a larger rectangle is asked for.
struct TShmSegment
{
    xcb_shm_seg_t Seg = 0;
    uint8_t* Data = nullptr;
    size_t Size = 0;
};

} // namespace

// TImpl owns the connection and the segment. Destroying it detaches the segment and disconnects,
// so Failed returns inside Open also close the connection.
struct TX11ScreenSource::TImpl
{
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    TX11PixelFormat Format;
    // Padding in bits, as the server gives it.
    int ScanlinePad = 32;
    bool HasShm = false;
    bool HasXFixes = false;
    TShmSegment Shm;

    ~TImpl()
    {
        if (!Conn)
            return;
        DetachShm();
        xcb_disconnect(Conn);
    }

    void CheckConnection() const
    {
        if (xcb_connection_has_error(Conn))
            throw EScreenLost("the connection to the X server is lost");
    }

    void DetachShm()
    {
        if (!Shm.Data)
            return;
        // The flush sends the detach before the segment is unmapped here.
        xcb_shm_detach(Conn, Shm.Seg);
        xcb_flush(Conn);
        shmdt(Shm.Data);
        Shm = {};
    }

    // A segment of at least size bytes the server has attached; false when it refuses (a remote server,
    // another user), after which the plain requests serve.
    bool EnsureShm(size_t size)
    {
        // A large enough segment is reused, so a smaller rectangle does not cause a new one.
        if (Shm.Data && Shm.Size >= size)
            return true;
        DetachShm();
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(Conn);
        // Not read-only: the server writes the image into it.
        xcb_generic_error_t* error = xcb_request_check(Conn, xcb_shm_attach_checked(Conn, seg, uint32_t(id), 0));
        // Marked for removal at once: the segment goes away with the last detach, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(addr);
            return false;
        }
        Shm = {seg, static_cast<uint8_t*>(addr), size};
        return true;
    }

    size_t Stride(int width) const
    {
        const size_t bits = size_t(width) * size_t(Format.BitsPerPixel);
        const size_t pad = size_t(ScanlinePad);
        // Rows are padded to ScanlinePad bits: width 1001 at 24 bits is 24024 bits, rounded to
        // 24032, which is 3004 bytes.
        return (bits + pad - 1) / pad * pad / 8;
    }

    // Server rows of rect (inside the root) into image at offset; false when shared memory failed.
    bool CopyShm(const QRect& rect, QImage& image, QPoint offset)
    {
        const size_t stride = Stride(rect.width());
        if (!EnsureShm(stride * size_t(rect.height())))
            return false;
        xcb_generic_error_t* error = nullptr;
        TReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            Conn,
            xcb_shm_get_image(Conn, Root, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                              uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, Shm.Seg, 0),
            &error));
        // If the connection has died, CheckConnection throws EScreenLost; otherwise false tells
        // Grab to fall back to plain requests.
        if (!reply) {
            std::free(error);
            CheckConnection();
            return false;
        }
        for (int y = 0; y < rect.height(); ++y)
            ConvertX11Row(Format, Shm.Data + size_t(y) * stride, image.scanLine(offset.y() + y) + 3 * offset.x(),
                          rect.width());
        return true;
    }

    // In bands of rows: a whole large screen in one reply is a fresh multi-megabyte buffer every time,
    // and fresh memory is what costs most; small replies reuse the same heap memory.
    void CopyPlain(const QRect& rect, QImage& image, QPoint offset)
    {
        const size_t stride = Stride(rect.width());
        // About 256 KiB per reply, and at least one row. At 1920 pixels of 32 bits the stride is
        // 7680, so a band is 34 rows.
        const int band = int(qBound<size_t>(1, (256 * 1024) / stride, size_t(rect.height())));
        for (int top = 0; top < rect.height(); top += band) {
            const int rows = qMin(band, rect.height() - top);
            xcb_generic_error_t* error = nullptr;
            TReply<xcb_get_image_reply_t> reply(
                xcb_get_image_reply(Conn,
                                    xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Root, int16_t(rect.x()),
                                                  int16_t(rect.y() + top), uint16_t(rect.width()), uint16_t(rows), ~0u),
                                    &error));
            if (!reply) {
                std::free(error);
                CheckConnection();
                throw std::runtime_error("the X server refused to copy the screen");
            }
            const uint8_t* data = xcb_get_image_data(reply.get());
            // A reply shorter than the rows asked for would make the conversion read past the
            // data.
            if (size_t(xcb_get_image_data_length(reply.get())) < stride * size_t(rows))
                throw std::runtime_error("the X server sent a short image");
            for (int y = 0; y < rows; ++y)
                ConvertX11Row(Format, data + size_t(y) * stride, image.scanLine(offset.y() + top + y) + 3 * offset.x(),
                              rect.width());
        }
    }

    QRect RootRect() const
    {
        // The size is asked for at every Grab, so a root that has been resized is clipped
        // correctly.
        TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, Root), nullptr));
        if (!geometry) {
            CheckConnection();
            throw std::runtime_error("the X server did not tell the screen's size");
        }
        return QRect(0, 0, geometry->width, geometry->height);
    }
};

TX11ScreenSource::TX11ScreenSource() : TX11ScreenSource(TOptions{}) {}

TX11ScreenSource::TX11ScreenSource(TOptions options) : FOptions(std::move(options)) {}

TX11ScreenSource::~TX11ScreenSource() = default;

bool TX11ScreenSource::Open()
{
    Close();
    const QByteArray displayName = FOptions.DisplayName.isEmpty() ? qgetenv("DISPLAY") : FOptions.DisplayName;
    if (displayName.isEmpty())
        return Failed(QStringLiteral("no X display is set (DISPLAY is empty)"));
    const QString display = QString::fromLocal8Bit(displayName);
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(displayName.constData(), &screenNumber);
    if (const int error = xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return Failed(ConnectError(error, display));
    }
    auto impl = std::make_unique<TImpl>();
    impl->Conn = conn;

    const xcb_setup_t* setup = xcb_get_setup(conn);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Walks to the screen number that xcb_connect chose from the display name.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return Failed(QStringLiteral("the X display \"%1\" has no screen %2").arg(display).arg(screenNumber));
    const xcb_screen_t* screen = screens.data;
    impl->Root = screen->root;
    impl->Format.MsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;

    // Bits per pixel and row padding of the root's depth, and the colour masks of its visual.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        // There is no break, so the last matching format wins; with no match the defaults of
        // TX11PixelFormat stay.
        if (it.data->depth == screen->root_depth) {
            impl->Format.BitsPerPixel = it.data->bits_per_pixel;
            impl->ScanlinePad = it.data->scanline_pad;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual) {
                impl->Format.RedMask = visuals.data->red_mask;
                impl->Format.GreenMask = visuals.data->green_mask;
                impl->Format.BlueMask = visuals.data->blue_mask;
            }
        }
    }

    if (!CanConvert(impl->Format))
        return Failed(QStringLiteral("the X display \"%1\" uses a colour format that cannot be recorded "
                                     "(depth %2, %3 bits per pixel)")
                          .arg(display)
                          .arg(screen->root_depth)
                          .arg(impl->Format.BitsPerPixel));

    if (FOptions.UseSharedMemory) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id);
        if (ext && ext->present) {
            TReply<xcb_shm_query_version_reply_t> version(
                xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr));
            // Shared memory is used only when the option allows it, the extension is present and
            // its version query answers.
            impl->HasShm = version != nullptr;
        }
    }
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(conn, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        // XFixes answers nothing before the client has told its version.
        TReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            conn, xcb_xfixes_query_version(conn, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        impl->HasXFixes = version && version->major_version >= 1;
    }
    FImpl = std::move(impl);
    return Opened();
}

void TX11ScreenSource::Close()
{
    FImpl.reset();
}

bool TX11ScreenSource::UsesSharedMemory() const
{
    return FImpl && FImpl->HasShm;
}

QImage TX11ScreenSource::Grab(const QRect& rect, QImage target)
{
    if (!FImpl)
        throw EScreenLost("the screen is not open");
    FImpl->CheckConnection();
    // A target of the right size and format is reused instead of allocating a new image.
    QImage image = target.size() == rect.size() && target.format() == QImage::Format_BGR888
                       ? std::move(target)
                       : QImage(rect.size(), QImage::Format_BGR888);
    if (image.isNull())
        throw std::runtime_error("no memory for a frame");
    // Example: rect (-10, 0, 100, 100) on a 1920×1080 root gives inside (0, 0, 90, 100), a black
    // fill and an offset of (10, 0).
    const QRect inside = rect.intersected(FImpl->RootRect());
    if (inside != rect)
        image.fill(Qt::black);
    if (inside.isEmpty())
        return image;
    const QPoint offset = inside.topLeft() - rect.topLeft();
    if (FImpl->HasShm && !FImpl->CopyShm(inside, image, offset)) {
        // A failed shared copy turns shared memory off for good, and the same rectangle is then
        // copied by plain requests.
        FImpl->HasShm = false;
        FImpl->DetachShm();
    }
    if (!FImpl->HasShm)
        FImpl->CopyPlain(inside, image, offset);
    return image;
}

TPointerImage TX11ScreenSource::Pointer()
{
    TPointerImage pointer;
    if (!FImpl || !FImpl->HasXFixes)
        return pointer;
    FImpl->CheckConnection();
    xcb_connection_t* conn = FImpl->Conn;
    TReply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(conn, xcb_xfixes_get_cursor_image(conn), nullptr));
    if (!reply) {
        FImpl->CheckConnection();
        return pointer;
    }
    const int width = reply->width;
    const int height = reply->height;
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    // The reply must hold at least width × height pixels before rows are copied from it.
    if (xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) < width * height)
        return pointer;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return pointer;
    // Each row of 32-bit ARGB pixels is copied in one piece into the premultiplied image.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels + size_t(y) * size_t(width), size_t(width) * 4);
    pointer.Valid = true;
    pointer.Visibility = TPointerImage::TVisibility::Unknown;
    pointer.Image = std::move(image);
    pointer.HotSpot = QPoint(reply->xhot, reply->yhot);
    pointer.Position = QPoint(reply->x, reply->y);
    return pointer;
}

std::optional<QRect> TX11ScreenSource::WindowGeometry(quintptr window)
{
    // The server's own answer: a toolkit's cached geometry can lag behind a window manager that placed
    // or reparented the window.
    if (!FImpl || window == 0)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window);
    // Both requests are sent before either reply is read, so the answer costs one round trip.
    const xcb_get_geometry_cookie_t sizeCookie = xcb_get_geometry(FImpl->Conn, id);
    const xcb_translate_coordinates_cookie_t placeCookie =
        xcb_translate_coordinates(FImpl->Conn, id, FImpl->Root, 0, 0);
    TReply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(FImpl->Conn, sizeCookie, nullptr));
    TReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(FImpl->Conn, placeCookie, nullptr));
    if (!size || !place)
        return std::nullopt;
    // The translated point is the window's origin in root coordinates, and the geometry reply
    // gives its size.
    return QRect(place->dst_x, place->dst_y, size->width, size->height);
}
