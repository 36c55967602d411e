#!/bin/bash
# scripts/run.sh from a console without a graphical session stops before it installs or builds anything.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Stand-ins that log being called: everything counts as installed, and nothing gets built.
printf '#!/bin/bash\necho "%s" >>"%s"\necho "install ok installed"\n' dpkg-query "$work/calls" >"$work/bin/dpkg-query"
printf '#!/bin/bash\necho "%s" >>"%s"\nexit 1\n' cmake "$work/calls" >"$work/bin/cmake"
chmod +x "$work/bin/"*

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" bash "$script" >"$work/out" 2>"$work/err"
status=$?
[[ $status -ne 0 ]] || fail "exit 0 without a display"
grep -q 'needs a graphical session' "$work/err" || fail "no clear sentence: $(cat "$work/err")"
[[ ! -e "$work/calls" ]] || fail "went on without a display: $(tr '\n' ' ' <"$work/calls")"

# With a display it goes on to the build (which the stand-in stops).
DISPLAY=:99 PATH="$work/bin:$PATH" bash "$script" >"$work/out" 2>"$work/err"
grep -q cmake "$work/calls" 2>/dev/null || fail "did not build with a display: $(cat "$work/err")"

[[ $failures -eq 0 ]] && echo "PASS: run.sh needs a display"
exit $((failures != 0))
