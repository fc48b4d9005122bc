#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, unpacks it into a scratch root and starts both
# editions there from their desktop entries under Xvfb, with a fresh home folder.
#   scripts/package-check.sh BUILD_DIR
set -euo pipefail
self=$(readlink -f "$0")

# The id of a window that process $1 shows on the X server, if any.  Windows are found
# by the _NET_WM_PID that Qt sets, not by title: xwininfo cannot print a Chinese title
# without a UTF-8 locale.
shown_window() {
    local w
    for w in $(xwininfo -root -tree | awk '$1 ~ /^0x/ {print $1}'); do
        xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $1" || continue
        xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$w"; return; }
    done
    return 0
}

# Under Xvfb: runs the command, waits for the program's window, checks where it runs.
if [ "${1:-}" = --inside ]; then
    command=$2 program=$3 folder=$4
    unset QT_QPA_PLATFORM # a real window on the X server
    $command &
    pid=$! # the launcher execs the program, which keeps this PID
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    window=
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        if [ "$(readlink "/proc/$pid/exe")" = "$program" ]; then
            window=$(shown_window "$pid")
            [ -n "$window" ] && break
        fi
        sleep 0.1
    done
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] ||
        { echo "$program did not start" >&2; exit 1; }
    [ -n "$window" ] || { echo "$program shows no window" >&2; exit 1; }
    [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] || { echo "$program runs elsewhere" >&2; exit 1; }
    kill "$pid"
    wait "$pid" || true
    trap - EXIT
    echo "$(basename "$program") started from '$command' in $folder"
    exit 0
fi

build=$(cd "$1" && pwd)
cd "$build"
cpack -G DEB >/dev/null
deb=$(ls -t "$build"/corvane_*.deb | head -n 1)
echo "package: $(basename "$deb")"

# Every dependency names a real package: this machine runs the programs with them.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g'); do
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
        { echo "dependency $dep is not a package installed here" >&2; exit 1; }
done

root=$(readlink -f "$(mktemp -d)")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/ormel_e usr/bin/ormel_c usr/bin/corvane-e usr/bin/corvane-c \
    usr/share/corvane/com.txt usr/share/icons/hicolor/scalable/apps/corvane.svg \
    usr/share/icons/hicolor/48x48/apps/corvane.png; do
    [ -e "$root/$f" ] || { echo "missing in the package: $f" >&2; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root"/usr/share/applications/*.desktop
fi

home="$root/home"
mkdir -p "$home"
for e in e c; do
    entry="$root/usr/share/applications/corvane-$e.desktop"
    HOME=$home XDG_CONFIG_HOME='' PATH="$root/usr/bin:$PATH" \
        xvfb-run -a bash "$self" --inside "$(sed -n 's/^Exec=//p' "$entry")" \
        "$root/usr/bin/ormel_$e" "$home/.config/corvane"
    cmp "$home/.config/corvane/com.txt" "$root/usr/share/corvane/com.txt"
done
# A settings file the user already has is kept.
printf '5\r\n4800\r\n' >"$home/.config/corvane/com.txt"
HOME=$home PATH="$root/usr/bin:$PATH" \
    xvfb-run -a bash "$self" --inside corvane-e "$root/usr/bin/ormel_e" "$home/.config/corvane"
[ "$(od -An -c "$home/.config/corvane/com.txt" | tr -d ' ')" = '5\r\n4800\r\n' ]
echo "package check passed"
