#include "platform/X11GlobalKeys.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

// Caps Lock and Num Lock (Mod2 on every common keyboard map): a grab names its modifiers exactly, so the
// key is grabbed once for each combination of these.
constexpr std::array<unsigned short, 4> LockCombinations{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                         XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr unsigned short LockMasks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

template <typename T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

// The key code whose map holds keySym, the unshifted column first; 0 when the keyboard has none.
xcb_keycode_t KeyCodeOf(xcb_connection_t* connection, unsigned keySym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const TReply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr),
        &std::free);
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perCode = map->keysyms_per_keycode;
    for (int column = 0; column < perCode; ++column) {
        for (int code = 0; code < count; ++code) {
            if (syms[code * perCode + column] == keySym)
                return xcb_keycode_t(setup->min_keycode + code);
        }
    }
    return 0;
}

} // namespace

TX11GlobalKeys::TX11GlobalKeys(QObject* parent) : TGlobalKeys(parent)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    FConnection = connection;
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    FNotifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TX11GlobalKeys::ReadEvents);
}

TX11GlobalKeys::~TX11GlobalKeys()
{
    if (FConnection)
        xcb_disconnect(FConnection); // the server drops the connection's grabs with it
}

unsigned TX11GlobalKeys::KeySymOfKey(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbeu + unsigned(key - Qt::Key_F1);
    // Letters: the key's own (lower-case) symbol; Shift is a modifier of the grab.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return unsigned(key - Qt::Key_A + 'a');
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return unsigned(key);
    struct TPair
    {
        int Key;
        unsigned KeySym;
    };
    static constexpr TPair table[] = {
        {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},    {Qt::Key_Backspace, 0xff08},  {Qt::Key_Return, 0xff0d},
        {Qt::Key_Enter, 0xff8d},    {Qt::Key_Insert, 0xff63}, {Qt::Key_Delete, 0xffff},     {Qt::Key_Pause, 0xff13},
        {Qt::Key_Print, 0xff61},    {Qt::Key_Home, 0xff50},   {Qt::Key_End, 0xff57},        {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},  {Qt::Key_Down, 0xff54},       {Qt::Key_PageUp, 0xff55},
        {Qt::Key_PageDown, 0xff56}, {Qt::Key_Space, 0x0020},  {Qt::Key_ScrollLock, 0xff14}, {Qt::Key_Menu, 0xff67},
    };
    for (const TPair& pair : table) {
        if (pair.Key == key)
            return pair.KeySym;
    }
    return 0;
}

unsigned TX11GlobalKeys::ModifierMaskOf(Qt::KeyboardModifiers modifiers)
{
    unsigned mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

TGlobalKeys::TGrab TX11GlobalKeys::Grab(int id, const QKeySequence& sequence)
{
    if (!FConnection || sequence.isEmpty())
        return TGrab::Unsupported;
    const QKeyCombination combination = sequence[0];
    const unsigned keySym = KeySymOfKey(combination.key());
    const xcb_keycode_t code = keySym ? KeyCodeOf(FConnection, keySym) : 0;
    if (code == 0)
        return TGrab::Unsupported;
    const TKey key{code, static_cast<unsigned short>(ModifierMaskOf(combination.keyboardModifiers()))};
    if (const auto held = FGrabbed.constFind(id);
        held != FGrabbed.constEnd() && held->Code == key.Code && held->Modifiers == key.Modifiers)
        return TGrab::Taken;
    Release(id);

    // Every combination is asked for before any answer is read: one round trip, not four.
    std::array<xcb_void_cookie_t, LockCombinations.size()> cookies{};
    for (std::size_t i = 0; i < LockCombinations.size(); ++i)
        cookies[i] = xcb_grab_key_checked(FConnection, 1, FRoot, key.Modifiers | LockCombinations[i], key.Code,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        // BadAccess: another client grabbed this combination first.
        if (xcb_generic_error_t* error = xcb_request_check(FConnection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Half a key would work only with some lights on: none of it stays.
        Ungrab(key);
        return TGrab::InUse;
    }
    FGrabbed.insert(id, key);
    // The answers' round trips may have read events along with them; the notifier will not see those.
    QMetaObject::invokeMethod(this, &TX11GlobalKeys::ReadEvents, Qt::QueuedConnection);
    return TGrab::Taken;
}

void TX11GlobalKeys::Ungrab(const TKey& key)
{
    for (const unsigned short locks : LockCombinations)
        xcb_ungrab_key(FConnection, key.Code, FRoot, key.Modifiers | locks);
    xcb_flush(FConnection);
}

void TX11GlobalKeys::Release(int id)
{
    const auto held = FGrabbed.constFind(id);
    if (held == FGrabbed.constEnd())
        return;
    const TKey key = *held;
    FGrabbed.erase(held);
    // Another id on the same key keeps it.
    for (const TKey& other : std::as_const(FGrabbed)) {
        if (other.Code == key.Code && other.Modifiers == key.Modifiers)
            return;
    }
    Ungrab(key);
}

bool TX11GlobalKeys::IsGrabbed(int id) const
{
    return FGrabbed.contains(id);
}

void TX11GlobalKeys::ReadEvents()
{
    QList<int> pressed;
    while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const unsigned short modifiers = press->state & ~LockMasks & 0xff;
            for (auto held = FGrabbed.constBegin(); held != FGrabbed.constEnd(); ++held) {
                if (held->Code == press->detail && held->Modifiers == modifiers)
                    pressed += held.key();
            }
        }
        std::free(event);
    }
    // After the queue is empty: a handler may grab or release keys, which talks to the server.
    for (const int id : pressed)
        Q_EMIT Activated(id);
}
