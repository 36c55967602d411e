#pragma once

#include "platform/TaskbarService.h"

#include <QtGlobal>

#include <memory>

enum TTaskBarProgressStyle : quint8
{
    tbpsNone = TTaskbarService::tbsNoProgress,
    tbpsIndeterminate = TTaskbarService::tbsIndeterminate,
    tbpsNormal = TTaskbarService::tbsNormal,
    tbpsError = TTaskbarService::tbsError,
    tbpsPaused = TTaskbarService::tbsPaused,
};

// Progress on the program's taskbar button. Never reports an error: without a window (handle 0) or
// without a taskbar service the object is inert, and property writes only record values.
// User-interface thread only.
class TTaskBarProgressBar
{
public:
    // service: nullptr asks the platform for its taskbar service (none without a session bus).
    explicit TTaskBarProgressBar(quintptr Handle, std::shared_ptr<TTaskbarService> service = nullptr);
    // Takes the progress off the button.
    virtual ~TTaskBarProgressBar();
    TTaskBarProgressBar(const TTaskBarProgressBar&) = delete;
    TTaskBarProgressBar& operator=(const TTaskBarProgressBar&) = delete;

    qint32 Max() const { return glMax; }
    void SetMax(qint32 value);
    quint8 Min() const { return glMin; }
    qint32 Progress() const { return glValue; }
    void SetProgress(qint32 value);
    TTaskBarProgressStyle Style() const { return glStyle; }
    void SetStyle(TTaskBarProgressStyle value);
    bool Visible() const { return glVisible; }
    void SetVisible(bool value);
    bool Marquee() const { return glMarquee; }
    void SetMarquee(bool value);

    // Writing a field directly only records the value; nothing reaches the taskbar.
    quintptr glHandle = 0;
    quint8 glMin = 0;
    qint32 glMax = 0;
    qint32 glValue = 0;
    TTaskBarProgressStyle glStyle = tbpsNone;
    bool glVisible = false;
    bool glMarquee = false;
    std::shared_ptr<TTaskbarService> glTaskBarInterface;

private:
    bool Usable() const { return glTaskBarInterface && glHandle != 0; }
    // A failing service is ignored, except while the object is made: then it leaves the object inert.
    template <typename F> void CallService(F call);

    bool FCreating = false;
};
