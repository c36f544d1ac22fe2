# Sourced by the scripts that run a test on display servers of their own.
# Makes $run, a private directory that the servers and the test get as XDG_RUNTIME_DIR, with no
# session bus and no desktop theme. On exit it ends the processes given to end_on_exit, the last
# started first, shows the end of $server_log (as $server_name's output) when the script fails,
# and removes $run; the exit status stays the script's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait-until.sh"

run=$(mktemp -d)
chmod 0700 "$run"
started="" server_log="" server_name=""
end_on_exit() { started="$* $started"; }
cleanup() {
    local status=$? pid
    for pid in $started; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if ((status != 0)) && [ -n "$server_log" ] && [ -s "$server_log" ]; then
        echo "--- $server_name's output" >&2
        tail -n 40 "$server_log" >&2
    fi
    rm -rf "$run"
    exit "$status"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$run
# Nothing may reach the desktop's session bus, nor start one.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/no-bus
unset QT_QPA_PLATFORMTHEME

# start_virtual_screen: a virtual X server of 1024x768 on a free display, its name in $screen.
# Xvfb writes the display's number once it is ready, so no other server is ever reused.
start_virtual_screen() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
    screen_pid=$!
    end_on_exit $screen_pid
    wait_until 20 test -s "$run/display" ||
        { cat "$run/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    screen=":$(cat "$run/display")"
}

# end_virtual_screen: ends the server start_virtual_screen started, for another try.
end_virtual_screen() {
    kill "$screen_pid" 2>/dev/null || true
    wait "$screen_pid" 2>/dev/null || true
    rm -f "$run/display"
}
