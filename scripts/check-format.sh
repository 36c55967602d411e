#!/bin/bash
# Fails when a source of ours is not formatted as .clang-format says; prints what would change.
# Usage: scripts/check-format.sh   (scripts/install-deps.sh installs clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'cmake/*.cpp' |
    xargs -0 clang-format --dry-run --Werror
echo "clang-format: every source is formatted"
