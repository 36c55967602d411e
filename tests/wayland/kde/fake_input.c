/* Pointer and keyboard events for a headless KWin, through its org_kde_kwin_fake_input protocol (KWin grants it
 * to any client when KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 is in its environment). The events are its arguments,
 * sent in order, each taken by the compositor before the next:
 *   move X Y       the pointer to a place in logical pixels of the whole layout
 *   press, release the left button
 *   click X Y      move, press, release
 *   key CODE       press and release a key, by its Linux key code (KEY_F8 is 66)
 * Usage: fake_input EVENT...   (run.sh builds it at first use) */
#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

/* A person's events are not simultaneous: a press and a release in one batch can be taken as no click. */
static void pause_ms(long ms)
{
    struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}

static int usage(void)
{
    fprintf(stderr, "usage: fake_input [move X Y | press | release | click X Y | key CODE]...\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake) {
        fprintf(stderr, "fake_input: the compositor offers no org_kde_kwin_fake_input version 4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "fennick tests", "drives a headless test session");
    wl_display_roundtrip(display);

    for (int i = 1; i < argc; ++i) {
        const char* event = argv[i];
        if ((strcmp(event, "move") == 0 || strcmp(event, "click") == 0) && i + 2 < argc) {
            const double x = atof(argv[i + 1]), y = atof(argv[i + 2]);
            i += 2;
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
            if (event[0] == 'c') {
                wl_display_roundtrip(display);
                pause_ms(30);
                org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
                wl_display_roundtrip(display);
                pause_ms(30);
                org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            }
        } else if (strcmp(event, "press") == 0 || strcmp(event, "release") == 0) {
            org_kde_kwin_fake_input_button(fake, BTN_LEFT,
                                           event[0] == 'p' ? WL_POINTER_BUTTON_STATE_PRESSED
                                                           : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (strcmp(event, "key") == 0 && i + 1 < argc) {
            const unsigned code = (unsigned)atoi(argv[++i]);
            org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            pause_ms(30);
            org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else {
            wl_display_disconnect(display);
            return usage();
        }
        wl_display_roundtrip(display);
        pause_ms(30);
    }
    org_kde_kwin_fake_input_destroy(fake);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
