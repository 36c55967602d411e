#!/bin/bash
# scripts/install-deps.sh against a package manager that holds its lock: stand-ins for apt-get,
# dpkg-query and sudo come first in PATH, so nothing is installed.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Nothing is installed.
printf '#!/bin/bash\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/bash\nexec "$@"\n' >"$work/bin/sudo"
# While $work/lock exists, apt-get fails as apt 2.6 does on a held lock; otherwise it logs its arguments.
cat >"$work/bin/apt-get" <<STUB
#!/bin/bash
if [[ -e "$work/lock" ]]; then
    touch "$work/refused"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (unattended-upgr)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
if [[ -e "$work/broken" ]]; then
    echo "E: Unable to locate package no-such-package" >&2
    exit 100
fi
echo "\$*" >>"$work/calls"
STUB
chmod +x "$work/bin/"*

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

run() {
    rm -f "$work/calls"
    start=$SECONDS
    PATH="$work/bin:$PATH" FENNICK_APT_LOCK_WAIT=$1 bash "$script" >"$work/out" 2>"$work/err"
    status=$?
    elapsed=$((SECONDS - start))
}

# The lock is released while the script waits: it goes on and installs. Released once apt-get has been
# refused, not after a fixed time: on a busy machine the script may take seconds to get that far.
touch "$work/lock"
(for _ in $(seq 300); do [[ -e "$work/refused" ]] && break; sleep 0.1; done && sleep 1 && rm -f "$work/lock") &
run 60
wait
[[ $status -eq 0 ]] || fail "released lock: exit $status: $(cat "$work/err")"
grep -q 'waiting for it' "$work/err" || fail "released lock: no word about the wait"
grep -q ' update ' "$work/calls" 2>/dev/null || fail "released lock: no update"
grep -q ' install .*qt6-base-dev' "$work/calls" 2>/dev/null || fail "released lock: no install"
grep -q 'DPkg::Lock::Timeout' "$work/calls" 2>/dev/null || fail "released lock: apt-get does not wait for dpkg's lock"

# The lock stays: the script gives up after the time it was given, saying why.
touch "$work/lock"
run 3
rm -f "$work/lock"
[[ $status -ne 0 ]] || fail "held lock: exit 0"
((elapsed >= 3 && elapsed < 30)) || fail "held lock: gave up after ${elapsed} s, not 3"
grep -q 'still holds the package lock after 3 s (held by process 4242 (unattended-upgr))' "$work/err" ||
    fail "held lock: no clear message: $(cat "$work/err")"
[[ ! -e "$work/calls" ]] || fail "held lock: installed anyway"

# Any other failure of apt-get ends the script at once, with apt-get's own message.
touch "$work/broken"
run 60
rm -f "$work/broken"
[[ $status -ne 0 ]] || fail "other error: exit 0"
((elapsed < 5)) || fail "other error: waited ${elapsed} s"
grep -q 'Unable to locate package' "$work/err" || fail "other error: apt-get's message lost"
! grep -q 'lock' "$work/err" || fail "other error: taken for a lock"

[[ $failures -eq 0 ]] && echo "PASS: install-deps.sh waits for the package lock"
exit $((failures != 0))
