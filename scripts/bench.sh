#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark; prints one Markdown table.
# scripts/bench.sh runs the full counts (about four minutes); --quick only checks that
# every row can be measured.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vantik_build
"$VANTIK_BUILD/bench/vantik-bench" "$@"
