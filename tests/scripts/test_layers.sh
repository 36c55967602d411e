#!/bin/bash
# The folders of src/ keep their floors: no circle, no include of a folder above. The checker itself must
# see a circle and an upward include in a small tree made for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
layers="$here/../../scripts/layers.py"
fail() { echo "FAIL: $*"; exit 1; }

python3 "$layers" --check "$here/../../src" || fail "src/ has a circle or an upward include (see above)"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/shell" "$tree/dialogs"
echo '#include "shell/A.h"' > "$tree/dialogs/B.cpp"
echo '// nothing' > "$tree/shell/A.h"
python3 "$layers" --check "$tree" > /dev/null || fail "a downward include was refused"
echo '#include "dialogs/B.h"' > "$tree/shell/A.cpp"
out=$(python3 "$layers" --check "$tree") && fail "a circle between shell and dialogs went unseen"
grep -q "shell <-> dialogs" <<< "$out" || fail "the circle is not named: $out"
grep -q "shell/A.cpp includes dialogs/" <<< "$out" || fail "the upward include is not named: $out"
echo "PASS"
