#!/usr/bin/python3
"""Answers the screen-cast picker of xdg-desktop-portal-gnome through AT-SPI, the way a person would: the first
monitor in its list, then Share. Watches for as long as it runs; one line per picker answered goes to --log.
Its keyboard is out of reach (the shell's RemoteDesktop keys do not get to it), its buttons are not.
  picker.py --log FILE [--delay S]   watch and answer, S seconds after the picker shows (run.sh starts it)
  picker.py --dump          print what AT-SPI shows of the portal's windows now, to see why an answer fails
"""
import argparse
import sys
import time

import pyatspi

PORTAL = 'xdg-desktop-portal-gnome'


def walk(node, depth=0):
    yield node, depth
    try:
        children = list(node)
    except Exception:  # a node that went away while being read
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def portal_apps():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == PORTAL:
            yield app


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def picker_windows():
    for app in portal_apps():
        for window in app:
            if window is not None and showing(window):
                yield window


def click(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ('click', 'activate', 'press', 'toggle'):
            return action.doAction(i)
    return action.nActions > 0 and action.doAction(0)


def answer(window):
    """Selects the first screen and presses Share; the screen's name, or None when the window is no picker."""
    nodes = [node for node, _ in walk(window)]
    # GTK 4 names a button by its mnemonic and its label: "_Share Share".
    share = [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and 'Share' in n.name.replace('_', '').split()]
    if not share:
        return None
    # The monitors are rows of a list (GtkListBox): select the first one through the list, else activate the row.
    # (Not a check box: "Remember this selection" is one, and must stay ticked for the restore token.)
    rows = [n for n in nodes if n.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_RADIO_BUTTON)]
    lists = [n for n in nodes if n.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX)]
    chosen = None
    for lst in lists:
        try:
            lst.querySelection().selectChild(0)
            chosen = lst[0]
            break
        except Exception:
            pass
    if chosen is None and rows:
        chosen = rows[0]
        click(chosen)
    time.sleep(0.3)
    click(share[0])
    return chosen.name if chosen is not None and chosen.name else '(first row)'


def dump():
    for window in picker_windows():
        for node, depth in walk(window):
            try:
                actions = node.queryAction()
                names = [actions.getName(i) for i in range(actions.nActions)]
            except Exception:
                names = []
            print('  ' * depth + f'{node.getRoleName()} "{node.name}" {names}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--log')
    parser.add_argument('--dump', action='store_true')
    parser.add_argument('--delay', type=float, default=0)
    args = parser.parse_args()
    if args.dump:
        dump()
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
                screen = answer(window)
            except Exception as error:  # the window closed under us, or the tree changed: try again
                print(f'picker not answered yet: {error}', flush=True)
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
