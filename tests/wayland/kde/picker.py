#!/usr/bin/python3
"""Answers the screen-cast picker of xdg-desktop-portal-kde the way a person would: a click on the first real
screen's tile (not "New Virtual Output", which would make a new output), then Share. The tiles take no AT-SPI
action, so the click goes through KWin's fake input (run.sh's fake_input); the buttons answer to AT-SPI. Watches
for as long as it runs; one line per picker answered goes to --log.
  picker.py --log FILE --fake-input PATH [--delay S]   watch and answer, S seconds after the picker shows
  picker.py --dump [--app NAME]   print what AT-SPI shows of the portal's windows now (or of another
                                  application's), to see why an answer fails; the tests read a program's texts so
"""
import argparse
import subprocess
import sys
import time

import dbus
import pyatspi

PORTAL = 'xdg-desktop-portal-kde'
NEW_OUTPUT = 'New Virtual Output'


def walk(node, depth=0):
    yield node, depth
    try:
        children = list(node)
    except Exception:  # a node that went away while being read
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def picker_windows(application=PORTAL):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == application:
            for window in app:
                if window is not None and has_state(window, pyatspi.STATE_SHOWING):
                    yield window


def label_of(node):
    return ' '.join(n.name for n, _ in walk(node) if n.getRoleName() == 'label' and n.name)


def window_frame(caption):
    """The frame rectangle KWin gives the window whose caption starts with `caption`: x, y, width, height."""
    kwin = dbus.SessionBus()
    runner = kwin.get_object('org.kde.KWin', '/WindowsRunner')
    for match in runner.Match(caption, dbus_interface='org.kde.krunner1'):
        if str(match[1]).startswith(caption):
            uuid = str(match[0]).split('_', 1)[1]
            info = kwin.get_object('org.kde.KWin', '/KWin').getWindowInfo(uuid, dbus_interface='org.kde.KWin')
            return [int(info[key]) for key in ('x', 'y', 'width', 'height')]
    return None


def answer(window, fake_input):
    """Picks the first screen and presses Share; the screen's label, or None when the window is no picker."""
    nodes = [node for node, _ in walk(window)]
    share = [n for n in nodes if n.getRoleName() == 'push button' and n.name == 'Share']
    tiles = [n for n in nodes if n.getRoleName() == 'list item' and has_state(n, pyatspi.STATE_SHOWING)]
    screens = [t for t in tiles if label_of(t) != NEW_OUTPUT]
    if not share or not screens:
        return None
    tile = screens[0]
    if not has_state(tile, pyatspi.STATE_CHECKED):
        # On Wayland AT-SPI's "desktop" places are inside the window (its window places are wrong in Qt 5); KWin
        # gives the window's frame, whose title bar lies above the content.
        frame = window_frame(window.name)
        content = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = tile.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if frame is None:
            raise RuntimeError(f'KWin shows no window "{window.name}"')
        x = frame[0] + (frame[2] - content.width) // 2 + box.x + box.width // 2
        y = frame[1] + (frame[3] - content.height) + box.y + box.height // 2
        subprocess.run([fake_input, 'click', str(x), str(y)], check=True, timeout=10)
        time.sleep(0.3)
        if not has_state(tile, pyatspi.STATE_CHECKED):
            raise RuntimeError(f'the click at {x},{y} did not pick the screen')
    share[0].queryAction().doAction(0)
    return label_of(tile) or '(the first screen)'


def dump(application):
    for window in picker_windows(application):
        for node, depth in walk(window):
            try:
                actions = node.queryAction()
                names = [actions.getName(i) for i in range(actions.nActions)]
            except Exception:
                names = []
            states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
            print('  ' * depth + f'{node.getRoleName()} "{node.name}" {names} {states}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--log')
    parser.add_argument('--fake-input')
    parser.add_argument('--dump', action='store_true')
    parser.add_argument('--app', default=PORTAL)
    parser.add_argument('--delay', type=float, default=0)
    args = parser.parse_args()
    if args.dump:
        dump(args.app)
        return 0
    print('watching', flush=True)
    answered = set()
    seen = {}
    while True:
        for window in picker_windows():
            key = hash(window)
            if key in answered:
                continue
            # A person takes a moment: a test can look at the program while the picker waits.
            if time.monotonic() - seen.setdefault(key, time.monotonic()) < args.delay:
                continue
            try:
                screen = answer(window, args.fake_input)
            except Exception as error:  # the window closed under us, or is not placed yet: try again
                print(f'picker not answered yet: {error}', flush=True)
                time.sleep(0.5)
                continue
            if screen is None:
                continue
            answered.add(key)
            line = f'{time.strftime("%H:%M:%S")} shared {screen}'
            print(line, flush=True)
            if args.log:
                with open(args.log, 'a', encoding='utf-8') as log:
                    log.write(line + '\n')
        time.sleep(0.2)


if __name__ == '__main__':
    sys.exit(main())
