#include "platform/KeyInjector.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

unsigned TKeyInjector::KeySymOfVirtualKey(int vk)
{
    // Letters: the key's own (lower-case) symbol; a Windows key code carries no shift state either.
    if (vk >= 'A' && vk <= 'Z')
        return unsigned(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9')
        return unsigned(vk);
    if (vk >= 0x60 && vk <= 0x69) // VK_NUMPAD0..9
        return 0xffb0u + unsigned(vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) // VK_F1..F24
        return 0xffbeu + unsigned(vk - 0x70);
    struct TPair
    {
        int Vk;
        unsigned KeySym;
    };
    static constexpr TPair table[] = {
        {0x08, 0xff08}, // BACK: BackSpace
        {0x09, 0xff09}, // TAB
        {0x0C, 0xff0b}, // CLEAR
        {0x0D, 0xff0d}, // RETURN
        {0x10, 0xffe1}, // SHIFT: Shift_L
        {0x11, 0xffe3}, // CONTROL: Control_L
        {0x12, 0xffe9}, // MENU: Alt_L
        {0x13, 0xff13}, // PAUSE
        {0x14, 0xffe5}, // CAPITAL: Caps_Lock
        {0x1B, 0xff1b}, // ESCAPE
        {0x20, 0x0020}, // SPACE
        {0x21, 0xff55}, // PRIOR: Page_Up
        {0x22, 0xff56}, // NEXT: Page_Down
        {0x23, 0xff57}, // END
        {0x24, 0xff50}, // HOME
        {0x25, 0xff51}, // LEFT
        {0x26, 0xff52}, // UP
        {0x27, 0xff53}, // RIGHT
        {0x28, 0xff54}, // DOWN
        {0x2C, 0xff61}, // SNAPSHOT: Print
        {0x2D, 0xff63}, // INSERT
        {0x2E, 0xffff}, // DELETE
        {0x5B, 0xffeb}, // LWIN: Super_L
        {0x5C, 0xffec}, // RWIN: Super_R
        {0x5D, 0xff67}, // APPS: Menu
        {0x6A, 0xffaa}, // MULTIPLY: KP_Multiply
        {0x6B, 0xffab}, // ADD: KP_Add
        {0x6D, 0xffad}, // SUBTRACT: KP_Subtract
        {0x6E, 0xffae}, // DECIMAL: KP_Decimal
        {0x6F, 0xffaf}, // DIVIDE: KP_Divide
        {0x90, 0xff7f}, // NUMLOCK
        {0x91, 0xff14}, // SCROLL: Scroll_Lock
        {0xA0, 0xffe1}, // LSHIFT
        {0xA1, 0xffe2}, // RSHIFT
        {0xA2, 0xffe3}, // LCONTROL
        {0xA3, 0xffe4}, // RCONTROL
        {0xA4, 0xffe9}, // LMENU: Alt_L
        {0xA5, 0xffea}, // RMENU: Alt_R
        {0xBA, 0x003b}, // OEM_1: semicolon (US layout, as the code names it)
        {0xBB, 0x003d}, // OEM_PLUS: equal
        {0xBC, 0x002c}, // OEM_COMMA
        {0xBD, 0x002d}, // OEM_MINUS
        {0xBE, 0x002e}, // OEM_PERIOD
        {0xBF, 0x002f}, // OEM_2: slash
        {0xC0, 0x0060}, // OEM_3: grave
        {0xDB, 0x005b}, // OEM_4: bracketleft
        {0xDC, 0x005c}, // OEM_5: backslash
        {0xDD, 0x005d}, // OEM_6: bracketright
        {0xDE, 0x0027}, // OEM_7: apostrophe
    };
    for (const TPair& pair : table) {
        if (pair.Vk == vk)
            return pair.KeySym;
    }
    return 0;
}

namespace {

struct TConnectionCloser
{
    void operator()(xcb_connection_t* conn) const { xcb_disconnect(conn); }
};

// The key code whose map holds keySym, the unshifted column first; 0 when the keyboard has none.
xcb_keycode_t KeyCodeOf(xcb_connection_t* conn, unsigned keySym)
{
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, uint8_t(count)),
                                       nullptr),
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

bool TKeyInjector::PressVirtualKey(int virtualKey)
{
    const unsigned keySym = KeySymOfVirtualKey(virtualKey);
    if (keySym == 0)
        return false;
    // A connection of its own: the caller's thread need not be the one that owns the toolkit's.
    std::unique_ptr<xcb_connection_t, TConnectionCloser> conn(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(conn.get()))
        return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(conn.get(), &xcb_test_id);
    if (!xtest || !xtest->present)
        return false;
    const xcb_keycode_t code = KeyCodeOf(conn.get(), keySym);
    if (code == 0)
        return false;
    xcb_test_fake_input(conn.get(), XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn.get(), XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip, so that the server has taken both before the connection closes.
    std::free(xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr));
    return !xcb_connection_has_error(conn.get());
}
