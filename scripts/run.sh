#!/usr/bin/env bash
# Installs what is missing, builds every edition and opens one window with COM1 attached
# to a simulated module.  Usage: scripts/run.sh [EDITION] [simulator options...]
# EDITION is a program's name or the letter it ends in; the first edition by default.
#   scripts/run.sh c              the Chinese edition, ormel_c
#   scripts/run.sh e --mode late  a module that answers too late (corvane_sim --help)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if ! has_display; then
    {
        echo "run.sh: no display: use corvane for reading without a window"
        echo "    (bash scripts/test.sh installs what is missing and builds it as build/corvane)"
    } >&2
    exit 2
fi
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
build
cd "$BUILD"
program=${EDITIONS[0]}
if [ $# -gt 0 ] && chosen=$(edition_program "$1"); then
    program=$chosen
    shift
fi

coproc SIM { exec ./corvane_sim "$@"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null' EXIT
read -r device <&"${SIM[0]}" || { echo "the simulator did not start" >&2; exit 1; }
echo "Simulated module on $device (COM1). Click Connect, then Start."
CORVANE_COM1=$device "./$program"
