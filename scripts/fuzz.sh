#!/usr/bin/env bash
# Fuzzes the reply path for a bounded time.  Usage: scripts/fuzz.sh [seconds]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds=${1:-60}
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
FUZZ_BUILD="$ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCORVANE_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j"$(nproc)" >/dev/null
corpus="$FUZZ_BUILD/corpus"
mkdir -p "$corpus"
# A seed: the first edition, read request to slave 1, then its 21-byte reply.
printf '\x00\x01\x01\x03\x10\x04\xd2\x00\x96\x00\x19\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x0c' \
    >"$corpus/seed-reply"
"$FUZZ_BUILD/fuzz_reply" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
