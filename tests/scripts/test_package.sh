#!/bin/bash
# The Debian package as a user gets it: built by scripts/package.sh, checked by desktop-file-validate,
# appstreamcli and lintian, installed with apt-get, started from the PATH on a private Xvfb, removed
# without a trace. Installs and removes the package `fennick` on this machine: root or sudo, and not
# where a Fennick package is installed already. CI runs it (.ci/run); scripts/test.sh does not.
# Usage: tests/scripts/test_package.sh [--no-build]   (--no-build: the .deb in build-package/ as it is)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"

if dpkg-query -W -f='${Status}' fennick 2>/dev/null | grep -q "install ok installed"; then
    echo "test_package.sh: a fennick package is installed already; this test would replace and remove it." >&2
    exit 1
fi

if [[ "${1:-}" != "--no-build" ]]; then
    bash scripts/package.sh || { echo "FAIL: scripts/package.sh"; exit 1; }
fi
debs=(build-package/fennick_*_"$(dpkg --print-architecture)".deb)
[[ -f ${debs[0]} && ${#debs[@]} -eq 1 ]] || { echo "FAIL: no single package in build-package/: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "Package: $deb, $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /'

# --- What is in it ---------------------------------------------------------------------------------------
contents=$(dpkg-deb -c "$deb" | awk '{print $6 ($7 == "->" ? " -> " $8 : "")}')
for path in ./usr/lib/fennick/fennick ./usr/lib/fennick/I18n/fennick.i18n ./usr/lib/fennick/Help/fennick.qch \
    "./usr/bin/fennick -> ../lib/fennick/fennick" ./usr/share/applications/fennick.desktop \
    ./usr/share/metainfo/com.orvath.fennick.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/fennick.svg \
    ./usr/share/man/man1/fennick.1.gz ./usr/share/doc/fennick/copyright ./usr/share/doc/fennick/changelog.gz; do
    grep -qxF "$path" <<<"$contents" || fail "not in the package: $path"
done
man_languages=(de fr pt_BR it ja ko ru)
for language in "${man_languages[@]}"; do
    page=./usr/share/man/$language/man1/fennick.1.gz
    grep -qxF "$page" <<<"$contents" || fail "not in the package: $page"
done
for size in 16 32 48 64 128 256; do
    png=./usr/share/icons/hicolor/${size}x${size}/apps/fennick.png
    grep -qxF "$png" <<<"$contents" || fail "not in the package: $png"
done
# Nothing of the build's own: no tests, no benchmarks.
extra=$(grep -E '/(test_|bench)|\.(a|o)$' <<<"$contents")
[[ -z $extra ]] || fail "the package holds build files: $extra"

# --- Validators ------------------------------------------------------------------------------------------
desktop-file-validate resources/fennick.desktop || fail "desktop-file-validate"
# --no-net: the screenshots' and pages' addresses are on the product's web site, which a CI machine
# cannot reach; everything else is checked.
appstreamcli validate --pedantic --no-net resources/com.orvath.fennick.metainfo.xml || fail "appstreamcli validate"
echo "lintian:"
lintian --fail-on error --info "$deb" | sed 's/^/    /'
((PIPESTATUS[0] == 0)) || fail "lintian reports errors"

# --- Installed ---------------------------------------------------------------------------------------------
installed=""
cleanup() {
    if [[ -n $installed ]]; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq fennick >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null || {
    echo "FAIL: apt-get install ./$deb"
    exit 1
}
installed=1
files=$(dpkg -L fennick)

[[ $(command -v fennick) == /usr/bin/fennick ]] || fail "fennick on the PATH is '$(command -v fennick)'"
# From a plain console: no display needed.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY fennick --version 2>&1)
[[ $version == "Fennick 2018.2" ]] || fail "fennick --version: '$version'"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY fennick --help 2>&1)
[[ $help == *"Usage: fennick [options]"* && $help == *"--version"* ]] || fail "fennick --help: '$help'"
env -u DISPLAY fennick --no-such-option >/dev/null 2>&1
status=$?
[[ $status -eq 2 ]] || fail "fennick --no-such-option: exit $status"
zcat /usr/share/man/man1/fennick.1.gz | grep -q 'Fennick.conf' || fail "the man page names no settings file"
# The translated man pages as man finds them for each language, and one of them as it renders.
for language in "${man_languages[@]}"; do
    page=$(man -w -L "$language" fennick 2>/dev/null)
    [[ $page == "/usr/share/man/$language/man1/fennick.1.gz" ]] || fail "man -L $language fennick finds '$page'"
done
man -L de -P cat fennick 2>/dev/null | grep -q '^BEZEICHNUNG' || fail "man -L de fennick shows no German page"

# The installed program on a private Xvfb: its frame, its menu in the language of the settings (so the
# installed catalog was read), and the help (so the installed help file was found).
work=$(mktemp -d)
cat >"$work/session.sh" <<'SESSION'
set -uo pipefail
work=$1
mkdir -p "$XDG_CONFIG_HOME/Orvath"
printf '[Options]\nProgramFirstRun=1\nSaveMainFormPos=1\nMainFormLeft=100\nMainFormTop=100\nMainFormWidth=400\nMainFormHeight=300\nLanguage=en-US\n' \
    >"$XDG_CONFIG_HOME/Orvath/Fennick.conf"
fennick 2>"$work/stderr" &
pid=$!
frame=$(timeout 20 xdotool search --sync --onlyvisible --name '^Fennick$' | head -1)
[[ -n $frame ]] || { echo "no frame window"; exit 1; }
# A right click on the frame's coloured side opens the menu at the pointer.
eval "$(xdotool getwindowgeometry --shell "$frame")"
x=$((X + WIDTH - 20)) y=$((Y + HEIGHT / 2))
xdotool mousemove --sync "$x" "$y" click 3
sleep 1
import -window root -crop "320x420+$x+$y" +repage "$work/menu.png"
# Read back: the black screen around the menu cut away, enlarged for the text recogniser.
convert "$work/menu.png" -fuzz 5% -trim +repage -resize 300% -colorspace Gray -bordercolor white -border 30 \
    "$work/menu-ocr.png"
tesseract "$work/menu-ocr.png" - 2>/dev/null | tr '\n' ' ' >"$work/menu.txt"
xdotool key Escape
xdotool windowactivate --sync "$frame" key F1
help=$(timeout 20 xdotool search --sync --onlyvisible --name '^Fennick Help$' | head -1)
[[ -n $help ]] && echo "help window" >>"$work/seen"
xdotool windowactivate --sync "$frame" key alt+F4
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null && echo "did not end by Alt+F4"
wait "$pid"
echo "exit $?" >>"$work/seen"
SESSION
scripts/with-display.sh --wm -- bash "$work/session.sh" "$work" || fail "the program under Xvfb"
menu=$(cat "$work/menu.txt" 2>/dev/null)
echo "menu as read: $menu"
for word in Start Options Help Update About Exit; do
    [[ $menu == *"$word"* ]] || fail "the menu shows no '$word' (read: $menu); picture: $work/menu.png"
done
grep -qx "help window" "$work/seen" 2>/dev/null || fail "F1 opened no 'Fennick Help' window"
grep -qx "exit 0" "$work/seen" 2>/dev/null || fail "the program did not end with 0: $(cat "$work/seen" "$work/stderr")"

# --- Removed -----------------------------------------------------------------------------------------------
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq fennick >/dev/null || fail "apt-get remove"
installed=""
left=()
while IFS= read -r path; do
    [[ $path == /. || -z $path ]] && continue
    if [[ -L $path || -f $path ]]; then
        left+=("$path")
    elif [[ -d $path ]] && ! dpkg-query -S "$path" >/dev/null 2>&1 && [[ -z $(ls -A "$path") ]]; then
        left+=("$path/")
    fi
done <<<"$files"
[[ ${#left[@]} -eq 0 ]] || fail "left after removal: ${left[*]}"
[[ ! -e /usr/lib/fennick ]] || fail "/usr/lib/fennick is left after removal"

if [[ $failures -eq 0 ]]; then
    rm -rf "$work"
    echo "PASS: the package builds, installs, runs from the PATH and leaves nothing behind"
fi
exit $((failures != 0))
