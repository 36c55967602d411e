#!/bin/bash
# Installs from Debian's archive whatever the build, the program and its tests need and is missing.
# Usage: install-deps.sh            (build, run, test and package)
#        install-deps.sh --bench    (also the tools the benchmarks compare against)
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config clang-format python3
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev
    qt6-documentation-tools libqt6sql6-sqlite libgl-dev libxkbcommon-dev
    libgif-dev libimagequant-dev libzstd-dev libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-shape0-dev
    libssl-dev openssl
    qt6-qpa-plugins
    fonts-noto-cjk fonts-dejavu-core
    xvfb xauth x11-utils xdotool openbox dbus dbus-x11 imagemagick
    dpkg-dev file librsvg2-bin desktop-file-utils appstream lintian tesseract-ocr tesseract-ocr-eng
    # Wayland: Qt's platform plugin, PipeWire for the screen cast, and the private headless desktop the
    # Wayland tests run in (tests/wayland/session: sway, XWayland, the ScreenCast portal, grim, wtype).
    libpipewire-0.3-dev qt6-wayland libwayland-dev libwayland-bin
    # xdg-foreign (the frame named to the portal's picker): the protocol's description, Qt's native interface.
    wayland-protocols qt6-base-private-dev
    sway swaybg xwayland x11-xserver-utils dbus-daemon dbus-bin libglib2.0-bin
    pipewire pipewire-bin wireplumber xdg-desktop-portal xdg-desktop-portal-wlr gcc libc6-dev grim wtype
    # The headless GNOME the Wayland tests also run in (tests/wayland/gnome): the shell, its portal, its screenshot
    # tool, settings that reach the shell (dconf), and AT-SPI to answer the portal's picker.
    gnome-shell xdg-desktop-portal-gnome gnome-screenshot dconf-gsettings-backend at-spi2-core python3-pyatspi
    # The headless KDE Plasma they run in too (tests/wayland/kde): KWin, the KDE portal and the QML its picker is made
    # of (Plasma's task manager and PipeWire items), Qt 5 on Wayland for that portal, D-Bus from Python for the answerer.
    kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace qml-module-org-kde-pipewire python3-dbus
    # The fuzz targets (tests/fuzz/run.sh): clang with libFuzzer and the sanitizers' runtime.
    clang libclang-rt-14-dev
)
if [[ "${1:-}" == "--bench" ]]; then
    # gif_pipeline's comparison and its recordings (a terminal and a browser under Xvfb).
    packages+=(gifsicle ffmpeg xterm netsurf-gtk bc liblz4-dev)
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

# Another package manager may hold the package locks: on a fresh desktop the automatic updates start
# with the session and can run for many minutes. apt-get can wait for dpkg's lock (DPkg::Lock::Timeout),
# silently, but not for the package lists' lock, so it waits a few seconds only and each call is tried
# again, with one line saying so, until lock_wait seconds have passed in all; then the script gives up
# with a sentence saying why.
lock_wait=${FENNICK_APT_LOCK_WAIT:-900}
lock_poll=5
lock_deadline=$((SECONDS + lock_wait))
lock_told=""

apt_get() {
    local err status remaining holder
    err=$(mktemp)
    while true; do
        status=0
        # C messages, so that a lock is recognised whatever the user's language.
        $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
            apt-get -o "DPkg::Lock::Timeout=$lock_poll" "$@" 2>"$err" || status=$?
        if ((status == 0)) || ! grep -q -e 'Could not get lock' -e 'Unable to acquire the dpkg frontend lock' "$err"; then
            cat "$err" >&2
            rm -f "$err"
            return "$status"
        fi
        holder=$(grep -o -m1 'held by process [0-9]* ([^)]*)' "$err" || true)
        if ((SECONDS >= lock_deadline)); then
            rm -f "$err"
            echo "install-deps.sh: another package manager still holds the package lock after ${lock_wait} s${holder:+ (${holder})}." >&2
            echo "Automatic updates often run for a while after a desktop starts: let them finish, then run this again." >&2
            return 1
        fi
        if [[ -z $lock_told ]]; then
            echo "Another package manager holds the package lock${holder:+ (${holder})}; waiting for it, up to ${lock_wait} s ..." >&2
            lock_told=1
        fi
        remaining=$((lock_deadline - SECONDS))
        sleep $((remaining < lock_poll ? remaining : lock_poll))
    done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
