#pragma once

#include "platform/TaskbarService.h"

#include <QDBusConnection>
#include <QString>

// Taskbar progress through the launcher-entry signal that docks and task managers listen to
// (com.canonical.Unity.LauncherEntry.Update). The signal speaks for the program's .desktop entry as a
// whole, not for one window, and knows only a fraction, whether it shows, and an urgency flag:
//
//   no progress    progress-visible false, urgent false
//   normal         progress-visible true, the last value as progress, urgent false
//   indeterminate  progress-visible true, progress 0 (the signal has no marquee: an empty bar)
//   error          progress-visible true, the last value, urgent true (the launcher asks for attention)
//   paused         progress-visible true, the last value, urgent false (the bar simply stands still)
class TDBusTaskbarService final : public TTaskbarService
{
public:
    // desktopId: the .desktop file's name without the extension.
    TDBusTaskbarService(QDBusConnection connection, QString desktopId);

    void SetProgressValue(quintptr window, quint64 completed, quint64 total) override;
    void SetProgressState(quintptr window, TProgressState state) override;

    static constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* Path = "/com/canonical/unity/launcherentry/fennick";

private:
    void Send();

    QDBusConnection FConnection;
    QString FAppUri;
    TProgressState FState = tbsNoProgress;
    double FProgress = 0.0;
};
