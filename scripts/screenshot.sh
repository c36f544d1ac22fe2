#!/usr/bin/env bash
# Takes a picture of the window under a virtual X server, connected to the simulated
# controller: scripts/screenshot.sh [output.png]
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vantik_install_packages xvfb xauth x11-utils imagemagick fonts-dejavu-extra fonts-noto-cjk
vantik_build
out=$(realpath -m "${1:-$VANTIK_ROOT/docs/screenshot.png}")

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
# Xvfb picks a free display and writes its number once it is ready: no other server is reused.
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" &
xvfb=$!
trap 'kill ${app:-} ${sim:-} $xvfb 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 50); do [ -s "$XDG_RUNTIME_DIR/display" ] && break; sleep 0.1; done
[ -s "$XDG_RUNTIME_DIR/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$XDG_RUNTIME_DIR/display")
export DISPLAY
"$VANTIK_BUILD/sim/vantik-sim" --port 1 >/dev/null &
sim=$!
for _ in $(seq 50); do [ -L "$XDG_RUNTIME_DIR/vantik/port1" ] && xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORMTHEME
QT_QPA_PLATFORM=xcb "$VANTIK_BUILD/ui/vantik-control" &
app=$!
for _ in $(seq 50); do
    id=$(xwininfo -name "VantikController sample program" 2>/dev/null | awk '/Window id:/ {print $4}' || true)
    [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1
import -window "$id" "$out"
echo "$out"
