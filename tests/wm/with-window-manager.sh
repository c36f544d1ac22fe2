#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, under a window manager (openbox unless
# VANTIK_TEST_WM names another command, with its arguments), and ends both afterwards:
#   tests/wm/with-window-manager.sh COMMAND [ARGUMENTS...]
# The command's exit status is the script's.
source "$(dirname "${BASH_SOURCE[0]}")/own-servers.sh"

wm=${VANTIK_TEST_WM:-openbox}
server_name=$wm server_log=$run/wm.log
start_virtual_screen
export DISPLAY=$screen

# A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
$wm >"$server_log" 2>&1 &
end_on_exit $!
wait_until 20 wm_ready || { echo "$wm did not take the display" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
