#!/usr/bin/env bash
# Takes a picture of the window under a virtual X server, connected to the simulated
# controller: scripts/screenshot.sh [output.png]
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vantik_install_packages xvfb xauth x11-utils imagemagick fonts-dejavu-extra fonts-noto-cjk
vantik_build
out=$(realpath -m "${1:-$VANTIK_ROOT/docs/screenshot.png}")

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export DISPLAY=:${VANTIK_DISPLAY:-77}
Xvfb "$DISPLAY" -screen 0 640x400x24 -nolisten tcp &
xvfb=$!
"$VANTIK_BUILD/sim/vantik-sim" --port 1 >/dev/null &
sim=$!
trap 'kill $app $sim $xvfb 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 50); do [ -L "$XDG_RUNTIME_DIR/vantik/port1" ] && xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORMTHEME
QT_QPA_PLATFORM=xcb "$VANTIK_BUILD/ui/vantik-control" &
app=$!
for _ in $(seq 50); do
    id=$(xwininfo -name "VantikController sample program" 2>/dev/null | awk '/Window id:/ {print $4}' || true)
    [ -n "$id" ] && break
    sleep 0.1
done
sleep 1
import -window "$id" "$out"
echo "$out"
