/*
 * Exports a top-level window's Wayland surface through xdg-foreign and returns the handle string
 * the compositor gives it. ExportHandle takes the display and surface from Qt's native interface.
 * It keeps one TExport per window as a child found by its object name, and reuses it while it
 * still belongs to the same surface and has a handle. TExport does the whole exchange in its
 * constructor on a private event queue, blocking on roundtrips until the handle arrives, and its
 * destructor releases every protocol object.
 */
#include "platform/WaylandForeign.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <cstring>

namespace {

// One export of one window's surface, through version 2 of the protocol or else version 1 (all GNOME 43 has). A
// child of the window: it ends with it, before the toolkit's connection to the compositor does. Its objects
// live on an event queue of their own, which the toolkit never dispatches.
class TExport : public QObject
{
public:
    // Every failure below returns early and leaves FHandle empty; the destructor copes with the
    // partly built state because it checks each member before destroying it.
    TExport(QWindow* window, wl_display* display, wl_surface* surface)
        : QObject(window), FDisplay(display), FSurface(surface)
    {
        setObjectName(Name());
        FQueue = wl_display_create_queue(display);
        // Objects created through the wrapper send their events to FQueue, so the roundtrips below
        // dispatch only this export's events and leave the toolkit's default queue untouched.
        FWrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        if (!FQueue || !FWrapper)
            return;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(FWrapper), FQueue);
        FRegistry = wl_display_get_registry(FWrapper);
        static const wl_registry_listener registryListener = {
            [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
                auto* self = static_cast<TExport*>(data);
                // Binds only the first exporter of each version; both may be bound when the
                // compositor announces both, and version 2 wins below.
                if (!self->FExporter && std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0)
                    self->FExporter = static_cast<zxdg_exporter_v2*>(
                        wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
                else if (!self->FExporterV1 && std::strcmp(interface, zxdg_exporter_v1_interface.name) == 0)
                    self->FExporterV1 = static_cast<zxdg_exporter_v1*>(
                        wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(FRegistry, &registryListener, this);
        // The first roundtrip delivers the registry's globals, so the exporters are known before
        // one is chosen.
        if (wl_display_roundtrip_queue(display, FQueue) < 0)
            return;
        if (FExporter) {
            FExported = zxdg_exporter_v2_export_toplevel(FExporter, surface);
            static const zxdg_exported_v2_listener listener = {[](void* data, zxdg_exported_v2*, const char* handle) {
                static_cast<TExport*>(data)->FHandle = QString::fromUtf8(handle);
            }};
            zxdg_exported_v2_add_listener(FExported, &listener, this);
        } else if (FExporterV1) {
            FExportedV1 = zxdg_exporter_v1_export(FExporterV1, surface);
            static const zxdg_exported_v1_listener listener = {[](void* data, zxdg_exported_v1*, const char* handle) {
                static_cast<TExport*>(data)->FHandle = QString::fromUtf8(handle);
            }};
            zxdg_exported_v1_add_listener(FExportedV1, &listener, this);
        } else {
            return;
        }
        // The compositor answers the export at once.
        if (wl_display_roundtrip_queue(display, FQueue) < 0)
            FHandle.clear();
    }

    // Each object is destroyed before the one it was made from, and the queue goes last, once
    // nothing is left on it.
    ~TExport() override
    {
        if (FExported)
            zxdg_exported_v2_destroy(FExported);
        if (FExporter)
            zxdg_exporter_v2_destroy(FExporter);
        if (FExportedV1)
            zxdg_exported_v1_destroy(FExportedV1);
        if (FExporterV1)
            zxdg_exporter_v1_destroy(FExporterV1);
        if (FRegistry)
            wl_registry_destroy(FRegistry);
        if (FWrapper)
            wl_proxy_wrapper_destroy(FWrapper);
        if (FQueue)
            wl_event_queue_destroy(FQueue);
        // Writes the destroy requests out now rather than leaving them in the connection's buffer.
        wl_display_flush(FDisplay);
    }

    TExport(const TExport&) = delete;
    TExport& operator=(const TExport&) = delete;

    static QString Name() { return QStringLiteral("WaylandForeignExport"); }
    wl_surface* Surface() const { return FSurface; }
    const QString& Handle() const { return FHandle; }

private:
    wl_display* FDisplay;
    wl_surface* FSurface;
    wl_event_queue* FQueue = nullptr;
    wl_display* FWrapper = nullptr;
    wl_registry* FRegistry = nullptr;
    zxdg_exporter_v2* FExporter = nullptr;
    zxdg_exported_v2* FExported = nullptr;
    zxdg_exporter_v1* FExporterV1 = nullptr;
    zxdg_exported_v1* FExportedV1 = nullptr;
    QString FHandle;
};

} // namespace

QString TWaylandForeign::ExportHandle(QWindow* window)
{
    // Any platform plugin whose name starts with wayland is accepted; popups, tooltips and windows
    // without a platform window get no handle.
    if (!window || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !window->isTopLevel() ||
        window->type() == Qt::Popup || window->type() == Qt::ToolTip || !window->handle())
        return {};
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return {};
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface)
        return {};
    // (No meta-object of its own: found by its name.)
    auto* existing = static_cast<TExport*>(window->findChild<QObject*>(TExport::Name(), Qt::FindDirectChildrenOnly));
    // Reused only while the window keeps the surface the export was made for and the handle has
    // arrived.
    if (existing && existing->Surface() == surface && !existing->Handle().isEmpty())
        return existing->Handle();
    // A stale or handle-less export is dropped first (deleting null does nothing), so a failed
    // export is tried again on the next call.
    delete existing;
    // Owned by the window; its handle is empty when the exchange failed.
    auto* made = new TExport(window, display, surface);
    return made->Handle();
}
