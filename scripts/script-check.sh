#!/usr/bin/env bash
# Checks the set-up scripts themselves: they end only processes they started, by PID; an
# X server they start picks its own display; the package installer says what to install
# when it cannot (run as root: the installer is tried as the user nobody, without sudo);
# the README's contents list and set-up commands.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if grep -nE '\b(pkill|killall)\b' "$root"/scripts/*.sh "$root"/.ci/run | grep -v '^[^:]*script-check.sh:'; then
    echo "a script ends processes by name" >&2
    exit 1
fi

# run.sh without a display stops at once, before installing or building anything; with
# one, or a platform that needs none, it goes on to the packages. The tools it would call
# are stand-ins that note their call and fail.
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
for tool in apt-get sudo dpkg-query cmake; do
    printf '#!/bin/sh\necho %s >>"%s/called"\nexit 1\n' "$tool" "$fake" >"$fake/bin/$tool"
    chmod 755 "$fake/bin/$tool"
done
run_without() {
    rm -f "$fake/called"
    rc=0
    out=$(env -i PATH="$fake/bin:/usr/bin:/bin" HOME="$fake" CORVANE_BUILD="$fake/build" "$@" \
        timeout 20 bash "$root/scripts/run.sh" 2>&1) || rc=$?
}
for variables in '' 'QT_QPA_PLATFORM=xcb' 'QT_QPA_PLATFORM=wayland;xcb' 'QT_QPA_PLATFORM=wayland' \
    'DISPLAY='; do
    run_without $variables
    [ "$rc" -eq 2 ] && [ "$(head -n 1 <<<"$out")" = "run.sh: no display: use corvane for reading without a window" ] ||
        { echo "run.sh with '$variables' and no display: status $rc, $out" >&2; exit 1; }
    [ ! -e "$fake/called" ] && [ ! -e "$fake/build" ] ||
        { echo "run.sh with '$variables' and no display went on: $(cat "$fake/called")" >&2; exit 1; }
done
for variables in DISPLAY=:0 WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=offscreen \
    'QT_QPA_PLATFORM=wayland;offscreen' QT_QPA_PLATFORM=vnc:size=800x600; do
    run_without $variables
    [ "$rc" -ne 2 ] && grep -q dpkg-query "$fake/called" ||
        { echo "run.sh with '$variables' stopped before the packages: status $rc, $out" >&2; exit 1; }
done
echo "run.sh: no display stops it at once; a display or a platform without one does not"
# An X server for a script picks its own display: several started at once each get one.
if grep -nE '^[^#]*\bxvfb-run\b' "$root"/scripts/*.sh "$root"/.ci/run | grep -v '^[^:]*script-check.sh:'; then
    echo "a script picks the X display for the server (xvfb-run)" >&2
    exit 1
fi
if command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null; then
    source "$root/scripts/xvfb.sh"
    servers=$(mktemp -d)
    for i in 1 2 3 4; do
        with_xvfb sh -c 'xdpyinfo >/dev/null && echo "$DISPLAY"' >"$servers/$i" 2>&1 &
    done
    wait
    displays=$(cat "$servers"/* | sort)
    rm -rf "$servers"
    echo "four X servers at once on: $(echo $displays)"
    if [ "$(grep -c '^:[0-9]*$' <<<"$displays")" -ne 4 ] || [ "$(uniq <<<"$displays" | wc -l)" -ne 4 ]; then
        echo "four X servers started at once did not each get a display of their own" >&2
        exit 1
    fi
fi

# The README: its contents list names each heading once, and every heading it names exists;
# no two headings say the same (ignoring case and a leading "The"); in the Install section
# each command block that installs with apt updates the package lists first, with the same
# sudo or none, and names no placeholder such as <URL>.
readme=$root/README.md
slug() { tr 'A-Z' 'a-z' | LC_ALL=C sed 's/[^a-z0-9 -]//g; s/ /-/g'; }
headings=$(sed -n 's/^##* //p' "$readme")
contents=$(awk '/^## Contents/ {on = 1; next} /^## / {on = 0} on && /^ *- \[/' "$readme")
[ -n "$contents" ] || { echo "README: no contents list" >&2; exit 1; }
titles=$(sed 's/^ *- \[\(.*\)\](#.*$/\1/' <<<"$contents")
twice=$(sort <<<"$titles" | uniq -d)
[ -z "$twice" ] || { echo "README: the contents list names twice: $twice" >&2; exit 1; }
while read -r anchor; do
    slug <<<"$headings" | grep -qx -- "$anchor" ||
        { echo "README: the contents list points to no heading: #$anchor" >&2; exit 1; }
done < <(sed 's/^.*](#\(.*\))$/\1/' <<<"$contents")
same=$(sed 's/^[Tt]he //' <<<"$headings" | tr 'A-Z' 'a-z' | sort | uniq -d)
[ -z "$same" ] || { echo "README: two headings say the same: $same" >&2; exit 1; }
awk '/^## Install/ {on = 1; next} /^## / {on = 0}
     on && /^    / {
         line = substr($0, 5)
         if (line ~ /<[^>]*>/) { print "a placeholder: " line; bad = 1 }
         if (match(line, /^(sudo )?apt(-get)? install/)) {
             who = line ~ /^sudo / ? "sudo" : "root"
             if (!updated[who]) { print "apt install before apt update: " line; bad = 1 }
         }
         if (line ~ /^(sudo )?apt(-get)? update$/) updated[line ~ /^sudo / ? "sudo" : "root"] = 1
         next
     }
     on && !/^[[:space:]]*$/ { delete updated }
     END { exit bad }' "$readme" >&2 || { echo "README: the Install section's commands" >&2; exit 1; }
echo "README: contents list and headings each once; apt update before apt install"

# Sources stay short: no file outside the tests over 600 lines, and no function over 80
# outside them, the tables of texts aside (text/NAME.cpp's Edition and the list of fields,
# and the command-line tool's texts in each language, cli/cliLANGUAGE.cpp).
folders=$(cd "$root" && for d in */; do
    d=${d%/}
    case $d in tests | build* | docs | dist | man | scripts) ;; *) [ -e "$d/CMakeCache.txt" ] || echo "$d" ;; esac
done)
long_files=$(cd "$root" && find $folders \( -name '*.cpp' -o -name '*.h' \) -exec wc -l {} + |
    awk '$2 != "total" && $1 > 600')
[ -z "$long_files" ] || { echo "source files over 600 lines:" >&2; echo "$long_files" >&2; exit 1; }
long_functions=$(/usr/bin/python3 "$root/scripts/long-functions.py" "$root" 80 $folders |
    grep -vE '^ *[0-9]+ text/[a-z]+\.cpp:[0-9]+: (const Edition &[a-z]+\(\)|const std::vector<TextField> &textFields\(\))$' |
    grep -vE '^ *[0-9]+ cli/cli[a-z]+\.cpp:[0-9]+: const CliTexts &[a-z]+Cli\(\)$' || true)
[ -z "$long_functions" ] ||
    { echo "functions over 80 lines:" >&2; echo "$long_functions" >&2; exit 1; }
echo "sources: no file over 600 lines outside the tests, no function over 80 but the tables"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: cannot try the installer as another user"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$fake"' EXIT
chmod 755 "$scratch"
cp "$root/scripts/common.sh" "$scratch/common.sh"
printf 'source "%s/common.sh"\nensure_packages bash corvane-no-such-package\necho installed\n' \
    "$scratch" >"$scratch/try.sh"
chmod 644 "$scratch/common.sh" "$scratch/try.sh"
rc=0
out=$(cd "$scratch" && setsid -w setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$scratch" bash "$scratch/try.sh" 2>&1) || rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "exit status $rc, not 1" >&2; exit 1; }
grep -q '^    apt-get install corvane-no-such-package$' <<<"$out" ||
    { echo "the message does not name the missing package alone" >&2; exit 1; }
! grep -q 'command not found\|^installed' <<<"$out" || { echo "the installer went on" >&2; exit 1; }
echo "script check passed"
