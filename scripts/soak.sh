#!/usr/bin/env bash
# Installs what is missing, builds, and runs the soak: the real window against the simulated
# controller for 1000 step moves and over 10000 refreshes (a minute or two), then reports the
# failed exchanges and how much resident memory grew after the first hundred moves. Fails when
# an exchange failed, a move ended in the wrong place, or memory grew by 1 MiB or more.
# Arguments go to vantik-soak (--help lists them).
#
# With --chaos MINUTES [--seed N], the chaos run instead: every caller at once on simulated
# controllers for that long, faults and kills at random from the seed (a new one unless given),
# then the check of the controllers' record; it fails on any broken promise and prints the
# command that replays the run. Further arguments go to soak/chaos/vantik_chaos.py.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vantik_configure
if [ "${1:-}" = --chaos ]; then
    minutes=${2:?--chaos needs the minutes to run}
    shift 2
    cmake --build "$VANTIK_BUILD" -j"$(nproc)"
    exec /usr/bin/python3 "$VANTIK_ROOT/soak/chaos/vantik_chaos.py" --build "$VANTIK_BUILD" \
        --seconds "$(awk -v m="$minutes" 'BEGIN { print m * 60 }')" "$@"
fi
cmake --build "$VANTIK_BUILD" -j"$(nproc)" --target vantik-soak
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen \
    env -u QT_QPA_PLATFORMTHEME "$VANTIK_BUILD/soak/vantik-soak" "$@"
