#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR and checks it: lintian, the changelog, manual
# pages, the programs' hardening, desktop entries and AppStream metadata. Then unpacks it
# into a scratch root and starts every edition (BUILD_DIR/editions.txt) there from its
# desktop entry under Xvfb, with a fresh home folder, and every other program with --help;
# last, the English edition from its entry polls the simulator through the COM number that
# ports.txt gives.
#   scripts/package-check.sh BUILD_DIR
set -euo pipefail
self=$(readlink -f "$0")
source "$(dirname "$self")/xvfb.sh"
fail() {
    echo "$*" >&2
    exit 1
}

# The id of a window that process $1 shows on the X server, if any. Windows are found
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

# Under Xvfb: starts the command (with the system language $2 if given, its error
# output to $errors if set) in the background as $pid and waits for program $1's window,
# $window.
start_window() {
    local program=$1 language=$2 command=$3
    if [ -n "$language" ]; then
        LANG=$language LANGUAGE=${language%%.*} $command 2>>"${errors:-/dev/stderr}" &
    else
        $command 2>>"${errors:-/dev/stderr}" &
    fi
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
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || fail "$program did not start"
    [ -n "$window" ] || fail "$program shows no window"
}

# Clicks the English window's control at the centre of its twips rectangle, relative to
# the window's client area (app/layout.cpp, 7455 by 6450 twips); without a window manager
# the window has no frame.
click_control() {
    local left=$1 top=$2 width=$3 height=$4 geometry x0 y0 w h
    geometry=$(xwininfo -id "$window")
    x0=$(awk '/Absolute upper-left X:/ {print $NF}' <<<"$geometry")
    y0=$(awk '/Absolute upper-left Y:/ {print $NF}' <<<"$geometry")
    w=$(awk '/Width:/ {print $NF}' <<<"$geometry")
    h=$(awk '/Height:/ {print $NF}' <<<"$geometry")
    xdotool mousemove --sync $((x0 + (2 * left + width) * w / 2 / 7455)) \
        $((y0 + (2 * top + height) * h / 2 / 6450)) click 1
}

# Under Xvfb: runs the command with the system language given, waits for the program's
# window, checks where it runs, its window class and the Qt translations it loaded.
if [ "${1:-}" = --inside ]; then
    command=$2 program=$3 folder=$4 wmclass=$5 language=$6 translations=$7
    unset QT_QPA_PLATFORM # a real window on the X server
    start_window "$program" "$language" "$command"
    [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] || fail "$program runs elsewhere"
    class=$(xprop -id "$window" WM_CLASS)
    grep -qF "\"$wmclass\"" <<<"$class" || fail "$program: $class, not StartupWMClass $wmclass"
    loaded=$(awk '$6 ~ /\.qm$/ {n = split($6, p, "/"); print p[n]}' "/proc/$pid/maps" | sort -u |
        tr '\n' ' ')
    [ "$loaded" = "$translations" ] ||
        fail "$program with LANG=$language loaded Qt translations '$loaded', not '$translations'"
    kill "$pid"
    wait "$pid" || true
    trap - EXIT
    echo "$(basename "$program") started from '$command' in $folder, class $wmclass," \
        "translations '${translations% }'"
    exit 0
fi

# Under Xvfb: starts the English edition with the command, clicks Connect and Start, and
# waits until the simulator, which answers on the device and logs to the file, has heard
# three read requests. No CORVANE_COMn: the COM number must come from ports.txt.
if [ "${1:-}" = --poll ]; then
    command=$2 program=$3 device=$4 log=$5
    unset QT_QPA_PLATFORM
    for n in $(seq 9); do unset "CORVANE_COM$n"; done
    errors=$log.err
    start_window "$program" '' "$command"
    click_control 960 3720 1215 495 # Command1 at (840,3600) in Frame1 at (120,120)
    opened=
    for _ in $(seq 50); do
        for fd in "/proc/$pid/fd/"*; do
            [ "$(readlink "$fd")" = "$device" ] && opened=yes
        done
        [ -n "$opened" ] && break
        sleep 0.1
    done
    [ -n "$opened" ] || fail "Connect did not open $device: $(cat "$errors")"
    click_control 5520 1920 1455 735 # Command_OK3 at (2880,1800) in Frame7 at (2640,120)
    polls=0
    for _ in $(seq 100); do
        polls=$(grep -cx '01 03 00 00 00 08 44 0C' "$log" || true)
        [ "$polls" -ge 3 ] && break
        sleep 0.1
    done
    [ "$polls" -ge 3 ] || fail "Start: $polls read requests reached $device: $(cat "$errors")"
    kill "$pid"
    wait "$pid" || true
    trap - EXIT
    echo "$(basename "$program") from '$command' polled $device through ports.txt: $polls requests"
    exit 0
fi

build=$(cd "$1" && pwd)
cd "$build"
# The edition programs; each one's launcher, menu entry and metainfo are named by the
# letter after its last '_'.
read -r -a editions <"$build/editions.txt"
[ ${#editions[@]} -gt 0 ] || fail "no editions in $build/editions.txt"
out=$(cpack -G DEB 2>&1) || { echo "$out" >&2; fail "cpack failed"; }
deb=$(ls -t "$build"/corvane_*.deb | head -n 1)
echo "package: $(basename "$deb")"

# No error and no warning from lintian.
rc=0
report=$(lintian --fail-on error,warning "$deb" 2>&1) || rc=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
[ -z "$report" ] || echo "$report"
[ "$rc" -eq 0 ] || fail "lintian: errors or warnings (status $rc)"
echo "lintian: no error, no warning"

# Every dependency names a real package: this machine runs the programs with them.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g'); do
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
        fail "dependency $dep is not a package installed here"
done

root=$(readlink -f "$(mktemp -d)")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
metainfo() { echo "usr/share/metainfo/example.nimbrel.corvane_$1.metainfo.xml"; }
shipped=()
for program in "${editions[@]}"; do
    e=${program##*_}
    shipped+=("usr/bin/$program" "usr/bin/corvane-$e" "usr/share/applications/corvane-$e.desktop"
        "$(metainfo "$e")")
done
shipped+=(usr/share/applications/corvane-monitor.desktop "$(metainfo monitor)"
    usr/share/man/man1/corvane-monitor.1.gz usr/share/man/zh_CN/man1/corvane-monitor.1.gz)
for f in "${shipped[@]}" usr/bin/corvane-sim usr/bin/corvane \
    usr/share/corvane/com.txt usr/share/icons/hicolor/scalable/apps/corvane.svg \
    usr/share/icons/hicolor/16x16/apps/corvane.png usr/share/icons/hicolor/48x48/apps/corvane.png \
    usr/share/doc/corvane/copyright usr/share/doc/corvane/changelog.gz \
    usr/share/man/man7/corvane-guide.7.gz usr/share/doc/corvane/guide.txt.gz \
    usr/share/doc/corvane/README.txt.gz; do
    [ -e "$root/$f" ] || fail "missing in the package: $f"
done

# The guide for a machine without the README: the manual page and its text, and the
# README's text, wrapped for a terminal; the guides name every cause the log's outcome
# column can hold (acquisition/causes.cpp), and the adapter's lines of --reconnect.
causes=$(sed -n 's/^ *{Cause::[A-Za-z]*, "\([a-z-]*\)".*/\1/p' "$(dirname "$self")/../acquisition/causes.cpp")
[ "$(wc -w <<<"$causes")" -ge 10 ] || fail "no causes read from acquisition/causes.cpp"
check_guide() { # a text file, gzip'd; WORDS: it names each of them
    local text=$1 wide
    wide=$(zcat "$text" | LC_ALL=C.UTF-8 wc -L)
    [ "$wide" -le 80 ] || fail "$(basename "$text"): a line of $wide columns, more than 80"
    for word in $2; do
        zcat "$text" | grep -qw -- "$word" || fail "$(basename "$text") does not name the cause $word"
    done
}
doc=$root/usr/share/doc/corvane
for text in "$doc"/*.txt.gz; do
    case $text in */guide*) words="$causes device-gone device-back" ;; *) words='' ;; esac
    check_guide "$text" "$words"
done
zcat "$root/usr/share/man/man7/corvane-guide.7.gz" >"$root/guide.7"
for word in $causes; do
    grep -qxF ".B ${word//-/\\-}" "$root/guide.7" || fail "corvane-guide(7) has no entry for $word"
done
[ ! -e "$doc/README.md" ] || fail "the package installs the README as Markdown"
echo "guide: corvane-guide(7), $(cd "$doc" && ls *.txt.gz | tr '\n' ' ')wrapped at 80 columns or less," \
    "naming $(wc -w <<<"$causes") causes"

# The changelog's latest entry is this version.
zcat "$root/usr/share/doc/corvane/changelog.gz" >"$root/changelog"
[ "$(dpkg-parsechangelog -l "$root/changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's latest version is not the package's"

# Each lintian override says why, in a comment just above it (or above its group).
overrides="$root/usr/share/lintian/overrides/corvane"
if [ -e "$overrides" ]; then
    awk '/^#/ {why = 1; next} /^[[:space:]]*$/ {why = 0; next}
         !why {bad = 1; print "lintian override without its reason: " $0} END {exit bad}' \
        "$overrides" >&2 || fail "a lintian override without its reason"
fi

# Every program has its manual page, and the compiled ones are hardened: PIE, stack
# protector, full RELRO and BIND_NOW from the binary, fortify from the build's flags
# (hardening-check cannot see it when no call has a size the compiler knows).
grep -q '^CORVANE_HARDENING_FLAGS:INTERNAL=.*-D_FORTIFY_SOURCE=2' CMakeCache.txt ||
    fail "the package's programs are not built with Debian's hardening flags"
programs=()
for p in "$root"/usr/bin/*; do
    name=$(basename "$p")
    programs+=("$name")
    [ -e "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
    if [ "$(head -c 4 "$p")" = $'\x7fELF' ]; then
        hardening-check --quiet --nofortify --nocfprotection "$p" >&2 || fail "$name is not hardened"
    fi
done
echo "programs: ${programs[*]}; each has its manual page; the compiled ones are hardened"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root"/usr/share/applications/*.desktop
fi
classes=$(for program in "${editions[@]}"; do
    sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/corvane-${program##*_}.desktop"
done | sort)
[ "$(wc -l <<<"$classes")" -eq ${#editions[@]} ] &&
    [ "$(uniq <<<"$classes" | wc -l)" -eq ${#editions[@]} ] ||
    fail "the editions' desktop entries need distinct StartupWMClass lines"
appstreamcli validate-tree --no-net "$root" >"$root/appstream.txt" 2>&1 ||
    { cat "$root/appstream.txt" >&2; fail "appstreamcli: the AppStream metadata is not valid"; }
echo "appstream: $(tail -n 1 "$root/appstream.txt")"

home="$root/home"
mkdir -p "$home"

# Every program answers --help without a display.
for name in "${programs[@]}"; do
    rc=0
    out=$(HOME=$home env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
        timeout 20 "$root/usr/bin/$name" --help 2>&1) || rc=$?
    [ "$rc" -eq 0 ] && grep -qE '^(Usage: |用法：)' <<<"$out" || fail "$name --help: status $rc, $out"
    echo "$name --help: $(head -n 1 <<<"$out")"
done

# Without a display every edition, and its launcher, stops at once with status 2 and
# points to the command-line tool.
for program in "${editions[@]}"; do
    for name in "$program" "corvane-${program##*_}"; do
        rc=0
        out=$(env -i HOME="$home" PATH="$root/usr/bin:/usr/bin:/bin" \
            timeout 20 "$root/usr/bin/$name" 2>&1) || rc=$?
        [ "$rc" -eq 2 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^$program: .* corvane" <<<"$out" ||
            fail "$name without a display: status $rc, $out"
        echo "$name without a display: $out"
    done
done

# The editions from their menu entries. One whose metainfo names a language loads Qt's
# texts for it without a locale; one that names none stays in Qt's English on a system
# in another edition's language.
languages=()
for program in "${editions[@]}"; do
    languages+=("$(sed -n 's:.*<lang>\(.*\)</lang>.*:\1:p' "$root/$(metainfo "${program##*_}")")")
done
# An edition in another language describes itself in it, and has its manual pages in it.
for i in "${!editions[@]}"; do
    program=${editions[$i]} language=${languages[$i]}
    [ -n "$language" ] || continue
    for tag in name summary p caption; do
        grep -q "<$tag xml:lang=\"$language\">" "$root/$(metainfo "${program##*_}")" ||
            fail "$program: no <$tag> in $language in its metainfo"
    done
    # The command-line tool and the simulator speak the edition's language too.
    for name in "$program" "corvane-${program##*_}" corvane corvane-sim; do
        page="$root/usr/share/man/$language/man1/$name.1.gz"
        [ -e "$page" ] || fail "no $language manual page for $name"
        warned=$(zcat "$page" | LC_ALL=C.UTF-8 preconv -e UTF-8 | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warned" ] || fail "$language/$name.1: groff warns: $warned"
    done
    # Read as the pages say to, in a locale that has no Chinese of its own.
    shown=$(MANPATH="$root/usr/share/man" LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -L "$language" corvane 2>&1)
    grep -q -- '--language' <<<"$shown" && grep -qF '名称' <<<"$shown" ||
        fail "man -L $language corvane does not show the Chinese page: $(head -n 3 <<<"$shown")"
    for f in "usr/share/man/$language/man7/corvane-guide.7.gz" "usr/share/doc/corvane/guide.$language.txt.gz"; do
        [ -e "$root/$f" ] || fail "no guide in $language: $f"
    done
    echo "$program: metainfo and manual pages in $language"
done
for i in "${!editions[@]}"; do
    program=${editions[$i]} e=${editions[$i]##*_}
    entry="$root/usr/share/applications/corvane-$e.desktop"
    if [ -n "${languages[$i]}" ]; then
        language='' translations="qtbase_${languages[$i]}.qm "
    else
        language=$(printf '%s\n' "${languages[@]}" | grep -m 1 . || true)
        language=${language:+$language.UTF-8} translations=''
    fi
    HOME=$home XDG_CONFIG_HOME='' PATH="$root/usr/bin:$PATH" \
        with_xvfb bash "$self" --inside "$(sed -n 's/^Exec=//p' "$entry")" \
        "$root/usr/bin/$program" "$home/.config/corvane" "$(sed -n 's/^StartupWMClass=//p' "$entry")" \
        "$language" "$translations"
    cmp "$home/.config/corvane/com.txt" "$root/usr/share/corvane/com.txt"
done
# A settings file the user already has is kept.
printf '5\r\n4800\r\n' >"$home/.config/corvane/com.txt"
program=${editions[0]}
HOME=$home PATH="$root/usr/bin:$PATH" \
    with_xvfb bash "$self" --inside "corvane-${program##*_}" "$root/usr/bin/$program" \
    "$home/.config/corvane" "$program" '' "${languages[0]:+qtbase_${languages[0]}.qm }"
[ "$(od -An -c "$home/.config/corvane/com.txt" | tr -d ' ')" = '5\r\n4800\r\n' ]

# From the menu, with no option and no variable, the simulator's pseudo-terminal named in
# the user's ports.txt is polled through its COM number.
command -v xdotool >/dev/null || fail "xdotool is needed to click the window (scripts/test.sh installs it)"
log="$root/sim.txt"
"$root/usr/bin/corvane-sim" --log-requests >"$log" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$root"' EXIT
for _ in $(seq 50); do
    [ "$(wc -l <"$log")" -ge 1 ] && break
    sleep 0.1
done
device=$(head -n 1 "$log")
[ -c "$device" ] || fail "corvane-sim named no device: '$device'"
printf 'COM2=%s\n' "$device" >"$home/.config/corvane/ports.txt"
printf '2\r\n9600\r\n' >"$home/.config/corvane/com.txt"
HOME=$home XDG_CONFIG_HOME='' PATH="$root/usr/bin:$PATH" \
    with_xvfb bash "$self" --poll "$(sed -n 's/^Exec=//p' "$root/usr/share/applications/corvane-e.desktop")" \
    "$root/usr/bin/ormel_e" "$device" "$log"
kill "$sim"
wait "$sim" || true
trap 'rm -rf "$root"' EXIT
echo "package check passed"
