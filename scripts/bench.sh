#!/usr/bin/env bash
# Measures poll timing, CPU, memory and start-up of both editions, offscreen and on an X
# server (Xvfb with openbox) with the accessibility bridge off and on, with mbpoll beside
# them, and writes the table to bench/results/latest.md.  About 40 minutes; --quick for a
# run of about ten.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
build
mkdir -p "$ROOT/bench/results"
"$BUILD/tools/corvane_bench" --out "$ROOT/bench/results/latest.md" "$@"
# corvane plot on a day's log: time to the first picture, peak memory, a zoom step.
"$BUILD/tools/corvane_plotbench" --out "$ROOT/bench/results/plot-latest.md"
