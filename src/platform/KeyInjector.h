#pragma once

// Synthetic key strokes on the X server through its test extension (XTEST).
class TKeyInjector
{
public:
    TKeyInjector() = delete;

    // Presses and releases the key of a Windows virtual-key code ('A'..'Z', '0'..'9', VK_RETURN, VK_F1...):
    // the code becomes its X key symbol (letters unshifted, as the key itself), the key symbol the key code
    // of the server's current keyboard map. The keys go to whichever window has the input focus. False
    // when there is no X display, no test extension, no known key symbol for the code or no key for it
    // on the keyboard map.
    static bool PressVirtualKey(int virtualKey);

    // The X key symbol of a Windows virtual-key code, 0 for an unknown code.
    static unsigned KeySymOfVirtualKey(int virtualKey);
};
