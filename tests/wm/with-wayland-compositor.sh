#!/usr/bin/env bash
# Runs a command under a Wayland compositor of its own, with XWayland, shown on a virtual X
# server, and ends them afterwards:
#   tests/wm/with-wayland-compositor.sh weston|mutter COMMAND [ARGUMENTS...]
# The command sees WAYLAND_DISPLAY, DISPLAY (XWayland's), VANTIK_TEST_COMPOSITOR (the name given)
# and VANTIK_TEST_SCREEN, the virtual X
# server on which the compositor's 1024x768 output is a window at 0,0 (for screenshots and
# xdotool). Its exit status is the script's, or 77 (a skipped test) when a program it needs is
# not installed.
set -euo pipefail

compositor=$1
shift
for program in Xvfb "$compositor" xdotool import; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed" >&2; exit 77; }
done
source "$(dirname "${BASH_SOURCE[0]}")/own-servers.sh"
server_name=$compositor server_log=$run/compositor.log
start_virtual_screen
export VANTIK_TEST_SCREEN=$screen VANTIK_TEST_COMPOSITOR=$compositor
unset WAYLAND_DISPLAY
socket=wayland-vantik-test

case $compositor in
weston)
    # No panel and no on-screen keyboard: the window is all there is on the output.
    printf '[core]\nxwayland=true\n[shell]\npanel-position=none\n[input-method]\npath=\n' >"$run/weston.ini"
    DISPLAY=$VANTIK_TEST_SCREEN weston --backend=x11-backend.so --width=1024 --height=768 \
        --socket="$socket" --config="$run/weston.ini" >"$server_log" 2>&1 &
    end_on_exit $!
    xwayland_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$server_log" | head -n 1; }
    ;;
mutter)
    # A session bus of its own: mutter wants one, and none may reach the desktop's.
    dbus-daemon --session --nofork --address="unix:path=$run/bus" >"$run/bus.log" 2>&1 &
    end_on_exit $!
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
    wait_until 20 test -S "$run/bus" || { cat "$run/bus.log" >&2; echo "no session bus" >&2; exit 1; }
    MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 DISPLAY=$VANTIK_TEST_SCREEN \
        mutter --nested --wayland --wayland-display="$socket" >"$server_log" 2>&1 &
    end_on_exit $!
    xwayland_display() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$server_log" | head -n 1; }
    ;;
*)
    echo "unknown compositor $compositor" >&2
    exit 2
    ;;
esac
wait_until 30 test -S "$run/$socket" || { echo "$compositor did not open its socket" >&2; exit 1; }
xwayland_ready() { [ -n "$(xwayland_display)" ]; }
wait_until 30 xwayland_ready || { echo "$compositor offers no XWayland" >&2; exit 1; }
# A full path: the tests give their programs runtime directories of their own.
export WAYLAND_DISPLAY=$run/$socket DISPLAY=$(xwayland_display)
if [ "$compositor" = mutter ]; then
    # mutter's XWayland lets in only the holders of its key, as a GNOME session's programs are.
    xauthority() { compgen -G "$run/.mutter-Xwaylandauth.*" >/dev/null; }
    wait_until 30 xauthority || { echo "mutter made no XWayland key" >&2; exit 1; }
    XAUTHORITY=$(compgen -G "$run/.mutter-Xwaylandauth.*" | head -n 1)
    export XAUTHORITY
fi
"$@"
