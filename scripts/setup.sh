# Sourced by try-it.sh and run-tests.sh: installs the Debian packages that are missing,
# then configures and builds into build/.
set -euo pipefail

VANTIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Build directories; each can be moved elsewhere through the environment.
VANTIK_BUILD="${VANTIK_BUILD:-$VANTIK_ROOT/build}"
VANTIK_ASAN_BUILD="${VANTIK_ASAN_BUILD:-$VANTIK_ROOT/build-asan}"
VANTIK_FUZZ_BUILD="${VANTIK_FUZZ_BUILD:-$VANTIK_ROOT/build-fuzz}"

vantik_install_packages() {
    local missing=() p sudo=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
        $sudo apt-get update
    fi
    # No package starts a service here: the database server that the Tango tests start for
    # themselves is not to stay running after its install.
    local policy=/usr/sbin/policy-rc.d placed="" status=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        placed=yes
    fi
    # Stale package lists make the install fail: refresh them once and try again.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" ||
        { $sudo apt-get update &&
          $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; } ||
        status=$?
    [ -z "$placed" ] || $sudo rm -f "$policy"
    return "$status"
}

vantik_configure() {
    cmake -S "$VANTIK_ROOT" -B "$VANTIK_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

vantik_build() {
    vantik_configure "$@"
    cmake --build "$VANTIK_BUILD" -j"$(nproc)"
}

# The tests of the window on Wayland run it under weston and mutter, with XWayland, and read
# and drive their output with import and xdotool.
vantik_install_packages cmake g++ make qt6-base-dev qt6-serialport-dev libxcb1-dev libqt6svg6 \
    python3-serial python3-dev python3-pytest pybind11-dev bash-completion pkgconf \
    fonts-dejavu-extra xvfb x11-utils x11-apps openbox xfwm4 xdotool qt6-wayland weston mutter xwayland \
    dbus-daemon imagemagick libtango-dev libtango-tools python3-tango python3-pint mariadb-server \
    mariadb-client iproute2 python3-taurus \
    tango-db
