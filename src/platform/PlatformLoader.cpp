#include "platform/PlatformLoader.h"

#include "platform/DBusTaskbarService.h"
#include "platform/WaylandScreenSource.h"
#include "platform/X11GlobalKeys.h"
#include "platform/X11ScreenSource.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaObject>

#include <utility>

namespace {

// Stands in where no backend fits (Wayland without a portal backend yet, the offscreen platform).
class TNullScreenSource final : public TScreenSource
{
public:
    explicit TNullScreenSource(QString reason) : FReason(std::move(reason)) {}
    bool Open() override { return Failed(FReason); }
    void Close() override {}
    QImage Grab(const QRect&, QImage) override { return {}; }
    TPointerImage Pointer() override { return {}; }

private:
    const QString FReason;
};

class TNullGlobalKeys final : public TGlobalKeys
{
public:
    using TGlobalKeys::TGlobalKeys;
    TGrab Grab(int, const QKeySequence&) override { return TGrab::Unsupported; }
    void Release(int) override {}
    bool IsGrabbed(int) const override { return false; }
};

std::function<QString()> LoadScreenCastToken;
std::function<void(const QString&)> SaveScreenCastToken;

} // namespace

void TPlatformLoader::SetScreenCastTokenStore(std::function<QString()> load, std::function<void(const QString&)> save)
{
    LoadScreenCastToken = std::move(load);
    SaveScreenCastToken = std::move(save);
}

std::shared_ptr<TScreenSource> TPlatformLoader::CreateScreenSource()
{
    if (IsWaylandSession()) {
        auto source = std::make_shared<TWaylandScreenSource>();
        if (LoadScreenCastToken)
            source->SetRestoreToken(LoadScreenCastToken());
        if (SaveScreenCastToken) {
            // The source hands a new token out on the capture thread; the settings belong to the main thread.
            source->SetRestoreTokenChanged([save = SaveScreenCastToken](const QString& token) {
                QMetaObject::invokeMethod(
                    qApp, [save, token] { save(token); }, Qt::QueuedConnection);
            });
        }
        return source;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_shared<TX11ScreenSource>();
    return std::make_shared<TNullScreenSource>(
        QStringLiteral("the window system \"%1\" offers no screen copy").arg(QGuiApplication::platformName()));
}

bool TPlatformLoader::IsWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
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

std::unique_ptr<TGlobalKeys> TPlatformLoader::CreateGlobalKeys(QObject* parent)
{
    // Under XWayland a root window's grab sees only the keys typed into X11 windows.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !IsWaylandSession())
        return std::make_unique<TX11GlobalKeys>(parent);
    return std::make_unique<TNullGlobalKeys>(parent);
}
