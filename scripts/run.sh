#!/usr/bin/env bash
# Installs what is missing, builds both editions and opens one window with COM1 attached
# to a simulated module.  Usage: scripts/run.sh [e|c] [simulator options...]
#   scripts/run.sh c              the Chinese edition
#   scripts/run.sh e --mode late  a module that answers too late (corvane_sim --help)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
edition=e
case "${1:-}" in
e | c) edition=$1; shift ;;
esac
ensure_packages "${BUILD_PACKAGES[@]}"
build
cd "$BUILD"

coproc SIM { exec ./corvane_sim "$@"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null' EXIT
read -r device <&"${SIM[0]}" || { echo "the simulator did not start" >&2; exit 1; }
echo "Simulated module on $device (COM1). Click Connect, then Start."
CORVANE_COM1=$device "./ormel_$edition"
