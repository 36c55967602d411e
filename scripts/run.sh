#!/bin/bash
# Installs what is missing, builds and starts Fennick.
set -euo pipefail
cd "$(dirname "$0")/.."
# Fennick is a desktop program: from a plain console Qt would only abort after the whole build.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run.sh: Fennick needs a graphical session, and neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    echo "Run this from a terminal inside your desktop (or over ssh -X); scripts/test.sh needs no display." >&2
    exit 1
fi
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target fennick
exec build/bin/fennick
