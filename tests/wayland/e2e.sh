#!/bin/bash
# The real program records end to end in a private headless Wayland desktop: on Wayland at output scales
# 1 and 1.5, then on XWayland at both. Runs as root (the desktop's run.sh needs it), on a build made before.
# Usage: tests/wayland/e2e.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
export FENNICK_BIN_DIR=$build/bin
failed=0
for run in "wayland 1" "wayland 1.5" "xcb 1" "xcb 1.5"; do
    read -r platform scale <<<"$run"
    echo "== the program on $platform, output scale $scale"
    # Each run takes about half a minute; the bound keeps a hung one from holding CI.
    if ! FENNICK_PROGRAM_PLATFORM=$platform timeout 150 bash "$root/tests/wayland/session/run.sh" --scale "$scale" -- \
        env QT_QPA_PLATFORM=wayland "$FENNICK_BIN_DIR/test_recording_wayland"; then
        echo "== FAILED: the program on $platform, output scale $scale"
        failed=1
    fi
done
exit $failed
