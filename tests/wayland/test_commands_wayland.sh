#!/bin/bash
# The commands for the running copy in a private headless Wayland desktop, where no program may take the
# desktop's keys and a key of the desktop runs `fennick --toggle` instead: with no copy running it ends with
# 1 and opens nothing; with one, --toggle twice makes a recording, which the editor saves as a GIF of several
# frames. Runs as root (the desktop needs it).
# Usage: test_commands_wayland.sh <fennick binary>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
stage=${2:-outer}

fail() { echo "FAIL: $*" >&2; exit 1; }
has_window() { swaymsg -t get_tree | grep -q "\"name\": \"$1\""; }
# Waits up to 20 s until sway shows a window of this title.
wait_window() {
    for _ in $(seq 1 200); do
        has_window "$1" && return 0
        sleep 0.1
    done
    return 1
}

case $stage in
outer)
    exec bash "$here/session/run.sh" -- bash "$0" "$program" inner ;;
inner)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/config/Orvath"
    # The help stays closed (the program has run before); English titles.
    printf '[Options]\nProgramFirstRun=1\nLanguage=en-US\nOptimizeGifOnSave=0\n' > "$work/config/Orvath/Fennick.conf"
    export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=wayland

    code=0; "$program" --toggle 2> "$work/err" || code=$?
    [ "$code" = 1 ] || fail "--toggle without a running copy ended with $code"
    [ "$(wc -l < "$work/err")" = 1 ] || fail "--toggle without a running copy said: $(cat "$work/err")"
    sleep 1
    ! has_window Fennick || fail "--toggle without a running copy opened a window"

    # A keyboard on the headless seat for the whole run, so that no key of a short wtype is lost.
    wtype -s 600000 &
    keyboard=$!
    (cd "$work" && exec "$program") > "$work/fennick.log" 2>&1 &
    fennick=$!
    trap 'kill $keyboard $fennick 2> /dev/null; rm -rf "$work"' EXIT
    wait_window Fennick || fail "the program shows no window"

    "$program" --toggle || fail "the first --toggle was not taken"
    sleep 3
    "$program" --toggle || fail "the second --toggle was not taken"
    wait_window Editor || fail "no editor after the second --toggle; windows: $(swaymsg -t get_tree | grep '"name": "' | tr -s ' ')"
    ! has_window "Sorry, an error occurred…" || fail "the program could not record: $(cat "$work/fennick.log")"

    sleep 0.5
    wtype -k Return
    wait_window "Save As" || fail "Enter in the editor opened no save dialog"
    sleep 0.3
    wtype -k Return
    for _ in $(seq 1 100); do
        [ -s "$work/Fennick.gif" ] && break
        sleep 0.1
    done
    [ -s "$work/Fennick.gif" ] || fail "nothing saved: $(ls "$work")"
    frames=$(identify "$work/Fennick.gif" | wc -l)
    [ "$frames" -ge 5 ] || fail "the recording has $frames frames"
    echo "PASS: --toggle twice recorded $frames frames" ;;
esac
