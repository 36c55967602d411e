#pragma once

#include "platform/GlobalKeys.h"

#include <QMap>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Keys grabbed on the X root window, through a connection of its own whose events a socket notifier
// reads: the toolkit's connection and its event filters stay out of it. A key is grabbed with every
// combination of the lock modifiers (Caps Lock, Num Lock), so that it works whatever lights are on.
class TX11GlobalKeys final : public TGlobalKeys
{
    Q_OBJECT
public:
    // Connects to the display of DISPLAY; without one every Grab is Unsupported.
    explicit TX11GlobalKeys(QObject* parent = nullptr);
    ~TX11GlobalKeys() override;

    TGrab Grab(int id, const QKeySequence& key) override;
    void Release(int id) override;
    bool IsGrabbed(int id) const override;

    // The X key symbol of a Qt key (Qt::Key_F8 ...), 0 for a key we have no symbol for.
    static unsigned KeySymOfKey(int key);
    // The X modifier mask of Qt's modifiers (Shift, Control, Alt, Meta).
    static unsigned ModifierMaskOf(Qt::KeyboardModifiers modifiers);

private:
    struct TKey
    {
        unsigned char Code = 0;
        unsigned short Modifiers = 0;
    };
    void ReadEvents();
    void Ungrab(const TKey& key);

    xcb_connection_t* FConnection = nullptr;
    unsigned FRoot = 0;
    QSocketNotifier* FNotifier = nullptr;
    QMap<int, TKey> FGrabbed;
};
