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
    // The taskbar service, or none where the desktop offers none (no session bus).
    static std::shared_ptr<TTaskbarService> CreateTaskbarService();
};
