#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, under a window manager (openbox unless
# VANTIK_TEST_WM names another: xfwm4, or a command with its arguments), and ends both afterwards:
#   tests/wm/with-window-manager.sh COMMAND [ARGUMENTS...]
# The command's exit status is the script's.
source "$(dirname "${BASH_SOURCE[0]}")/own-servers.sh"

wm=${VANTIK_TEST_WM:-openbox}
server_name=$wm server_log=$run/wm.log
# A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_ready_or_gone() { wm_ready || ! kill -0 "$1" 2>/dev/null; }
start_window_manager() {
    case $wm in
    xfwm4)
        # xfwm4 reads its settings through xfconf, which it reaches on a session bus; without
        # one it does not start. A bus of its own, which the test does not see. Compositing is
        # off: a virtual X server has no screen to synchronise with.
        if [ ! -S "$run/wm-bus" ]; then
            dbus-daemon --session --nofork --address="unix:path=$run/wm-bus" >"$run/wm-bus.log" 2>&1 &
            end_on_exit $!
            wait_until 20 test -S "$run/wm-bus" ||
                { cat "$run/wm-bus.log" >&2; echo "no session bus" >&2; exit 1; }
        fi
        DBUS_SESSION_BUS_ADDRESS="unix:path=$run/wm-bus" xfwm4 --compositor=off >"$server_log" 2>&1 &
        ;;
    *)
        $wm >"$server_log" 2>&1 &
        ;;
    esac
    wm_pid=$!
    end_on_exit $wm_pid
}

# When many virtual servers start and end at once, one that is ending can remove the socket of
# the display a new one was just given, and no client can open it ("Failed to open the
# display"): then a fresh server, a few times.
for attempt in 1 2 3 4 5; do
    start_virtual_screen
    export DISPLAY=$screen
    start_window_manager
    wait_until 20 wm_ready_or_gone "$wm_pid"
    wm_ready && break
    echo "$wm could not open $screen; another virtual screen" >&2
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    end_virtual_screen
    ((attempt < 5)) || { echo "$wm did not take the display" >&2; exit 1; }
done

QT_QPA_PLATFORM=xcb "$@"
