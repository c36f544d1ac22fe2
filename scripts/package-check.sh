#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, validates its desktop entry, AppStream
# file, manual pages and bash completion, starts the installed vantik-control and then vantik
# against the installed vantik-sim (the window on the offscreen platform), and removes the
# package again: scripts/package-check.sh [build-dir]
# (the build directory defaults to $VANTIK_BUILD, else build/).
#
# The package replaces any vantik package already installed, and is removed at the end.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# dpkg-dev and file for the dependencies CPack computes; the rest for the checks below.
vantik_install_packages dpkg-dev file appstream desktop-file-utils groff-base bash-completion
VANTIK_BUILD=$(realpath -m "${1:-$VANTIK_BUILD}")
started=$SECONDS

app_id=org.vantik.VantikControl
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

fail() {
    echo "package-check: $*" >&2
    exit 1
}

source "$VANTIK_ROOT/scripts/wait-until.sh"

vantik_build
rm -f "$VANTIK_BUILD"/vantik_*.deb
cpack --config "$VANTIK_BUILD/CPackConfig.cmake" -B "$VANTIK_BUILD" -G DEB
debs=("$VANTIK_BUILD"/vantik_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "expected one vantik_*.deb in $VANTIK_BUILD"
fi
deb=${debs[0]}

# The package itself: dependencies computed from the binaries, the fonts the window needs.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6serialport6 libqt6widgets6 libqt6svg6 libc6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "fonts-noto-cjk | fonts-ipafont-gothic, fonts-dejavu-extra" ] ||
    fail "unexpected Recommends: $recommends"

cleanup() {
    local status=$? pid
    set +e
    for pid in ${control:-} ${sim:-}; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if ((status != 0)) && [ -n "${run:-}" ]; then
        for log in "$run"/*.log; do
            [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
        done >&2
    fi
    [ -n "${run:-}" ] && rm -rf "$run"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y vantik >/dev/null 2>&1 || true
    exit "$status"
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' vantik 2>/dev/null | grep -q "install ok installed"; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y vantik
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"

completion=$(pkg-config --variable=completionsdir bash-completion)/vantik
for path in /usr/bin/vantik-control /usr/bin/vantik-sim /usr/bin/vantik \
    /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/$app_id.svg /usr/share/doc/vantik/copyright \
    /usr/share/man/man1/vantik-control.1.gz /usr/share/man/man1/vantik-sim.1.gz \
    /usr/share/man/man1/vantik.1.gz "$completion"; do
    [ "$(dpkg-query -S "$path" 2>/dev/null | cut -d: -f1)" = vantik ] ||
        fail "$path is not installed by the package"
done
version=$(dpkg-deb -f "$deb" Version)
for program in vantik-control vantik-sim vantik; do
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$program" --version)
    [ "$answer" = "$program $version" ] || fail "$program --version answered: $answer"
done
desktop-file-validate /usr/share/applications/$app_id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml
for page in vantik-control vantik-sim vantik; do
    warnings=$(zcat "/usr/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "manual page $page: $warnings"
done
bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p vantik' \
    _ "$completion" >/dev/null || fail "$completion does not set up a completion for vantik"

# The installed programs, in a runtime directory of their own so that no other port link is
# seen. Once the simulated controller has answered the status queries and been asked for the
# position, the window is connected: the position query goes out only while the link is ready.
run=$(mktemp -d)
export XDG_RUNTIME_DIR=$run
unset QT_QPA_PLATFORMTHEME
/usr/bin/vantik-sim --port 1 >"$run/sim.log" 2>&1 &
sim=$!
wait_until 10 grep -q '^link ' "$run/sim.log" || fail "vantik-sim did not publish port 1"
QT_QPA_PLATFORM=offscreen /usr/bin/vantik-control >"$run/control.log" 2>&1 &
control=$!
wait_until 30 grep -q '^A1?S -> ' "$run/sim.log" || fail "vantik-control did not ask for the position"
commands=$(sed -n 's/ -> .*//p' "$run/sim.log" | paste -sd' ')
[[ "$commands " == "A1 A1?IB A1?IA A1?S "* ]] || fail "unexpected start-up exchange: $commands"
kill -0 "$control" 2>/dev/null || fail "vantik-control did not stay up"

kill "$control"
wait "$control" 2>/dev/null || true
control=""

# The command, once the window has let go of the port: the same connection, and its answer.
logged=$(wc -l <"$run/sim.log")
answer=$(/usr/bin/vantik status 2>"$run/vantik.log") ||
    fail "vantik status failed: $(cat "$run/vantik.log")"
[ "$answer" = "axis 1: Stoppage, position 0" ] || fail "vantik status answered: $answer"
command_exchange() { tail -n +$((logged + 1)) "$run/sim.log" | sed -n 's/ -> .*//p' | paste -sd' '; }
position_logged() { [[ "$(command_exchange) " == *"A1?S "* ]]; }
wait_until 10 position_logged || fail "vantik status did not ask for the position"
[ "$(command_exchange)" = "A1 A1?IB A1?IA A1?S" ] ||
    fail "unexpected exchange of vantik status: $(command_exchange)"
kill "$sim"
status=0
wait "$sim" || status=$?
sim=""
((status == 0)) || fail "vantik-sim exited with status $status"
[ ! -L "$run/vantik/port1" ] || fail "vantik-sim left its port link behind"

echo "package-check: $(basename "$deb") built, installed, validated and connected (window and command)" \
    "in $((SECONDS - started)) s"
