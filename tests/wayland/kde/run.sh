#!/bin/bash
# shellcheck disable=SC2015  # "a && b || usage"
# run.sh: run one command, as root, inside a private headless KDE Plasma session (KWin 5.27 on a virtual output
# with XWayland, a private session bus, PipeWire, WirePlumber, xdg-desktop-portal with the KDE backend and its
# picker answered), then stop everything again and exit with the command's exit code.
#   usage: run.sh [--size WxH] [--keep-logs DIR] [--no-picker-answers | --picker-delay S] -- COMMAND [ARGS...]
# It installs nothing (scripts/install-deps.sh does). Exit code 125: the session did not come up.
set -euo pipefail

# The test suite is run by users with sudo as well as by root (CI): such a user's run comes back here as root.
if [ "$(id -u)" != 0 ]; then
  command -v sudo > /dev/null && exec sudo -E bash "$0" "$@"
  echo "run.sh: run me as root" >&2; exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_home=${XDG_CACHE_HOME:-$HOME/.cache}   # (the caller's: the session gets a home of its own below)
size=1280x720 keep_logs='' answer_pickers=1 picker_delay=0
timeout=${KDE_SESSION_TIMEOUT:-40}   # seconds to wait for each piece to come up
portal_kde=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde

usage() {
  echo "usage: run.sh [--size WxH] [--keep-logs DIR] [--no-picker-answers | --picker-delay S] -- COMMAND [ARGS...]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --size) [ $# -ge 2 ] || usage; size=$2; shift 2 ;;
    --keep-logs) [ $# -ge 2 ] || usage; keep_logs=$2; shift 2 ;;
    --no-picker-answers) answer_pickers=''; shift ;;
    --picker-delay) [ $# -ge 2 ] || usage; picker_delay=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] && [[ $size =~ ^[0-9]+x[0-9]+$ ]] && [[ $picker_delay =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
for tool in kwin_wayland Xwayland dbus-daemon gdbus pipewire pw-cli wireplumber /usr/bin/python3 gcc wayland-scanner \
            /usr/libexec/xdg-desktop-portal "$portal_kde"; do
  command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing; run install-deps.sh" >&2; exit 125; }
done
/usr/bin/python3 -c 'import pyatspi, dbus' 2> /dev/null ||
  { echo "run.sh: python3-pyatspi or python3-dbus is missing; run install-deps.sh" >&2; exit 125; }
[ -e /proc/self/fd/0 ] || exec < /dev/null     # the command gets our stdin; make sure there is one
unset WAYLAND_SOCKET PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DISPLAY XAUTHORITY SWAYSOCK   # would point outside

session_tag=kde-session mark=KDE_TEST_SESSION_ID
# shellcheck source-path=SCRIPTDIR/.. source=session-lib.sh
. "$here/../session-lib.sh"      # work, start/wait_ready, the teardown, x_ready, run_command
h=$work/home
# Everything runs as root, so one bus serves KWin, the portal and the command; the private home keeps root's
# own settings untouched.
export HOME=$h XDG_CONFIG_HOME=$h/.config XDG_DATA_HOME=$h/.local/share XDG_STATE_HOME=$h/.local/state \
       XDG_CACHE_HOME=$h/.cache XDG_RUNTIME_DIR=$work/rt
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/rt/bus
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true \
       KDE_SESSION_VERSION=5

# --- the fake input client, built at first use (a few hundred milliseconds) into a cache kept by its sources' sum;
# renamed into place whole, so that two sessions starting at once do not meet ---
src=$here/fake_input.c xml=$here/fake-input.xml
cache=$cache_home/kde-session/$(cat "$src" "$xml" | md5sum | cut -c1-12)
export KDE_TEST_FAKE_INPUT=$cache/fake_input
if [ ! -x "$KDE_TEST_FAKE_INPUT" ]; then
  { mkdir -p "$cache" && wayland-scanner client-header "$xml" "$work/fake-input-client-protocol.h" &&
    wayland-scanner private-code "$xml" "$work/fake-input-protocol.c" &&
    gcc -O1 -I"$work" -o "$work/fake_input" "$src" "$work/fake-input-protocol.c" -lwayland-client &&
    cp "$work/fake_input" "$cache/fake_input.$$" && mv -f "$cache/fake_input.$$" "$KDE_TEST_FAKE_INPUT"; } > "$work/logs/fake-input-build.log" 2>&1 ||
    fail fake-input-build "could not be built (libwayland-dev?)"
fi

start dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_ready dbus has_name org.freedesktop.DBus
start pipewire pipewire
wait_ready pipewire pw-cli info 0
start wireplumber wireplumber
wait_ready wireplumber eval 'pw-cli ls Client | grep "application.name = \"WirePlumber\""'

# --- KWin: a copy of the binary, since the installed one carries a file capability (CAP_SYS_RESOURCE) that
# this container refuses to exec; no animations, so that a screenshot right after a change shows it. Any client
# may use its fake input (the picker's tiles need a click) and take screenshots (the tests' reference pictures) ---
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
mkdir -p "$XDG_CONFIG_HOME"
printf '[KDE]\nAnimationDurationFactor=0\n' > "$XDG_CONFIG_HOME/kdeglobals"
export KDE_TEST_KWIN_LOG=$work/logs/kwin.log
start kwin env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
  "$work/kwin_wayland" --virtual --width "${size%x*}" --height "${size#*x}" --no-lockscreen --xwayland \
  --socket wayland-0
# shellcheck disable=SC2016  # (expanded by eval)
wait_ready kwin eval 'has_name org.kde.KWin && [ -S "$XDG_RUNTIME_DIR/wayland-0" ]'
export WAYLAND_DISPLAY=wayland-0
started[xwayland]=$(now); pid_of[xwayland]=${pid_of[kwin]}
wait_ready xwayland x_ready
export DISPLAY=:$x_display XAUTHORITY

# --- the portals: the KDE backend (a Qt 5 program on Wayland, with its accessibility on so that the picker's
# buttons can be pressed), then the front end; started here, not by D-Bus activation, for a log and a PID each ---
start portal-kde env QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$portal_kde"
wait_ready portal-kde has_name org.freedesktop.impl.portal.desktop.kde
start portal /usr/libexec/xdg-desktop-portal --replace
wait_ready portal eval 'has_name org.freedesktop.portal.Desktop && gdbus call --session -t 5 \
  -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
  -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast version'

# --- the picker's answerer: shares the first screen whenever the portal's picker opens, and writes one line
# per picker into KDE_TEST_PICKERS, so that a test can tell whether a picker was shown ---
export KDE_TEST_PICKERS=$work/pickers KDE_TEST_DIR=$here
: > "$KDE_TEST_PICKERS"
if [ -n "$answer_pickers" ]; then
  start picker /usr/bin/python3 "$here/picker.py" --log "$KDE_TEST_PICKERS" --fake-input "$KDE_TEST_FAKE_INPUT" \
    --delay "$picker_delay"
  wait_ready picker grep -q '^watching' "$work/logs/picker.log"
fi

# --- the command, as root ---
say "session up at $(now) ($("$work/kwin_wayland" --version 2> /dev/null), $size); running: $*"
run_command "$@"
