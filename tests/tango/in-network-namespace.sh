#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only the loopback interface up, so that
# a test may add addresses and links of its own and reaches no real network:
#   tests/tango/in-network-namespace.sh COMMAND...
# As root (CI) a plain namespace; otherwise one inside a user namespace, if the system allows it.
# Skips (status 77) when it can make neither, or when iproute2 is missing.
set -euo pipefail

if ! command -v ip >/dev/null || ! command -v nsenter >/dev/null; then
    echo "in-network-namespace: ip (iproute2) or nsenter (util-linux) is missing" >&2
    exit 77
fi
if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --net)
else
    namespace=(unshare --map-root-user --net)
fi
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "in-network-namespace: this system makes no network namespace for $(id -un)" >&2
    exit 77
fi
exec "${namespace[@]}" -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
