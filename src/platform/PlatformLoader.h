#pragma once

#include "platform/ScreenSource.h"
#include "platform/TaskbarService.h"

#include <memory>

// The one place that picks the backends for the platform the program runs on. Main thread only.
class TPlatformLoader
{
public:
    TPlatformLoader() = delete;

    // A source for one capture thread; on a platform we cannot copy the screen of, one whose Open fails.
    static std::shared_ptr<TScreenSource> CreateScreenSource();
    // Whether the desktop session runs on Wayland (WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says so),
    // whichever window system this process itself uses. Any thread.
    static bool IsWaylandSession();
    // The taskbar service, or none where the desktop offers none (no session bus).
    static std::shared_ptr<TTaskbarService> CreateTaskbarService();
};
