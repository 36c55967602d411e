// For tests/wayland/gnome/run.sh only; never install it in a real session. The shell refuses Eval (and
// so any way to read or move windows) to all callers unless it runs in unsafe mode; the tests need it.
const Clutter = imports.gi.Clutter;
const Main = imports.ui.main;

function init() {}

function enable() {
    global.context.unsafe_mode = true;
    // The shell starts in the overview, and as root it greets with a banner over the top of the screen:
    // both would cover the windows the tests look at.
    Main.messageTray.bannerBlocked = true;
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();

    // A keyboard and a pointer for the tests' keys and clicks (GnomeDriver.h). Made here, well before the first
    // key: the seat drops the events of a device made just before them.
    const seat = Clutter.get_default_backend().get_default_seat();
    Main.fennickTestKeyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    Main.fennickTestPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
}

function disable() {}
