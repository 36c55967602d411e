#pragma once

#include <QString>

class QWindow;

// Keeps one window of ours above the others in a KDE Plasma Wayland session, where a Wayland client cannot ask
// for that itself (Qt::WindowStaysOnTopHint reaches X11 window managers only): a small KWin script, loaded
// through KWin's scripting interface on the session bus, sets keepAbove on that window and on no other. Main
// thread only. Every failure is silent, logged at debug level (category fennick.kwin): the window then stacks as
// it would without.
class TKWinKeepAbove
{
public:
    TKWinKeepAbove() = delete;

    // A Plasma session (XDG_CURRENT_DESKTOP or KDE_FULL_SESSION) whose KWin is on the session bus, and this
    // process on Wayland. Asked once.
    static bool Available();
    // Above: a script stays loaded that keeps the window above, also once KWin maps it after this call; it is
    // unloaded when the window no longer wants that, or when the application quits. Not above: the window stacks
    // as others do again.
    static void Set(QWindow* window, bool above);
    // The script for one window, matched by everything KWin knows of it that we set: the application's id (its
    // resource class), our process and the window's title.
    static QString ScriptText(const QString& appId, qint64 pid, const QString& caption, bool above);
    // The application's id as the Wayland platform gives it to the desktop (the desktop file's name).
    static QString AppId();
};
