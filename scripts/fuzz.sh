#!/usr/bin/env bash
# Fuzzes the reply path, the poll cycle and the listener's framer, the given time split between them, each from
# its seeds in fuzz/seeds/, in a build folder of its own beside the normal one (BUILD-fuzz).
# Says how many runs each target made; a finding (a crash, a sanitizer's report, an oracle's
# abort, a hang) fails it, with the input that shows it.  Usage: scripts/fuzz.sh [seconds]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds=${1:-60}
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
FUZZ_BUILD="${BUILD%/}-fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCORVANE_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j"${CORVANE_JOBS:-$(nproc)}" >/dev/null
targets=(reply cycle framer)
share=$((seconds / ${#targets[@]}))
[ "$share" -ge 1 ] || share=1
failed=0
for target in "${targets[@]}"; do
    program="$FUZZ_BUILD/fuzz_$target"
    # New inputs go to the first folder; the seeds stay as they are.
    corpus="$FUZZ_BUILD/corpus/$target"
    log="$FUZZ_BUILD/fuzz_$target.log"
    mkdir -p "$corpus"
    rm -f "$FUZZ_BUILD/fuzz_$target-"*
    rc=0
    "$program" -max_total_time="$share" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$FUZZ_BUILD/fuzz_$target-" "$corpus" "$ROOT/fuzz/seeds/$target" \
        >"$log" 2>&1 || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    found=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | head -n 1)
    if [ "$rc" -eq 0 ] && [ -n "$runs" ] && [ -z "$found" ]; then
        echo "fuzz_$target: $runs runs in $share s, no finding"
        continue
    fi
    failed=1
    {
        echo "fuzz_$target found a fault after ${runs:-an unknown number of} runs (libFuzzer status $rc):"
        tail -n 40 "$log"
        if [ -n "$found" ]; then
            echo "The input that shows it: $found"
            echo "Run it again with: $program $found"
        fi
        echo "The whole output: $log"
    } >&2
done
[ "$failed" -eq 0 ] || { echo "fuzzing found a fault: see above" >&2; exit 1; }
