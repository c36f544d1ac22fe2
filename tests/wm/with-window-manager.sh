#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, under a window manager (openbox unless
# VANTIK_TEST_WM names another command, with its arguments), and ends both afterwards:
#   tests/wm/with-window-manager.sh COMMAND [ARGUMENTS...]
# The command's exit status is the script's.
set -euo pipefail

wm=${VANTIK_TEST_WM:-openbox}
run=$(mktemp -d)
xvfb="" manager=""
cleanup() {
    local status=$? pid
    for pid in $manager $xvfb; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if ((status != 0)) && [ -s "$run/wm.log" ]; then
        echo "--- $wm's output" >&2
        cat "$run/wm.log" >&2
    fi
    rm -rf "$run"
    exit "$status"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait-until.sh"

# Xvfb picks a free display and writes its number once it is ready: no other server is reused.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
xvfb=$!
wait_until 20 test -s "$run/display" || { cat "$run/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$run/display")"

# A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
export XDG_RUNTIME_DIR=$run
$wm >"$run/wm.log" 2>&1 &
manager=$!
wait_until 20 wm_ready || { echo "$wm did not take the display" >&2; exit 1; }

# This display has no session bus: nothing may reach the desktop's, nor start one for it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/no-bus
unset QT_QPA_PLATFORMTHEME
QT_QPA_PLATFORM=xcb "$@"
