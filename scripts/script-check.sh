#!/usr/bin/env bash
# Checks the set-up scripts themselves: they end only processes they started, by PID; an
# X server they start picks its own display; the package installer says what to install
# when it cannot (run as root: the installer is tried as the user nobody, without sudo).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if grep -nE '\b(pkill|killall)\b' "$root"/scripts/*.sh "$root"/.ci/run | grep -v '^[^:]*script-check.sh:'; then
    echo "a script ends processes by name" >&2
    exit 1
fi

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

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: cannot try the installer as another user"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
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
