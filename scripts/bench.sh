#!/usr/bin/env bash
# Measures poll timing, CPU, memory and start-up of both editions, with mbpoll beside
# them, and writes the table to bench/results/latest.md.  About 30 minutes; --quick for
# a run of a few minutes.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" mbpoll
build
mkdir -p "$ROOT/bench/results"
"$BUILD/tools/corvane_bench" --out "$ROOT/bench/results/latest.md" "$@"
