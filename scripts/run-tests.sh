#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then builds, installs and
# smoke-tests the Debian package, builds the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it there, and runs each fuzzer for a bounded time
# (VANTIK_FUZZ_SECONDS, default 60). With --quick, only the first run.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
stage() { echo "=== $1 (${SECONDS} s in)"; }
stage "build and test"
vantik_build -DVANTIK_WERROR=ON
ctest --test-dir "$VANTIK_BUILD" --output-on-failure -j"$(nproc)"
stage "benchmark, quick"
"$VANTIK_BUILD/bench/vantik-bench" --quick
[ "${1:-}" = --quick ] && exit 0

stage "Debian package: build, install, validate, connect"
bash "$VANTIK_ROOT/scripts/package-check.sh" "$VANTIK_BUILD"

# The suite under the sanitizers. Every report ends its program; reports also go to files, so
# that one from a child process whose exit status nobody reads still fails the run (clang:
# GCC's UndefinedBehaviorSanitizer writes to stderr only). LeakSanitizer stays on: the suite
# destroys its application objects, and what Qt keeps in static storage is still reachable at
# exit, so only real leaks show.
stage "build and test under the sanitizers"
vantik_install_packages clang libclang-rt-14-dev
cmake -S "$VANTIK_ROOT" -B "$VANTIK_ASAN_BUILD" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTIK_SANITIZE=ON -DVANTIK_WERROR=ON
cmake --build "$VANTIK_ASAN_BUILD" -j"$(nproc)"
reports="$VANTIK_ASAN_BUILD/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
    ctest --test-dir "$VANTIK_ASAN_BUILD" --output-on-failure -j"$(nproc)" || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "=== sanitizer report $report"
    cat "$report"
    status=1
done
((status == 0)) || exit "$status"

stage "fuzzing"
bash "$VANTIK_ROOT/fuzz/run.sh" "${VANTIK_FUZZ_SECONDS:-60}"
stage "done"
