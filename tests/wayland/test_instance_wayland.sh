#!/bin/bash
# One copy per Wayland display: in a private headless Wayland desktop a second start of the program, on
# Wayland or on XWayland, hands over to the first and ends; a start in another desktop of the same user
# runs a copy of its own. Runs as root (the desktops need it).
# Usage: test_instance_wayland.sh <fennick binary>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
stage=${2:-outer}

fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits until sway shows a window of this title.
wait_window() {
    for _ in $(seq 1 200); do
        swaymsg -t get_tree | grep -q "\"name\": \"$1\"" && return 0
        sleep 0.1
    done
    return 1
}
# A copy with an empty settings folder of its own.
start() {  # start PLATFORM: runs the program in the background, its pid in $pid
    local config
    config=$(mktemp -d)
    XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=$1 "$program" > "$config/out.log" 2>&1 &
    pid=$!
}
# Waits up to 10 s for a process to end; its exit code, or 124 when it is still running.
ends() {
    for _ in $(seq 1 100); do
        kill -0 "$1" 2> /dev/null || { wait "$1"; return $?; }
        sleep 0.1
    done
    return 124
}

case $stage in
outer)
    exec bash "$here/session/run.sh" -- bash "$0" "$program" first ;;
first)
    start wayland; first=$pid
    wait_window Fennick || fail "the first copy shows no window"
    for platform in wayland xcb; do
        start "$platform"
        code=0; ends "$pid" || code=$?
        [ "$code" = 0 ] || fail "a second copy on $platform in the same desktop did not hand over (exit code $code)"
        kill -0 "$first" || fail "the first copy ended when a copy on $platform started"
    done
    # Another desktop of the same user, started from inside this one: its copy is no second copy.
    bash "$here/session/run.sh" -- bash "$0" "$program" other || fail "the other desktop's copy did not run"
    kill -0 "$first" || fail "the first copy ended"
    kill "$first"
    echo "PASS" ;;
other)
    start wayland
    wait_window Fennick || fail "the other desktop's copy shows no window"
    code=0; ends "$pid" || code=$?
    [ "$code" = 124 ] || fail "the other desktop's copy ended with exit code $code"
    kill "$pid" ;;
esac
