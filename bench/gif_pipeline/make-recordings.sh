#!/bin/bash
# Records the benchmark's test material under a private Xvfb, taken every 150 ms with ffmpeg's X11 grabber.
#   default:        800 x 600, 100 frames: terminal (xterm scrolling text), browser (NetSurf scrolling a page
#                   with photo-like pictures)
#   --size hd:      1920 x 1080, 80 frames: browser, terminal (coloured anti-aliased text), video (a camera
#                   pan and zoom over a photo-like picture, played by ffplay), desktop (windows moved over a
#                   photo-like background)
#   lighterm:       (either size, on request) xterm with a light background and an anti-aliased font: `top`
#                   refreshing, then a coloured `ls -lR` scrolling fast. Text scrolling over a still background
#                   is where importing a frame with the one before can cost most.
# Output: <dir>/<recording>/NNN.png (kept out of git).
# Usage: make-recordings.sh [--size hd] [dir] [recording...]   (needs: bash scripts/install-deps.sh --bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
size=small
if [[ "${1:-}" == "--size" ]]; then
    size=$2
    shift 2
fi
out=$(realpath -m "${1:-/tmp/fennick-recordings}")
shift || true
wanted=("$@")
if [[ $size == hd ]]; then
    W=1920 H=1080 FRAMES=80
else
    W=800 H=600 FRAMES=100
fi
[[ ${#wanted[@]} -gt 0 ]] || if [[ $size == hd ]]; then wanted=(browser terminal video desktop); else wanted=(terminal browser); fi

if [[ "${FENNICK_IN_DISPLAY:-}" != 1 ]]; then
    mkdir -p "$out"
    screen=1024x768
    [[ $size == hd ]] && screen=${W}x${H}
    FENNICK_IN_DISPLAY=1 exec "$root/scripts/with-display.sh" --size "$screen" -- "$0" --size "$size" "$out" \
        "${wanted[@]}"
fi

grab() { # grab <folder>: FRAMES frames of the top-left W x H, 100/15 per second
    mkdir -p "$out/$1"
    rm -f "$out/$1"/*.png
    # Into a fast lossless stream first: writing PNGs of full-HD frames while grabbing falls behind, and the
    # grabber then repeats frames instead of taking new ones.
    ffmpeg -loglevel error -f x11grab -framerate 100/15 -video_size ${W}x${H} -i "$DISPLAY+0,0" \
        -frames:v $FRAMES -c:v libx264rgb -qp 0 -preset ultrafast "$tmp/grab.mkv"
    ffmpeg -loglevel error -i "$tmp/grab.mkv" -fps_mode passthrough -frames:v $FRAMES -start_number 0 \
        "$out/$1/%03d.png"
    rm -f "$tmp/grab.mkv"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A photo-like picture: a plasma fractal, softened, with a little grain as a camera gives.
photo() { # photo <w> <h> <seed> <source> <file>
    local src=$4
    [[ $src == plasma:* || -f $src ]] || src=plasma:fractal
    convert -size "$1x$2" -seed "$3" "$src" -resize "$1x$2^" -gravity center -extent "$1x$2" -blur 0x1 \
        -attenuate 0.3 +noise Gaussian "$5" 2>/dev/null
}

place() { # place <pid-or-class>: waits for the window and moves it to 0,0 at W x H
    local win
    win=$(xdotool search --sync --onlyvisible --class "$1" | head -1)
    xdotool windowmove "$win" 0 0 windowsize "$win" "$W" "$H"
    echo "$win"
}

record_terminal() {
    if [[ $size == hd ]]; then
        # Coloured, anti-aliased text: every word in a colour of its own, over a dark background.
        xterm -geometry 200x60+0+0 -fa Monospace -fs 11 -bg '#1e1e1e' -fg '#d0d0d0' -e bash -c '
            n=0
            for f in /usr/share/common-licenses/GPL-3 /usr/share/doc/*/copyright; do
                head -c 2500 "$f" | while read -r line; do
                    out=""
                    for w in $line; do n=$(( (n * 7 + 3) % 216 )); out+=$(printf "\e[38;5;%dm%s " $((16 + n)) "$w"); done
                    printf "%s\e[0m\n" "$out"
                done
                sleep 0.25
            done; sleep 100' &
    else
        xterm -geometry 112x40+0+0 -fa Monospace -fs 10 -bg '#1e1e1e' -fg '#d0d0d0' -e bash -c '
            for f in /usr/share/common-licenses/GPL-3 /usr/share/doc/*/copyright; do
                head -c 3000 "$f"; sleep 0.25; done; sleep 100' &
    fi
    local term=$!
    sleep 2
    [[ $size == hd ]] && place xterm >/dev/null
    sleep 1
    grab terminal
    kill $term
}

record_lighterm() {
    local geometry=100x37
    [[ $size == hd ]] && geometry=210x62
    xterm -geometry $geometry+0+0 -fa Monospace -fs 11 -bg '#fdf6e3' -fg '#303030' -e bash -c '
        top -d 0.3 -n 18
        ls -lR --color=always /usr/bin /usr/lib/x86_64-linux-gnu /etc |
            awk "{ print; if (NR % 6 == 0) { fflush(); system(\"sleep 0.05\") } }"; sleep 100' &
    local term=$!
    sleep 1
    place xterm >/dev/null
    grab lighterm
    kill $term 2>/dev/null || true
}

record_browser() {
    # A page of photo-like pictures between paragraphs.
    local pw=720 ph=420
    [[ $size == hd ]] && pw=1280 ph=760
    {
        echo '<html><body style="font-family:sans-serif;margin:20px">'
        local n=0
        for src in plasma:fractal plasma:green-blue /usr/share/backgrounds/gnome/wood-d.webp \
                   plasma:tomato-steelblue /usr/share/backgrounds/gnome/licorice-l.webp plasma:fractal \
                   /usr/share/backgrounds/gnome/adwaita-l.webp plasma:gold-navy; do
            n=$((n + 1))
            photo $pw $ph $n "$src" "$tmp/p$n.png"
            echo "<h2>Picture $n</h2><p>$(head -c 600 /usr/share/common-licenses/GPL-3 | tr '<>&' '   ')</p>"
            echo "<img src=\"p$n.png\" width=$pw height=$ph>"
        done
        echo '</body></html>'
    } >"$tmp/index.html"
    netsurf-gtk "file://$tmp/index.html" >/dev/null 2>&1 &
    local browser=$!
    local win
    win=$(place netsurf)
    sleep 4
    xdotool windowfocus "$win" mousemove $((W / 2)) $((H / 2)) || true
    (
        if [[ $size == hd ]]; then
            for i in $(seq 1 150); do xdotool click 5; sleep 0.1; [[ $((i % 30)) == 0 ]] && sleep 1; done
        else
            for i in $(seq 1 40); do xdotool click 5; sleep 0.3; [[ $((i % 8)) == 0 ]] && sleep 1; done
        fi
    ) &
    local scroller=$!
    grab browser
    kill $scroller $browser 2>/dev/null || true
}

record_video() {
    # A camera moving over a photo, with film grain: every pixel changes in every frame. Made by ffmpeg
    # directly: a player on a loaded Xvfb shows too few of its frames.
    photo 3200 1800 11 plasma:fractal "$tmp/scene.png"
    mkdir -p "$out/video"
    rm -f "$out/video"/*.png
    ffmpeg -loglevel error -y -loop 1 -i "$tmp/scene.png" -vf \
        "zoompan=z='1.2+0.2*sin(on/20)':x='(iw-iw/zoom)*(0.5+0.45*sin(on/30))':y='(ih-ih/zoom)*(0.5+0.4*cos(on/25))':d=1:s=${W}x${H}:fps=25,noise=alls=6:allf=t" \
        -frames:v $FRAMES -start_number 0 "$out/video/%03d.png"
}

record_desktop() {
    # Windows dragged over a photo-like background.
    photo $W $H 5 plasma:green-blue "$tmp/desk.png"
    ffplay -loglevel error -noborder -left 0 -top 0 -x $W -y $H "$tmp/desk.png" &
    local background=$!
    xdotool search --sync --onlyvisible --name desk.png >/dev/null
    sleep 1
    xterm -geometry 90x30+100+100 -fa Monospace -fs 10 -e bash -c 'ls -l --color=always /usr/bin | head -200; sleep 100' &
    local t1=$!
    xterm -geometry 70x20+900+500 -fa Sans -fs 12 -bg '#f0f0e8' -fg '#202020' -e bash -c 'cat /usr/share/common-licenses/GPL-3; sleep 100' &
    local t2=$!
    sleep 2
    local w1 w2
    w1=$(xdotool search --sync --onlyvisible --pid $t1 | head -1)
    w2=$(xdotool search --sync --onlyvisible --pid $t2 | head -1)
    # Without a window manager the background may have come up last, over the windows.
    xdotool windowraise "$w1" windowraise "$w2"
    (
        for i in $(seq 0 120); do
            xdotool windowmove "$w1" $((100 + i * 8)) $((100 + (i * 5) % 300))
            xdotool windowmove "$w2" $((900 - i * 6)) $((500 - (i * 3) % 250))
            sleep 0.1
            [[ $((i % 20)) == 0 ]] && sleep 0.8
        done
    ) &
    local mover=$!
    grab desktop
    kill $mover $t1 $t2 $background 2>/dev/null || true
}

for r in "${wanted[@]}"; do
    "record_$r"
done
echo "recordings in $out"
