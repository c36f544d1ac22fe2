#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vantik_build -DVANTIK_WERROR=ON
ctest --test-dir "$VANTIK_BUILD" --output-on-failure -j"$(nproc)"
