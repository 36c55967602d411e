#!/bin/bash
# The real program records 60 s of a changing screen (a terminal printing without pause) through a
# 1280 x 1024 opening under a private Xvfb; prints its resident memory every 10 s and the time from F10
# to the editor's window. Usage: e2e.sh <build dir> [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "$1")
seconds=${2:-60}

if [[ "${FENNICK_IN_DISPLAY:-}" != 1 ]]; then
    FENNICK_IN_DISPLAY=1 exec "$root/scripts/with-display.sh" --wm --size 1400x1100 -- "$0" "$build" "$seconds"
fi

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME/Orvath"
# The frame window at the top left, its opening 1280 x 1024 (the window is 63 wider and 14 taller).
# ProgramFirstRun=1 means "has run before": with 0 the help would open over the recorded screen.
printf '[Options]\nProgramFirstRun=1\nMainFormLeft=0\nMainFormTop=0\nMainFormWidth=1343\nMainFormHeight=1038\n' \
    >"$XDG_CONFIG_HOME/Orvath/Fennick.conf"

# A screen that changes all the time, as a busy terminal's would, without taking a core of its own: 40 other
# lines every 0.1 s (the same 40 lines each time would leave the screen still between two copies).
xterm -geometry 180x70+0+0 -fa Monospace -fs 10 -e bash -c 'while true; do find /usr/share -maxdepth 3 | shuf -n 40; sleep 0.1; done' &
sleep 1
"$build/bin/fennick" &
pid=$!
frame=$(xdotool search --sync --onlyvisible --name '^Fennick$' | head -1)
sleep 1
rss() { awk '/VmRSS/ { printf "%.0f MB", $2 / 1024 }' "/proc/$pid/status"; }
echo "before F8: $(rss)"
xdotool windowactivate --sync "$frame" key F8
for ((t = 10; t <= seconds; t += 10)); do
    sleep 10
    echo "after $t s: $(rss)"
done
start=$(date +%s.%N)
xdotool windowactivate --sync "$frame" key F10
# Polled: windows that come and go meanwhile (the progress dialog) can fail a waiting search.
until xdotool search --onlyvisible --name '^(Editor|编辑器)$' >/dev/null 2>&1; do sleep 0.05; done
end=$(date +%s.%N)
# E2E_SHOT=file.png: a picture of the screen with the editor (its frame count), to check the run.
if [[ -n "${E2E_SHOT:-}" ]]; then sleep 1; import -window root "$E2E_SHOT"; fi
echo "F10 to the editor: $(echo "$end - $start" | bc) s; peak: $(awk '/VmHWM/ { printf "%.0f MB", $2 / 1024 }' "/proc/$pid/status")"
kill $pid
