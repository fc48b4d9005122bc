#!/usr/bin/env bash
# corvane monitor under Xvfb with openbox and the accessibility bus, read and driven by
# tests/monitor_a11y.py as a screen reader would, against corvane_sim's bus on a
# pseudo-terminal, in each language. With PICTURES, a folder, it also takes a picture of
# the screen in each, monitor.png and monitor_zh.png (scripts/screenshots.sh).
#   tests/monitor-a11y.sh BUILD_DIR [PICTURES]
set -euo pipefail
self=$(readlink -f "$0")
here=$(dirname "$self")
source "$here/../scripts/xvfb.sh"
build=$(readlink -f "$1")
pictures=${2:+$(readlink -f "$2")}
for tool in openbox dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "no pyatspi: skipped"; exit 77; }

# On the X server: the window manager, the accessibility bus, the simulator and the window.
inner() {
    local language=$1 scratch pids=() sim device rc=0 shot=()
    if [ -n "$pictures" ]; then
        shot=("$pictures/monitor${language/#en/}.png")
        shot=("${shot[0]/monitorzh/monitor_zh}")
    fi
    scratch=$(mktemp -d)
    openbox >/dev/null 2>&1 &
    pids+=($!)
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    pids+=($!)
    "$build/corvane_sim" --address 1-3 --mode 2=silent >"$scratch/sim" 2>&1 &
    sim=$!
    pids+=($sim)
    for _ in $(seq 200); do
        device=$(head -n1 "$scratch/sim")
        [ -n "$device" ] && break
        sleep 0.05
    done
    XDG_CONFIG_HOME=$scratch QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
        "$build/corvane" monitor --port "$device" --address 1-3 --language "$language" \
        >"$scratch/monitor" 2>&1 &
    local monitor=$!
    /usr/bin/python3 "$here/monitor_a11y.py" "$language" 1,3 2 "${shot[@]}" || rc=$?
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
    [ "$rc" -eq 0 ] || cat "$scratch/monitor" >&2
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
    return "$rc"
}
export -f inner
export build here pictures

for language in en zh; do
    XVFB_SCREEN=1280x840x24 with_xvfb dbus-run-session -- bash -c "inner $language"
done
