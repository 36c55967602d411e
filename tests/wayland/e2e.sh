#!/bin/bash
# The real program records end to end in a private headless Wayland desktop. Runs as root (the desktops' run.sh
# need it), on a build made before.
#   sway:  on Wayland at output scales 1 and 1.25, then on XWayland at 1 and 1.75 (tests/wayland/session/run.sh).
#   sway-dual: two sway outputs side by side, the frame on the second, at scale 1.5 on Wayland and 1 on XWayland:
#          the first recording shares the other output (the program must say so and forget it), the next one
#          asks again and records, the third reuses the restore token, the fourth moves the frame off the shared
#          output (the program must say so and keep the frames).
#   gnome: gnome-shell 43 headless (tests/wayland/gnome/run.sh), on Wayland and on XWayland at scales 1 and 1.25
#          (mutter's fractional scaling): the first recording through the portal's picker, the second with the
#          restore token and no picker (on XWayland at 1.25 it may start before the frame's marker shows: its pictures
#          must still have the opening's pixel size, not its logical one).
#   kde:   KDE Plasma's KWin 5.27 headless (tests/wayland/kde/run.sh), on Wayland and on XWayland: its shared screen
#          sends no picture, so the program must say so; the picker, the token, the frame's stacking and opening.
# Usage: tests/wayland/e2e.sh [build dir, default build] [sway|sway-dual|gnome|kde; default all but kde]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
desktops=("${2:-sway}")
# kde is run on its own (`e2e.sh BUILD kde`): its picker answerer misses KDE's picker in some runs (AT-SPI reports the
# window's objects gone, and the answer is not found again), which would make CI fail at random.
[ $# -ge 2 ] || desktops=(sway sway-dual gnome)
export FENNICK_BIN_DIR=$build/bin
failed=0
for desktop in "${desktops[@]}"; do
    case $desktop in
        # Both fractional scales, one on each window system (sway-dual has 1.5).
        sway) runs=("wayland 1" "wayland 1.25" "xcb 1" "xcb 1.75") ;;
        sway-dual) runs=("wayland 1.5" "xcb 1") ;;
        gnome)
            runs=("wayland 1" "xcb 1" "wayland 1.25" "xcb 1.25")
            ;;
        kde) runs=("wayland 1" "xcb 1") ;;
        *) echo "e2e.sh: no desktop called $desktop (sway, sway-dual, gnome or kde)" >&2; exit 2 ;;
    esac
    started=$SECONDS
    desktop_failed=0
    for run in "${runs[@]}"; do
        read -r platform scale <<<"$run"
        if [ "$desktop" = sway ]; then
            session=(bash "$root/tests/wayland/session/run.sh" --scale "$scale")
            echo "== $desktop: the program on $platform, output scale $scale"
        elif [ "$desktop" = sway-dual ]; then
            session=(bash "$root/tests/wayland/session/run.sh" --outputs 2 --scale "$scale")
            echo "== $desktop ($(sway --version 2>/dev/null), two headless outputs): the program on $platform, output scale $scale"
        elif [ "$desktop" = kde ]; then
            # As on GNOME, the picker is answered after 2 s. (The installed kwin_wayland cannot run here to say its
            # version: run.sh runs a copy and prints it.)
            session=(bash "$root/tests/wayland/kde/run.sh" --picker-delay 2)
            echo "== $desktop (kwin_wayland $(dpkg-query -W -f='${Version}' kwin-wayland 2>/dev/null || echo missing), headless): the program on $platform"
        else
            # The picker is answered after 2 s, so that the test sees the frame wait for it.
            session=(bash "$root/tests/wayland/gnome/run.sh" --picker-delay 2 --scale "$scale")
            echo "== $desktop ($(gnome-shell --version 2>/dev/null || echo 'gnome-shell missing'), headless): the program on $platform, scale $scale"
        fi
        # A run takes about half a minute (GNOME's two recordings a little more); the bound keeps a hung one from
        # holding CI.
        if ! FENNICK_PROGRAM_PLATFORM=$platform timeout 150 "${session[@]}" -- \
            env QT_QPA_PLATFORM=wayland "$FENNICK_BIN_DIR/test_recording_wayland"; then
            echo "== FAILED: $desktop, the program on $platform, output scale $scale"
            desktop_failed=1
        fi
    done
    echo "== $desktop took $((SECONDS - started)) s"
    if [ $desktop_failed = 0 ]; then echo "e2e $desktop: passed"; else echo "e2e $desktop: FAILED"; failed=1; fi
done
exit $failed
