/*
 * Shows progress on a window's taskbar button through a shared taskbar service. The constructor
 * sets a range of 0 to 100, a value of 10 and the normal style, then applies the visibility.
 * Setters store each value and forward it only while a service and a nonzero handle exist.
 * CallService ignores service failures, except during construction: there they reach the
 * constructor's catch, which drops the service and leaves the object inert.
 */
#include "helpers/TaskBarProgress.h"

#include "platform/PlatformLoader.h"

#include <exception>

TTaskBarProgressBar::TTaskBarProgressBar(quintptr Handle, std::shared_ptr<TTaskbarService> service)
{
    if (Handle == 0)
        return;
    glHandle = Handle;
    FCreating = true;
    try {
        glTaskBarInterface = service ? std::move(service) : TPlatformLoader::CreateTaskbarService();
        if (glTaskBarInterface)
            glTaskBarInterface->SetProgressState(glHandle, TTaskbarService::tbsNoProgress);
        glMin = 0;
        glMax = 100;
        glValue = 10;
        glStyle = tbpsNormal;
        SetStyle(tbpsNormal);
        SetVisible(glVisible);
    } catch (...) {
        // A taskbar that fails is no reason to stop the work it reports on.
        glTaskBarInterface.reset();
    }
    FCreating = false;
}

template <typename F> void TTaskBarProgressBar::CallService(F call)
{
    try {
        call();
    } catch (...) {
        // While FCreating is set, the failure is rethrown so that the constructor's catch resets
        // the service.
        if (FCreating)
            throw;
    }
}

TTaskBarProgressBar::~TTaskBarProgressBar()
{
    if (!glTaskBarInterface)
        return;
    CallService([this] { glTaskBarInterface->SetProgressState(glHandle, TTaskbarService::tbsNoProgress); });
    glTaskBarInterface.reset();
}

void TTaskBarProgressBar::SetMax(qint32 value)
{
    glMax = value;
    // Re-sends the stored value so that the fraction follows the new maximum.
    SetProgress(glValue);
}

void TTaskBarProgressBar::SetProgress(qint32 value)
{
    if (!Usable())
        return;
    glValue = value;
    if (!glMarquee)
        CallService([this, value] {
            // Widened through qint64 so that a negative value stays sign-extended.
            glTaskBarInterface->SetProgressValue(glHandle, quint64(qint64(value)), quint64(qint64(glMax)));
        });
}

void TTaskBarProgressBar::SetStyle(TTaskBarProgressStyle value)
{
    if (Usable())
        CallService(
            [this, value] { glTaskBarInterface->SetProgressState(glHandle, TTaskbarService::TProgressState(value)); });
    // Recorded even when unusable, so SetVisible compares against the latest style.
    glStyle = value;
}

void TTaskBarProgressBar::SetVisible(bool value)
{
    if (!value)
        SetStyle(tbpsNone);
    else if (glStyle != tbpsNormal)
        SetStyle(tbpsNormal);
    glVisible = value;
}

void TTaskBarProgressBar::SetMarquee(bool value)
{
    if (value) {
        SetStyle(tbpsIndeterminate);
    } else {
        SetStyle(tbpsNone);
        if (glVisible) {
            SetProgress(glValue);
            SetStyle(tbpsNormal);
        }
    }
    glMarquee = value;
}
