#!/usr/bin/env bash
# Installs what is missing, builds, and runs the soak: the real window against the simulated
# controller for 1000 step moves and over 10000 refreshes (a minute or two), then reports the
# failed exchanges and how much resident memory grew after the first hundred moves. Fails when
# an exchange failed, a move ended in the wrong place, or memory grew by 1 MiB or more.
# Arguments go to vantik-soak (--help lists them).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vantik_configure
cmake --build "$VANTIK_BUILD" -j"$(nproc)" --target vantik-soak
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen \
    env -u QT_QPA_PLATFORMTHEME "$VANTIK_BUILD/soak/vantik-soak" "$@"
