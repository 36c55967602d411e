#pragma once

#include <QKeySequence>
#include <QObject>

// Keys taken from the whole desktop: pressed whichever window has the focus, they come here and to no other
// program. Each key has a number the caller chooses; Activated names it. A key is held only between its
// Grab and its Release, so the caller takes a key only while its command can run. Main thread only.
class TGlobalKeys : public QObject
{
    Q_OBJECT
public:
    enum class TGrab
    {
        Taken,       // the key is ours now (or was already)
        InUse,       // another program holds it
        Unsupported, // the window system gives no program the keys of others (Wayland), or no such key
    };

    using QObject::QObject;

    // Takes `key` (its first combination) for `id`, in place of the one id had.
    virtual TGrab Grab(int id, const QKeySequence& key) = 0;
    // Gives id's key back to the desktop; nothing when it holds none.
    virtual void Release(int id) = 0;
    virtual bool IsGrabbed(int id) const = 0;

Q_SIGNALS:
    void Activated(int id);
};
