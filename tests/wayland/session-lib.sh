# shellcheck shell=bash disable=SC2317,SC2154  # functions run by traps or wait_ready; the caller sets session_tag, mark, timeout
# session-lib.sh: what the private desktops of gnome/run.sh and kde/run.sh share, sourced by them: starting
# pieces with a log each and waiting for them (bounded), marking every process started so that whatever they
# leave behind is found, and the teardown on exit. (session/run.sh, which mirrors a tool of its own, keeps its
# own copy.)
# The caller sets, before sourcing: session_tag (the prefix of its messages), mark (the name of the environment
# variable every process started carries), timeout (seconds per piece), keep_logs (a folder or empty). After
# sourcing it sets work (its folder in /tmp) and exports $mark=$work, then starts its pieces with start/wait_ready
# and ends with run_command.

# --- messages on stderr, with the time since start ---
t0=${EPOCHREALTIME//[!0-9]/}
now() { local us=$((${EPOCHREALTIME//[!0-9]/} - t0)); printf '+%d.%02ds' $((us / 1000000)) $((us % 1000000 / 10000)); }
say() { echo "$session_tag: $*" >&2 || true; }     # (|| true: stderr may be a closed pipe)

# --- starting the pieces and waiting for them ---
work='' cmd_pid='' x_display='' pids=()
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
has_name() { gdbus call --session -t 5 -d org.freedesktop.DBus -o /org/freedesktop/DBus \
               -m org.freedesktop.DBus.NameHasOwner "$1" | grep true; }

# --- stopping: every process started here carries $mark=$work in its environment (the command and its
# children carry $work/cmd), so whatever they leave behind is found too: the compositor starts XWayland, and
# D-Bus activates dconf, the AT-SPI bus, the permission store and more ---
ours() { grep -qzxF -e "$mark=$work" -e "$mark=$work/cmd" "/proc/$1/environ" 2> /dev/null; }
marked() { grep -lzxF "$mark=$1" /proc/[0-9]*/environ 2> /dev/null | cut -d/ -f3; }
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
    unset "$mark"                                    # so that our helpers below are not ours
    mapfile -t left < <(marked "$work/cmd")          # the command and anything it left running
    for i in "${left[@]}"; do [ "$i" = "$cmd_pid" ] || say "stopping $(name_of "$i"), left by the command"; done
    stop "${left[@]}"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done   # the pieces, newest first
    for pid in $(marked "$work"); do stop "$pid"; done   # what the bus activated, XWayland
    mountpoint -q "$work/rt/doc" && umount -l "$work/rt/doc"   # the document portal's FUSE mount
    if [ -n "$keep_logs" ]; then mkdir -p "$keep_logs" && cp -r "$work/logs/." "$keep_logs/"; fi
    [ -n "$x_display" ] && rm -f "/tmp/.X11-unix/X$x_display" "/tmp/.X$x_display-lock"
    rm -rf --one-file-system "$work"
  fi
  say "stopped everything at $(now); exit code $rc"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT; trap 'exit 143' TERM; trap 'exit 129' HUP
trap '' PIPE      # a closed stderr must not kill us before we clean up

# --- one folder, root only: runtime dir, logs, a private home for every piece ---
work=$(mktemp -d "/tmp/$session_tag.XXXXXX")          # mode 700
mkdir -m 700 "$work/logs" "$work/rt" "$work/home"
export "$mark=$work"
[ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix   # for XWayland

# XWayland, started by the compositor: its display and authority file, from its command line (x_display,
# XAUTHORITY). For wait_ready.
x_ready() {
  local pid i xargs
  for pid in $(marked "$work"); do
    [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = Xwayland ] || continue
    mapfile -d '' -t xargs < "/proc/$pid/cmdline"
    x_display=${xargs[1]#:}
    for i in "${!xargs[@]}"; do [ "${xargs[i]}" = -auth ] && XAUTHORITY=${xargs[i + 1]}; done
    [ -S "/tmp/.X11-unix/X$x_display" ] && return 0
  done
  return 1
}

# run_command COMMAND...: the command, as root, in the background so that a signal reaches our trap at once;
# exits with its exit code (the trap then stops everything).
run_command() {
  local rc=0
  env --default-signal "$mark=$work/cmd" "$@" <&0 &
  cmd_pid=$!
  wait "$cmd_pid" || rc=$?
  say "command exited with code $rc at $(now)"
  exit "$rc"
}
