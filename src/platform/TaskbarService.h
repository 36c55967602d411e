#pragma once

#include <QtGlobal>

// Progress on the program's taskbar button, the way the shell takes it: a state and a value of a total.
// Called on the user-interface thread only.
class TTaskbarService
{
public:
    // The numbers the shell gives its states.
    enum TProgressState : quint32
    {
        tbsNoProgress = 0,
        tbsIndeterminate = 1,
        tbsNormal = 2,
        tbsError = 4,
        tbsPaused = 8,
    };

    TTaskbarService() = default;
    TTaskbarService(const TTaskbarService&) = delete;
    TTaskbarService& operator=(const TTaskbarService&) = delete;
    virtual ~TTaskbarService() = default;

    // A value sent while no progress is shown brings the normal state back (unless error or paused is set).
    virtual void SetProgressValue(quintptr window, quint64 completed, quint64 total) = 0;
    virtual void SetProgressState(quintptr window, TProgressState state) = 0;
};
