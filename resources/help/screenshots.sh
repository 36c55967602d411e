#!/bin/bash
# Takes the help's pictures from the real program on a private Xvfb with a window manager:
#   bash resources/help/screenshots.sh build/bin/fennick [folder]   (default: this folder)
# frame.png: the frame over a desktop; editor.png: the editor after a short recording.
# With FENNICK_SHOT_LANGUAGE=de-DE (any culture but en-US) the program runs in that language and writes only
# editor-de-DE.png, for that language's page: the frame shows no text, so frame.png serves every page.
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
    program=$(realpath "$1")
    here=$(dirname "$(realpath "$0")")
    out=$(realpath "${2:-$here}")
    exec "$here/../../scripts/with-display.sh" --wm -- bash "$here/screenshots.sh" --inside "$program" "$out"
fi
program=$2 out=$3
language=${FENNICK_SHOT_LANGUAGE:-en-US}
suffix=""
[[ $language != en-US ]] && suffix="-$language"
# The editor is found by its title, which is translated: the catalog beside the program names it.
editor_title=$(python3 -c 'import json, sys
print(json.load(open(sys.argv[1], encoding="utf-8")).get(sys.argv[2], {}).get("PreviewForm", {}).get(".Caption", ""))' \
    "$(dirname "$program")/I18n/fennick.i18n" "$language" 2>/dev/null || true)
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# Something to record: a desktop picture with a chart and some text.
convert -size 1280x1024 gradient:'#3a6ea5-#a5c8e4' \
    -fill white -draw "roundrectangle 140,120 700,520 12,12" \
    -fill '#e05a47' -draw "rectangle 200,380 260,480" -fill '#f2b134' -draw "rectangle 290,300 350,480" \
    -fill '#4caf50' -draw "rectangle 380,220 440,480" -fill '#3f51b5' -draw "rectangle 470,260 530,480" \
    -fill '#333333' -pointsize 28 -draw "text 200,180 'Sales per quarter'" \
    -pointsize 18 -draw "text 212,510 'Q1'" -draw "text 302,510 'Q2'" -draw "text 392,510 'Q3'" \
    -draw "text 482,510 'Q4'" "$work/desktop.png"
display -window root "$work/desktop.png" &
sleep 1

mkdir -p "$XDG_CONFIG_HOME/Orvath"
cat >"$XDG_CONFIG_HOME/Orvath/Fennick.conf" <<CONF
[Options]
ProgramFirstRun=1
SaveMainFormPos=1
MainFormLeft=120
MainFormTop=90
MainFormWidth=620
MainFormHeight=480
Language=$language
CONF

"$program" &
pid=$!
for _ in $(seq 50); do
    frame=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -1 || true)
    [[ -n "$frame" ]] && break
    sleep 0.2
done
[[ -n "$frame" ]] || { echo "screenshots.sh: the frame did not show" >&2; exit 1; }
sleep 1
[[ -z $suffix ]] && import -window root -crop 720x580+70+40 +repage "$out/frame.png"

# A short recording, then the editor.
xdotool windowactivate --sync "$frame" 2>/dev/null || xdotool windowfocus "$frame"
xdotool key --window "$frame" F8
sleep 2
xdotool key --window "$frame" F10
editor=""
for _ in $(seq 100); do
    editor=$(xdotool search --all --pid "$pid" --onlyvisible --name "^(Editor|编辑器|.*GIF.*${editor_title:+|$editor_title})\$" 2>/dev/null | head -1 || true)
    [[ -n "$editor" ]] && break
    sleep 0.2
done
[[ -n "$editor" ]] || { echo "screenshots.sh: the editor did not open" >&2; exit 1; }
sleep 2
# From the screen: a window's own picture can be empty under Xvfb.
# xwininfo, not xdotool: xdotool's place is off by the window manager's title bar.
info=$(xwininfo -id "$editor")
X=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info") Y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
WIDTH=$(awk '/Width:/ {print $2}' <<<"$info") HEIGHT=$(awk '/Height:/ {print $2}' <<<"$info")
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/editor$suffix.png"
if [[ -z $suffix ]]; then
    echo "screenshots.sh: wrote $out/frame.png and $out/editor.png"
else
    echo "screenshots.sh: wrote $out/editor$suffix.png"
fi
