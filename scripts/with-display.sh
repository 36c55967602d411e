#!/bin/bash
# Runs one command with a clean environment of its own:
#   --offscreen  Qt's offscreen platform, no X server
#   (default)    a private Xvfb (1280x1024x24) started for this command alone
#   --wm         the same, with openbox managing the windows
#   --dbus       a private D-Bus session bus
# Every run gets an empty XDG_CONFIG_HOME, so settings never leak between tests or from the user.
# Usage: with-display.sh [--offscreen] [--wm] [--dbus] [--size WxH] -- command [args...]
set -euo pipefail

offscreen=0 wm=0 dbus=0 size=1280x1024
while [[ $# -gt 0 ]]; do
    case "$1" in
    --offscreen) offscreen=1 ;;
    --wm) wm=1 ;;
    --dbus) dbus=1 ;;
    --size) size="$2"; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
    shift
done
[[ $# -gt 0 ]] || { echo "with-display.sh: no command" >&2; exit 2; }

work=$(mktemp -d /tmp/fennick-run.XXXXXX)
xvfb_pid="" wm_pid=""
cleanup() {
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER
# Its own display is X11 (or none), whatever session started it: the program must not take it for Wayland.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

if [[ $offscreen == 1 ]]; then
    export QT_QPA_PLATFORM=offscreen
    unset DISPLAY
else
    export QT_QPA_PLATFORM=xcb
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 200); do
        [[ -s "$work/display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
        sleep 0.05
    done
    [[ -s "$work/display" ]] || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    if [[ $wm == 1 ]]; then
        openbox --sm-disable >"$work/wm.log" 2>&1 &
        wm_pid=$!
        # Wait until the window manager has announced itself on the root window.
        for _ in $(seq 1 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.05
        done
    fi
fi

if [[ $dbus == 1 ]]; then
    dbus-run-session -- "$@"
else
    "$@"
fi
