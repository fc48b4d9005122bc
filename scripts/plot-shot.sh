#!/usr/bin/env bash
# Makes docs/plot.png and docs/plot_zh.png: `corvane read --csv` polls the simulated module
# while it goes through its fault modes (the simulator is started again in each mode, and
# is away for a while once), and `corvane plot --output` draws the log.
#   --minutes N  how long the log runs (default 60; the schedule is scaled to it)
#   --log FILE   keep the log there
#   --from FILE  draw this log instead of making one
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
minutes=60 log="" from=""
while [ $# -gt 0 ]; do
    case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--log FILE] [--from FILE]" >&2 && exit 2 ;;
    esac
done
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"${CORVANE_JOBS:-$(nproc)}" --target corvane_cli corvane_sim

work=$(mktemp -d)
sim_pid=""
end_sim() {
    [ -n "$sim_pid" ] || return 0
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}
trap 'end_sim; rm -rf "$work"' EXIT

# Seconds of each mode in an hour; "away": no module and no polling, as when it is unplugged.
schedule=(normal 240 silent 60 normal 240 late 60 normal 240 pieces 60 normal 240 away 60
    normal 240 other-address 60 normal 240 exception 60 normal 240 bad-crc 60 normal 240
    long22 60 normal 180 long23 60 normal 180 short20 60 normal 180 short7 60 normal 180
    garbage 60 normal 240)
interval_ms=333

# One stretch of polls with the simulator in mode $1, appended to $2 (header once only).
record_stretch() {
    local mode=$1 out=$2 count=$3
    coproc SIM { exec "$BUILD/corvane_sim" --mode "$mode"; }
    sim_pid=$SIM_PID
    local device
    read -r device <&"${SIM[0]}"
    local rc=0
    "$BUILD/corvane" read --port "$device" --csv --count "$count" 2>/dev/null >"$work/part.csv" || rc=$?
    end_sim
    [ "$rc" -le 1 ] || { echo "corvane read ended with status $rc in mode $mode" >&2; exit 1; }
    if [ -s "$out" ]; then tail -n +2 "$work/part.csv" >>"$out"; else cat "$work/part.csv" >"$out"; fi
}

record() {
    local out=$1
    : >"$out"
    for ((i = 0; i < ${#schedule[@]}; i += 2)); do
        local mode=${schedule[i]} seconds=$((schedule[i + 1] * minutes / 60))
        [ "$seconds" -gt 0 ] || seconds=1
        echo "$(date +%T) $mode for $seconds s" >&2
        if [ "$mode" = away ]; then
            sleep "$seconds"
        else
            record_stretch "$mode" "$out" $((seconds * 1000 / interval_ms))
        fi
    done
}

if [ -z "$from" ]; then
    from=${log:-$work/soak.csv}
    record "$from"
fi
for language in en zh; do
    out="$ROOT/docs/plot.png"
    [ "$language" = en ] || out="$ROOT/docs/plot_$language.png"
    "$BUILD/corvane" plot "$from" --language "$language" --output "$out" --size 1200x760
    echo "$out"
done
