#!/bin/bash
# shellcheck disable=SC2317,SC2015  # functions run by traps or wait_ready; "a && b || usage"
# run.sh: run one command, as root, inside a private headless GNOME session (gnome-shell with XWayland,
# a private session bus and a private "system" bus, PipeWire, WirePlumber, xdg-desktop-portal with the
# gnome backend), then stop everything again and exit with the command's exit code.
#   usage: run.sh [--size WxH] [--keep-logs DIR] [--no-picker-answers | --picker-delay S] -- COMMAND [ARGS...]
# It installs nothing (scripts/install-deps.sh does). Exit code 125: the session did not come up.
set -euo pipefail

# The test suite is run by users with sudo as well as by root (CI): such a user's run comes back here as root.
if [ "$(id -u)" != 0 ]; then
  command -v sudo > /dev/null && exec sudo -E bash "$0" "$@"
  echo "run.sh: run me as root" >&2; exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
size=1280x720 keep_logs='' answer_pickers=1 picker_delay=0
timeout=${GNOME_SESSION_TIMEOUT:-40}   # seconds to wait for each piece to come up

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
for tool in gnome-shell gnome-screenshot Xwayland dbus-daemon gdbus gsettings pipewire pw-cli wireplumber /usr/bin/python3 \
            /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome; do
  command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing; run install-deps.sh" >&2; exit 125; }
done
/usr/bin/python3 -c 'import pyatspi' 2> /dev/null || { echo "run.sh: python3-pyatspi is missing; run install-deps.sh" >&2; exit 125; }
[ -e /proc/self/fd/0 ] || exec < /dev/null     # the command gets our stdin; make sure there is one
unset WAYLAND_SOCKET PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DISPLAY XAUTHORITY SWAYSOCK   # would point outside

# --- messages on stderr, with the time since start ---
t0=${EPOCHREALTIME//[!0-9]/}
now() { local us=$((${EPOCHREALTIME//[!0-9]/} - t0)); printf '+%d.%02ds' $((us / 1000000)) $((us % 1000000 / 10000)); }
say() { echo "gnome-session: $*" >&2 || true; }     # (|| true: stderr may be a closed pipe)

# --- starting the pieces and waiting for them ---
work='' cmd_pid='' pids=()
declare -A started pid_of
start() {  # start NAME COMMAND...: run COMMAND in the background, its output into logs/NAME.log
  local name=$1; shift
  started[$name]=$(now)
  "$@" > "$work/logs/$name.log" 2>&1 < /dev/null &
  pid_of[$name]=$!; pids+=($!); disown     # (disown: no "Killed" notices from bash)
}
fail() {  # fail NAME PROBLEM: say which piece did not come up, show the end of its log, give up
  local log="$1.log (deleted on exit; --keep-logs DIR keeps it)"; [ -z "$keep_logs" ] || log=$keep_logs/$1.log
  say "ERROR: $1 $2. Its log is $log; it ends with:"
  tail -n 15 "$work/logs/$1.log" | sed 's/^/    /' >&2
  exit 125
}
wait_ready() {  # wait_ready NAME TEST...: poll TEST until it succeeds (bounded), then print a line
  local name=$1 end=$((SECONDS + timeout)); shift
  until "$@" > /dev/null 2>&1; do
    kill -0 "${pid_of[$name]}" 2> /dev/null || fail "$name" "exited before it was ready"
    [ "$SECONDS" -lt "$end" ] || fail "$name" "was not ready after ${timeout}s"
    sleep 0.1
  done
  say "$(printf '%-11s started %s, ready %s' "$name" "${started[$name]}" "$(now)")"
}

# --- stopping: every process started here carries GNOME_SESSION_ID=$work in its environment (the command
# and its children carry $work/cmd), so whatever they leave behind is found too: gnome-shell starts
# XWayland and D-Bus activates dconf, the AT-SPI bus, the permission store and more ---
ours() { grep -qzxF -e "GNOME_SESSION_ID=$work" -e "GNOME_SESSION_ID=$work/cmd" "/proc/$1/environ" 2> /dev/null; }
marked() { grep -lzxF "GNOME_SESSION_ID=$1" /proc/[0-9]*/environ 2> /dev/null | cut -d/ -f3; }
name_of() { echo "$1 ($(cat "/proc/$1/comm" 2> /dev/null))"; }
stop() {  # stop PID...: SIGTERM, wait up to 3 s, then SIGKILL; only processes that are still ours
  local pid left=() i alive
  for pid; do ours "$pid" && kill -TERM "$pid" 2> /dev/null && left+=("$pid"); done
  for i in {1..30}; do
    alive=(); for pid in "${left[@]}"; do ours "$pid" && alive+=("$pid"); done
    [ ${#alive[@]} -eq 0 ] && return 0
    sleep 0.1
  done
  for pid in "${alive[@]}"; do say "$(name_of "$pid") ignored SIGTERM; killing it"; kill -KILL "$pid" 2> /dev/null; done
}
cleanup() {
  local rc=$? i pid left
  set +e; trap - EXIT; trap '' INT TERM HUP          # no second Ctrl-C in the middle of this
  if [ -n "$work" ]; then
    unset GNOME_SESSION_ID                           # so that our helpers below are not ours
    mapfile -t left < <(marked "$work/cmd")          # the command and anything it left running
    for i in "${left[@]}"; do [ "$i" = "$cmd_pid" ] || say "stopping $(name_of "$i"), left by the command"; done
    stop "${left[@]}"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done   # the pieces, newest first
    for pid in $(marked "$work"); do stop "$pid"; done   # what the bus activated, XWayland
    mountpoint -q "$work/rt/doc" && umount -l "$work/rt/doc"   # the document portal's FUSE mount
    if [ -n "$keep_logs" ]; then mkdir -p "$keep_logs" && cp -r "$work/logs/." "$keep_logs/"; fi
    [ -n "${x_display:-}" ] && rm -f "/tmp/.X11-unix/X$x_display" "/tmp/.X$x_display-lock"
    rm -rf --one-file-system "$work"
  fi
  say "stopped everything at $(now); exit code $rc"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT; trap 'exit 143' TERM; trap 'exit 129' HUP
trap '' PIPE      # a closed stderr must not kill us before we clean up

# --- one folder, root only: runtime dir, logs, a private home for every piece ---
work=$(mktemp -d /tmp/gnome-session.XXXXXX)          # mode 700
mkdir -m 700 "$work/logs" "$work/rt" "$work/home"
export GNOME_SESSION_ID=$work
[ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix   # for XWayland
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
has_name() { gdbus call --session -t 5 -d org.freedesktop.DBus -o /org/freedesktop/DBus \
               -m org.freedesktop.DBus.NameHasOwner "$1" | grep true; }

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
x_ready() {
  local pid
  for pid in $(marked "$work"); do
    [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = Xwayland ] || continue
    mapfile -d '' -t xargs < "/proc/$pid/cmdline"
    x_display=${xargs[1]#:}
    for i in "${!xargs[@]}"; do [ "${xargs[i]}" = -auth ] && XAUTHORITY=${xargs[i + 1]}; done
    [ -S "/tmp/.X11-unix/X$x_display" ] && return 0
  done
  return 1
}
started[xwayland]=$(now); pid_of[xwayland]=${pid_of[gnome-shell]}
wait_ready xwayland x_ready
export DISPLAY=:$x_display XAUTHORITY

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

# --- the command, as root; in the background so that a signal reaches our trap at once ---
export GNOME_SESSION_SHOT_DIR=$work/shots
mkdir -m 700 "$GNOME_SESSION_SHOT_DIR"
say "session up at $(now) ($(gnome-shell --version), $size); running: $*"
GNOME_SESSION_ID=$work/cmd env --default-signal "$@" <&0 &
cmd_pid=$!
rc=0; wait "$cmd_pid" || rc=$?
say "command exited with code $rc at $(now)"
exit "$rc"
