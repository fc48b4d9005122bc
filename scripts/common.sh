# Shared by the set-up scripts: install what is missing, then build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${CORVANE_BUILD:-$ROOT/build}"

# Installs the Debian packages given that are not installed yet.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-serialport-dev libgl-dev fonts-wqy-zenhei)
TEST_PACKAGES=(xvfb xauth x11-utils desktop-file-utils)
# The benchmark's peer poller, and a desktop for the window: an X server, a window
# manager, a session bus and the accessibility bus.
BENCH_PACKAGES=(mbpoll xvfb openbox dbus-daemon at-spi2-core)

build() {
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$BUILD" -j"$(nproc)"
}
