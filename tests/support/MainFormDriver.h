#pragma once

// Drives the real frame window from inside a test: its commands by object name, the states a user sees.
#include "capture/MainForm.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWindow>

class TMainFormDriver
{
public:
    explicit TMainFormDriver(TMainForm& form) : FForm(form) {}

    // One of the window's commands ("StartCaptureAction", ...); a name that matches none fails the test.
    QAction* Action(const char* name) const
    {
        auto* action = FForm.findChild<QAction*>(QLatin1String(name));
        if (!action)
            qFatal("the frame window has no command %s", name);
        return action;
    }
    void Trigger(const char* name) const { Action(name)->trigger(); }
    QString Caption(const char* name) const { return Action(name)->text(); }

    QString Counter() const { return FForm.findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->text(); }
    bool IsTopmost() const
    {
        return FForm.windowHandle() && FForm.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    }
    // As after start-up or a finished recording: the idle colour, the capture button shown, Start enabled
    // and the window above the others.
    bool LooksIdle() const
    {
        return FForm.FormColor() == TMainForm::IdleColor() &&
               FForm.findChild<QToolButton*>(QStringLiteral("CaptureButton"))->isVisible() &&
               Action("StartCaptureAction")->isEnabled() && IsTopmost();
    }

private:
    TMainForm& FForm;
};
