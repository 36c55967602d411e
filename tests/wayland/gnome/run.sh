#!/bin/bash
# shellcheck disable=SC2317,SC2015  # functions run by wait_ready; "a && b || usage"
# run.sh: run one command, as root, inside a private headless GNOME session (gnome-shell with XWayland,
# a private session bus and a private "system" bus, PipeWire, WirePlumber, xdg-desktop-portal with the
# gnome backend), then stop everything again and exit with the command's exit code.
#   usage: run.sh [--size WxH] [--scale S] [--keep-logs DIR] [--no-picker-answers | --picker-delay S] -- COMMAND...
# It installs nothing (scripts/install-deps.sh does). Exit code 125: the session did not come up.
set -euo pipefail

# The test suite is run by users with sudo as well as by root (CI): such a user's run comes back here as root.
if [ "$(id -u)" != 0 ]; then
  command -v sudo > /dev/null && exec sudo -E bash "$0" "$@"
  echo "run.sh: run me as root" >&2; exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
size=1280x720 scale=1 keep_logs='' answer_pickers=1 picker_delay=0
timeout=${GNOME_SESSION_TIMEOUT:-40}   # seconds to wait for each piece to come up

usage() {
  echo "usage: run.sh [--size WxH] [--scale S] [--keep-logs DIR] [--no-picker-answers | --picker-delay S] -- COMMAND..." >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --size) [ $# -ge 2 ] || usage; size=$2; shift 2 ;;
    --scale) [ $# -ge 2 ] || usage; scale=$2; shift 2 ;;
    --keep-logs) [ $# -ge 2 ] || usage; keep_logs=$2; shift 2 ;;
    --no-picker-answers) answer_pickers=''; shift ;;
    --picker-delay) [ $# -ge 2 ] || usage; picker_delay=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] && [[ $size =~ ^[0-9]+x[0-9]+$ ]] && [[ $picker_delay =~ ^[0-9]+(\.[0-9]+)?$ ]] &&
  [[ $scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
for tool in gnome-shell gnome-screenshot Xwayland dbus-daemon gdbus gsettings pipewire pw-cli wireplumber /usr/bin/python3 \
            /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome; do
  command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing; run install-deps.sh" >&2; exit 125; }
done
/usr/bin/python3 -c 'import pyatspi' 2> /dev/null || { echo "run.sh: python3-pyatspi is missing; run install-deps.sh" >&2; exit 125; }
[ -e /proc/self/fd/0 ] || exec < /dev/null     # the command gets our stdin; make sure there is one
unset WAYLAND_SOCKET PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DISPLAY XAUTHORITY SWAYSOCK   # would point outside

session_tag=gnome-session mark=GNOME_SESSION_ID
# shellcheck source-path=SCRIPTDIR/.. source=session-lib.sh
. "$here/../session-lib.sh"      # work, start/wait_ready, the teardown, x_ready, run_command
h=$work/home
# Everything runs as root (gnome-shell, unlike sway, accepts it), so one bus serves the shell, the portal
# and the command without cross-user policies; the private home keeps root's own settings untouched.
export HOME=$h XDG_CONFIG_HOME=$h/.config XDG_DATA_HOME=$h/.local/share XDG_STATE_HOME=$h/.local/state \
       XDG_CACHE_HOME=$h/.cache XDG_RUNTIME_DIR=$work/rt
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/rt/bus
# A leftover /run/systemd/seats makes the shell believe systemd runs: without a system bus it dies
# connecting to one. A private bus in its place is enough (the shell then only warns about logind).
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/rt/system_bus
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome
start dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_ready dbus has_name org.freedesktop.DBus
start system-bus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SYSTEM_BUS_ADDRESS"
wait_ready system-bus gdbus call --system -t 5 -d org.freedesktop.DBus -o /org/freedesktop/DBus \
  -m org.freedesktop.DBus.GetId

start pipewire pipewire
wait_ready pipewire pw-cli info 0
start wireplumber wireplumber
wait_ready wireplumber eval 'pw-cli ls Client | grep "application.name = \"WirePlumber\""'

# --- the shell's settings (dconf, in the private home): the hooks extension, a plain background, no
# animations (screenshots are taken right after a change), no blanking or locking in a long run ---
ext=session-hooks@fennick.test
mkdir -p "$h/.local/share/gnome-shell/extensions/$ext"
cp "$here/extension/"* "$h/.local/share/gnome-shell/extensions/$ext/"
{
  gsettings set org.gnome.shell enabled-extensions "['$ext']"
  gsettings set org.gnome.shell disable-user-extensions false
  gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
  gsettings set org.gnome.desktop.interface enable-animations false
  gsettings set org.gnome.desktop.session idle-delay 0
  gsettings set org.gnome.desktop.screensaver lock-enabled false
  gsettings set org.gnome.desktop.background picture-uri ''
  gsettings set org.gnome.desktop.background picture-uri-dark ''
  gsettings set org.gnome.desktop.background color-shading-type solid
  gsettings set org.gnome.desktop.background primary-color '#336699'
  # A fractional scale needs mutter's logical layout, still an experimental feature in GNOME 43.
  [ "$scale" = 1 ] || gsettings set org.gnome.mutter experimental-features "['scale-monitor-framebuffer']"
} > "$work/logs/gsettings.log" 2>&1 || fail gsettings "could not be written"

# --- gnome-shell: headless, one virtual monitor, XWayland started with it ---
start gnome-shell gnome-shell --headless --wayland --virtual-monitor "$size"
shell_eval() {  # shell_eval JS: its result, through the hooks extension's unsafe mode
  gdbus call --session -t 5 -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval "$1"
}
# Ready when the extension answers, start-up is over and the overview is gone.
wait_ready gnome-shell eval "shell_eval '!Main.layoutManager._startingUp && !Main.overview.visible' |
  grep -F \"(true, 'true')\""
wl_sock=$(find "$work/rt" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
[ -n "$wl_sock" ] || fail gnome-shell "has no Wayland socket"
export WAYLAND_DISPLAY=${wl_sock##*/}
# XWayland: its display and authority file, from its command line.
started[xwayland]=$(now); pid_of[xwayland]=${pid_of[gnome-shell]}
wait_ready xwayland x_ready
export DISPLAY=:$x_display XAUTHORITY

# --- the monitor's scale, through mutter's DisplayConfig (what GNOME's display settings do); mutter offers the
# scales that give whole logical pixels: 1.25 at 1280x720, 1.75 at 1792x1008 ---
if [ "$scale" != 1 ]; then
  display_config() {
    gdbus call --session -t 5 -d org.gnome.Mutter.DisplayConfig -o /org/gnome/Mutter/DisplayConfig \
      -m "org.gnome.Mutter.DisplayConfig.$1" "${@:2}"
  }
  started[scale]=$(now); pid_of[scale]=${pid_of[gnome-shell]}
  state=$(display_config GetCurrentState 2> "$work/logs/scale.log") || fail scale "gives no monitor configuration"
  serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' <<< "$state")
  mode=$(grep -o "'${size}@[0-9.]*'" <<< "$state" | head -n 1)
  display_config ApplyMonitorsConfig "$serial" 1 "[(0, 0, $scale, 0, true, [('Meta-0', $mode, @a{sv} {})])]" \
    '@a{sv} {}' >> "$work/logs/scale.log" 2>&1 ||
    fail scale "was refused at $size (mutter offers $(grep -o "\[1\.0[^]]*\]" <<< "$state" | head -n 1))"
  wait_ready scale eval "shell_eval 'global.display.get_monitor_scale(0)' | grep -F \"'$scale'\""
fi

# --- the portals: the gnome backend, then the front end (started here, not by D-Bus activation, so that
# each has a log and a PID) ---
start portal-gnome /usr/libexec/xdg-desktop-portal-gnome
wait_ready portal-gnome has_name org.freedesktop.impl.portal.desktop.gnome
start portal /usr/libexec/xdg-desktop-portal --replace
wait_ready portal eval 'has_name org.freedesktop.portal.Desktop && gdbus call --session -t 5 \
  -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
  -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast version'

# --- the picker's answerer: shares the first screen whenever the portal's picker opens, and writes one line
# per picker into GNOME_SESSION_PICKERS, so that a test can tell whether a picker was shown ---
export GNOME_SESSION_PICKERS=$work/pickers
: > "$GNOME_SESSION_PICKERS"
if [ -n "$answer_pickers" ]; then
  start picker /usr/bin/python3 "$here/picker.py" --log "$GNOME_SESSION_PICKERS" --delay "$picker_delay"
  wait_ready picker grep -q '^watching' "$work/logs/picker.log"
fi

# --- the command, as root ---
export GNOME_SESSION_SHOT_DIR=$work/shots
mkdir -m 700 "$GNOME_SESSION_SHOT_DIR"
say "session up at $(now) ($(gnome-shell --version), $size, scale $scale); running: $*"
run_command "$@"
