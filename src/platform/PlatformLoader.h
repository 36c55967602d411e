#pragma once

#include "platform/GlobalKeys.h"
#include "platform/ScreenSource.h"
#include "platform/TaskbarService.h"

#include <QString>

#include <functional>
#include <memory>

// The one place that picks the backends for the platform the program runs on. Main thread only.
class TPlatformLoader
{
public:
    TPlatformLoader() = delete;

    // A source for one capture thread; on a platform we cannot copy the screen of, one whose Open fails.
    // In a Wayland session the desktop portal's screen cast, whether this process runs on Wayland or on
    // XWayland (XWayland's own screen copies come out black).
    static std::shared_ptr<TScreenSource> CreateScreenSource();
    // Where the portal's restore token is kept between runs (the program's settings): load gives the token
    // of the last recording to every new source; save receives a new one, called on the main thread.
    static void SetScreenCastTokenStore(std::function<QString()> load, std::function<void(const QString&)> save);
    // Whether the desktop session runs on Wayland (WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says so),
    // whichever window system this process itself uses. Any thread.
    static bool IsWaylandSession();
    // Keys for the whole desktop: the X root window's on X11; in a Wayland session none (every Grab says
    // Unsupported: no client may take the keys of others there, and the desktop binds keys to commands).
    static std::unique_ptr<TGlobalKeys> CreateGlobalKeys(QObject* parent = nullptr);
    // The taskbar service, or none where the desktop offers none (no session bus).
    static std::shared_ptr<TTaskbarService> CreateTaskbarService();
};
