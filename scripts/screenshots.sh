#!/usr/bin/env bash
# Makes docs/PROGRAM.png for each edition program (ormel_e.png, ...): its window under
# Xvfb with a window manager, reading the simulated module; and docs/monitor.png and
# docs/monitor_zh.png, the monitor reading three simulated modules, one of them silent.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"
# imagemagick: import takes the monitor's picture from the X server.
ensure_packages "${BUILD_PACKAGES[@]}" xvfb openbox dbus-daemon at-spi2-core python3-pyatspi \
    imagemagick
build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1\r\n9600\r\n' >"$work/com.txt"
for program in "${EDITIONS[@]}"; do
    coproc SIM { exec "$BUILD/corvane_sim"; }
    read -r device <&"${SIM[0]}"
    out="$ROOT/docs/$program.png"
    (cd "$work" && CORVANE_COM1=$device XVFB_SCREEN=800x600x24 with_xvfb \
        openbox --startup "sh -c '\"$BUILD/tools/drivewindow\" $program shot \"$out\"; openbox --exit'" >/dev/null)
    kill "$SIM_PID"
    wait "$SIM_PID" 2>/dev/null || true
    [ -s "$out" ] || { echo "no picture of $program" >&2; exit 1; }
    echo "$out"
done
bash "$ROOT/tests/monitor-a11y.sh" "$BUILD" "$ROOT/docs"
echo "$ROOT/docs/monitor.png $ROOT/docs/monitor_zh.png"
