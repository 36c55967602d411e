#!/bin/bash
# Installs what is missing, builds with warnings as errors and runs every test.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: an ASan + UBSan build in build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
extra=()
if [[ "${1:-}" == "--sanitize" ]]; then
    build=build-asan
    extra=(-DFENNICK_SANITIZE=ON -DFENNICK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DFENNICK_WERROR=ON "${extra[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
