#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, under a window manager (openbox unless
# VANTIK_TEST_WM names another: xfwm4, or a command with its arguments), and ends both afterwards:
#   tests/wm/with-window-manager.sh COMMAND [ARGUMENTS...]
# The command's exit status is the script's.
source "$(dirname "${BASH_SOURCE[0]}")/own-servers.sh"

wm=${VANTIK_TEST_WM:-openbox}
server_name=$wm server_log=$run/wm.log
start_virtual_screen
export DISPLAY=$screen

# A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
case $wm in
xfwm4)
    # xfwm4 reads its settings through xfconf, which it reaches on a session bus; without one it
    # does not start. A bus of its own, which the test does not see. Compositing is off: a
    # virtual X server has no screen to synchronise with.
    dbus-daemon --session --nofork --address="unix:path=$run/wm-bus" >"$run/wm-bus.log" 2>&1 &
    end_on_exit $!
    wait_until 20 test -S "$run/wm-bus" || { cat "$run/wm-bus.log" >&2; echo "no session bus" >&2; exit 1; }
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/wm-bus" xfwm4 --compositor=off >"$server_log" 2>&1 &
    ;;
*)
    $wm >"$server_log" 2>&1 &
    ;;
esac
end_on_exit $!
wait_until 20 wm_ready || { echo "$wm did not take the display" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
