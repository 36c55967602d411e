#!/bin/bash
# Installs what is missing, builds and starts Fennick.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target fennick
exec build/bin/fennick
