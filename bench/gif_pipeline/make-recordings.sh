#!/bin/bash
# Records the benchmark's test material under a private Xvfb: a terminal scrolling text and a browser
# (NetSurf) scrolling a page with photo-like pictures, 100 frames of 800 x 600 each, taken every 150 ms
# with ffmpeg's X11 grabber. Output: <dir>/terminal/NNN.png and <dir>/browser/NNN.png (kept out of git).
# Usage: make-recordings.sh [dir [WxH]]   (needs: bash scripts/install-deps.sh --bench)
# WxH: the size of the frames, 800x600 unless given (bench/long_recording wants 1920x1080).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:-/tmp/fennick-recordings}")
size=${2:-800x600}
width=${size%x*}
height=${size#*x}

if [[ "${FENNICK_IN_DISPLAY:-}" != 1 ]]; then
    mkdir -p "$out"
    FENNICK_IN_DISPLAY=1 exec "$root/scripts/with-display.sh" --size "$((width + 224))x$((height + 168))" -- "$0" "$out" "$size"
fi

grab() { # grab <folder>: 100 frames of the top-left width x height, 100/15 per second
    mkdir -p "$out/$1"
    rm -f "$out/$1"/*.png
    ffmpeg -loglevel error -f x11grab -framerate 100/15 -video_size "$size" -i "$DISPLAY+0,0" \
        -frames:v 100 -start_number 0 "$out/$1/%03d.png"
}

# Terminal: text scrolling in xterm, with pauses as a person reading would make.
xterm -geometry $((width / 7))x$((height / 15))+0+0 -fa Monospace -fs 10 -bg '#1e1e1e' -fg '#d0d0d0' -e bash -c '
    for f in /usr/share/common-licenses/GPL-3 /usr/share/doc/*/copyright; do
        head -c 3000 "$f"; sleep 0.25; done; sleep 100' &
term=$!
sleep 2
grab terminal
kill $term

# Browser: a page of photo-like pictures (plasma fractals and the GNOME wallpapers) between paragraphs.
page=$(mktemp -d)
{
    echo '<html><body style="font-family:sans-serif;margin:20px">'
    n=0
    for src in plasma:fractal plasma:green-blue /usr/share/backgrounds/gnome/wood-d.webp plasma:tomato-steelblue \
               /usr/share/backgrounds/gnome/licorice-l.webp plasma:fractal /usr/share/backgrounds/gnome/adwaita-l.webp \
               plasma:gold-navy; do
        n=$((n + 1))
        # Where the GNOME wallpapers are not installed, a plasma fractal stands in (convert would fail the script).
        [[ "$src" == plasma:* || -f "$src" ]] || src=plasma:fractal
        convert -size 720x420 -seed $n "$src" -resize '720x420^' -gravity center -extent 720x420 -blur 0x1 \
            "$page/p$n.png" 2>/dev/null
        echo "<h2>Picture $n</h2><p>$(head -c 600 /usr/share/common-licenses/GPL-3 | tr '<>&' '   ')</p>"
        echo "<img src=\"p$n.png\" width=720 height=420>"
    done
    echo '</body></html>'
} >"$page/index.html"
netsurf-gtk "file://$page/index.html" >/dev/null 2>&1 &
browser=$!
win=$(xdotool search --sync --onlyvisible --class netsurf | head -1)
xdotool windowmove "$win" 0 0 windowsize "$win" "$width" "$height"
sleep 4
xdotool windowfocus "$win" mousemove $((width / 2)) $((height / 2)) || true
(
    for i in $(seq 1 40); do xdotool click 5; sleep 0.3; [[ $((i % 8)) == 0 ]] && sleep 1; done
) &
scroller=$!
grab browser
kill $scroller $browser 2>/dev/null || true
rm -rf "$page"
echo "recordings in $out"
