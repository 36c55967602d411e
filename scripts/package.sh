#!/bin/bash
# Builds the Debian package of Fennick: build-package/fennick_<version>_<arch>.deb
# (a Release build with Debian's hardening flags; the tests and benchmarks are left out).
# Install it with:  sudo apt-get install ./build-package/fennick_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package

bash scripts/install-deps.sh
# Debian's usual compiler and linker flags: fortified functions, stack protector, read-only relocations.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

rm -f "$build"/fennick_*.deb
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENNICK_TESTS=OFF -DFENNICK_BENCH=OFF \
    -DFENNICK_PACKAGE=ON -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls "$build"/fennick_*.deb
