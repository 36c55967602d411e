#!/bin/bash
# Installs from Debian's archive whatever the build, the program and its tests need and is missing.
# Usage: install-deps.sh            (build, run and test)
#        install-deps.sh --bench    (also the tools the benchmarks compare against)
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev
    qt6-documentation-tools libgl-dev libxkbcommon-dev
    libgif-dev libimagequant-dev libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev
    qt6-qpa-plugins
    fonts-noto-cjk fonts-dejavu-core
    xvfb xauth x11-utils xdotool openbox dbus dbus-x11 imagemagick
)
if [[ "${1:-}" == "--bench" ]]; then
    # gif_pipeline's comparison and its recordings (a terminal and a browser under Xvfb).
    packages+=(gifsicle ffmpeg xterm netsurf-gtk bc)
fi

if [[ "${1:-}" == "--bench" ]] && command -v npm >/dev/null && [[ ! -x "$HOME/.cache/fennick-bench/node_modules/gifski/bin/debian/gifski" ]]; then
    # gifski is not in Debian 12; its npm package ships the Linux binary (bench/gif_pipeline/compare.sh finds it).
    npm install --silent --prefix "$HOME/.cache/fennick-bench" gifski || echo "gifski not installed: the comparison skips it"
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
