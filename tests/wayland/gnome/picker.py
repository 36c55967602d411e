#!/usr/bin/python3
"""Answers the screen-cast picker of xdg-desktop-portal-gnome through AT-SPI, the way a person would: the first
monitor in its list, then Share. Watches for as long as it runs; one line per picker answered goes to --log.
Its keyboard is out of reach (the shell's RemoteDesktop keys do not get to it), its buttons are not.
  picker.py --log FILE [--delay S]   watch and answer, S seconds after the picker shows (run.sh starts it)
  picker.py --dump          print what AT-SPI shows of the portal's windows now, to see why an answer fails
"""
import argparse
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from pickers import walk, watch  # noqa: E402

PORTAL = 'xdg-desktop-portal-gnome'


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
    return watch(picker_windows, answer, args.delay, args.log)


if __name__ == '__main__':
    sys.exit(main())
