#!/usr/bin/env bash
# Fuzzes the reply path and the poll cycle, the given time split between them, each from
# its seeds in fuzz/seeds/.  Usage: scripts/fuzz.sh [seconds]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds=${1:-60}
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
FUZZ_BUILD="$ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCORVANE_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j"${CORVANE_JOBS:-$(nproc)}" >/dev/null
targets=(reply cycle)
share=$((seconds / ${#targets[@]}))
[ "$share" -ge 1 ] || share=1
for target in "${targets[@]}"; do
    # New inputs go to the first folder; the seeds stay as they are.
    corpus="$FUZZ_BUILD/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzz_$target for $share s"
    "$FUZZ_BUILD/fuzz_$target" -max_total_time="$share" -print_final_stats=1 \
        -artifact_prefix="$FUZZ_BUILD/fuzz_$target-" "$corpus" "$ROOT/fuzz/seeds/$target" 2>&1 |
        tail -n 12
done
