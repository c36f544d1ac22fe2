#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program against the simulated controller on
# port 1. The simulated controller stops when the window closes.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# The window's face, and a face for the Japanese message of the position dialog.
vantik_install_packages fonts-dejavu-extra fonts-noto-cjk
vantik_build
"$VANTIK_BUILD/sim/vantik-sim" --port 1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null' EXIT
# Wait for the simulated controller to publish its port before the window looks for it.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then link="$XDG_RUNTIME_DIR/vantik/port1"; else link="/tmp/vantik-$(id -u)/port1"; fi
for _ in $(seq 50); do
    [ -L "$link" ] && break
    sleep 0.1
done
"$VANTIK_BUILD/ui/vantik-control" "$@"
