#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs them side by side, each for a bounded time (seconds, default 60),
# seeded from fuzz/corpus/<target>/. Fails on the first crash, sanitizer report or broken
# property, and shows the input that caused it.
#
#   fuzz/run.sh [seconds]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
seconds=${1:-60}
targets=(number_reading replies)

vantik_install_packages clang libclang-rt-14-dev
cmake -S "$VANTIK_ROOT" -B "$VANTIK_FUZZ_BUILD" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTIK_SANITIZE=ON -DVANTIK_FUZZ=ON -DVANTIK_WERROR=ON
cmake --build "$VANTIK_FUZZ_BUILD" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$VANTIK_ROOT/fuzz/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
unset QT_QPA_PLATFORMTHEME

work="$VANTIK_FUZZ_BUILD/fuzzing"
declare -A pid
for t in "${targets[@]}"; do
    # New finds go to the build's corpus; the committed seeds stay as they are.
    mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
    rm -f "$work/$t/artifacts"/*
    "$VANTIK_FUZZ_BUILD/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
        "$work/$t/corpus" "$VANTIK_ROOT/fuzz/corpus/$t" >"$work/$t/log" 2>&1 &
    pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
    if wait "${pid[$t]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t/log")
        echo "fuzz_$t: ${runs:-?} inputs in ${seconds} s (${rate:-?}/s), no crash"
    else
        failed=1
        echo "fuzz_$t: FAILED; the end of $work/$t/log:"
        tail -n 60 "$work/$t/log"
        for a in "$work/$t/artifacts"/*; do
            [ -e "$a" ] || continue
            echo "--- $a, to replay: $VANTIK_FUZZ_BUILD/fuzz/fuzz_$t $a"
            od -A d -t x1z -v "$a" | head -n 40
        done
    fi
done
exit "$failed"
