#include "platform/PlatformLoader.h"

#include "platform/DBusTaskbarService.h"
#include "platform/X11ScreenSource.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace {

// Stands in where no backend fits (Wayland without a portal backend yet, the offscreen platform).
class TNullScreenSource final : public TScreenSource
{
public:
    bool Open() override { return false; }
    void Close() override {}
    QImage Grab(const QRect&, QImage) override { return {}; }
    TPointerImage Pointer() override { return {}; }
};

} // namespace

std::shared_ptr<TScreenSource> TPlatformLoader::CreateScreenSource()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_shared<TX11ScreenSource>();
    return std::make_shared<TNullScreenSource>();
}

std::shared_ptr<TTaskbarService> TPlatformLoader::CreateTaskbarService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return nullptr;
    QString desktopId = QGuiApplication::desktopFileName();
    if (desktopId.isEmpty())
        desktopId = QStringLiteral("fennick");
    return std::make_shared<TDBusTaskbarService>(bus, desktopId);
}
