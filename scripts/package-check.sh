#!/usr/bin/env bash
# Builds the Debian packages (vantik, python3-vantik and vantik-tango), checks each with lintian (an error or
# a warning fails), installs them with apt-get, validates the desktop entry, AppStream file,
# manual pages and bash completion, starts the installed vantik-control, then vantik and the
# installed Python module and vantik-tango against the installed vantik-sim (the window on the
# offscreen platform), and removes the packages again: scripts/package-check.sh [build-dir]
# (the build directory defaults to $VANTIK_BUILD, else build/).
#
# The packages replace any vantik packages already installed, and are removed at the end.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# dpkg-dev and file for the dependencies CPack computes; the rest for the checks below.
vantik_install_packages dpkg-dev file appstream desktop-file-utils groff-base bash-completion \
    lintian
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
rm -f "$VANTIK_BUILD"/vantik_*.deb "$VANTIK_BUILD"/python3-vantik_*.deb \
    "$VANTIK_BUILD"/vantik-tango_*.deb
cpack --config "$VANTIK_BUILD/CPackConfig.cmake" -B "$VANTIK_BUILD" -G DEB
for name in vantik python3-vantik vantik-tango; do
    found=("$VANTIK_BUILD/${name}"_*.deb)
    if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
        fail "expected one ${name}_*.deb in $VANTIK_BUILD"
    fi
done
deb=$(echo "$VANTIK_BUILD"/vantik_*.deb)
python_deb=$(echo "$VANTIK_BUILD"/python3-vantik_*.deb)
tango_deb=$(echo "$VANTIK_BUILD"/vantik-tango_*.deb)

# Debian's own checks; informational tags pass. (It warns on stderr when run as root.)
for package in "$deb" "$python_deb" "$tango_deb"; do
    lintian --fail-on error,warning "$package" 2> >(grep -v 'root privileges' >&2) ||
        fail "lintian found errors or warnings in $(basename "$package")"
done

# The package itself: dependencies computed from the binaries, the fonts the window needs.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6serialport6 libqt6widgets6 libqt6svg6 libc6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "fonts-noto-cjk | fonts-ipafont-gothic, fonts-dejavu-extra" ] ||
    fail "unexpected Recommends: $recommends"
# The module: for the system's python3 of this version, and the libraries it links.
depends=$(dpkg-deb -f "$python_deb" Depends)
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
for dependency in "python3 (>= $python_version~)" libqt6serialport6 libc6; do
    grep -qF "$dependency" <<<"$depends" || fail "python3-vantik Depends lacks $dependency: $depends"
done

# The server: Tango's library, found from the binary.
depends=$(dpkg-deb -f "$tango_deb" Depends)
for library in libtango9 libqt6serialport6 libc6; do
    grep -q "\b$library\b" <<<"$depends" || fail "vantik-tango Depends lacks $library: $depends"
done

cleanup() {
    local status=$? pid
    set +e
    for pid in ${control:-} ${server:-} ${sim:-}; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if ((status != 0)) && [ -n "${run:-}" ]; then
        for log in "$run"/*.log; do
            [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
        done >&2
    fi
    [ -n "${run:-}" ] && rm -rf "$run"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y vantik-tango python3-vantik vantik >/dev/null 2>&1 ||
        true
    exit "$status"
}
trap cleanup EXIT

for name in vantik-tango python3-vantik vantik; do
    if dpkg-query -W -f='${Status}' $name 2>/dev/null | grep -q "install ok installed"; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y $name
    fi
done
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" "$python_deb" "$tango_deb"

completion=$(pkg-config --variable=completionsdir bash-completion)/vantik
for path in /usr/bin/vantik-control /usr/bin/vantik-sim /usr/bin/vantik \
    /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/$app_id.svg /usr/share/doc/vantik/copyright \
    /usr/share/man/man1/vantik-control.1.gz /usr/share/man/man1/vantik-sim.1.gz \
    /usr/share/man/man1/vantik.1.gz "$completion"; do
    [ "$(dpkg-query -S "$path" 2>/dev/null | cut -d: -f1)" = vantik ] ||
        fail "$path is not installed by the package"
done
module_dir=/usr/lib/python3/dist-packages/vantik
for path in "$module_dir/__init__.py" "$module_dir/__init__.pyi" "$module_dir/py.typed" \
    "$module_dir"/_vantik.*.so /usr/share/doc/python3-vantik/copyright \
    /usr/share/doc/python3-vantik/changelog.Debian.gz; do
    [ "$(dpkg-query -S "$path" 2>/dev/null | cut -d: -f1)" = python3-vantik ] ||
        fail "$path is not installed by python3-vantik"
done
for path in /usr/bin/vantik-tango /usr/share/man/man1/vantik-tango.1.gz \
    /usr/share/doc/vantik-tango/copyright /usr/share/doc/vantik-tango/changelog.Debian.gz; do
    [ "$(dpkg-query -S "$path" 2>/dev/null | cut -d: -f1)" = vantik-tango ] ||
        fail "$path is not installed by vantik-tango"
done
# The programs' own version is the upstream part, without the Debian revision.
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
for program in vantik-control vantik-sim vantik vantik-tango; do
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$program" --version)
    [ "$answer" = "$program $version" ] || fail "$program --version answered: $answer"
done
desktop-file-validate /usr/share/applications/$app_id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml
for page in vantik-control vantik-sim vantik vantik-tango; do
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
# The installed module, from a directory where nothing else named vantik lies, as a script
# would use it: the same connection, then a step that it waits for.
logged=$(wc -l <"$run/sim.log")
answer=$(cd / && env -u PYTHONPATH /usr/bin/python3 -c '
import vantik
assert vantik.__file__ == "/usr/lib/python3/dist-packages/vantik/__init__.py", vantik.__file__
with vantik.open(port=1) as stage:
    print(stage.step(+500), stage.status().text)
' 2>"$run/python.log") || fail "the Python module failed: $(cat "$run/python.log")"
[ "$answer" = "500 Stoppage" ] || fail "the Python module answered: $answer"
[[ "$(command_exchange) " == "A1 A1?IB A1?IA A1?S A1?IB A1?IA A1?S A1#L100R200F1000P500UG "* ]] ||
    fail "unexpected exchange of the Python module: $(command_exchange)"

# The server, once the module has let go of the port, read by a Tango client.
tango_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
env -u TANGO_HOST /usr/bin/vantik-tango --port 1 --listen "127.0.0.1:$tango_port" >"$run/tango.log" 2>&1 &
server=$!
wait_until 30 grep -q '^ready$' "$run/tango.log" || fail "vantik-tango did not start: $(cat "$run/tango.log")"
answer=$(/usr/bin/python3 -c "
import tango
axis = tango.DeviceProxy('tango://127.0.0.1:$tango_port/vantik/port1/axis1#dbase=no')
print(axis.state(), axis.Position)
" 2>"$run/client.log") || fail "the Tango client failed: $(cat "$run/client.log")"
[ "$answer" = "ON 500.0" ] || fail "vantik-tango answered: $answer"
kill "$server"
wait "$server" || fail "vantik-tango did not end cleanly on SIGTERM"
server=""

kill "$sim"
status=0
wait "$sim" || status=$?
sim=""
((status == 0)) || fail "vantik-sim exited with status $status"
[ ! -L "$run/vantik/port1" ] || fail "vantik-sim left its port link behind"

echo "package-check: $(basename "$deb"), $(basename "$python_deb") and $(basename "$tango_deb")" \
    "built, checked by lintian, installed, validated and connected (window, command, module and" \
    "Tango server) in $((SECONDS - started)) s"
