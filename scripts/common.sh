# Shared by the set-up scripts: install what is missing, then build.  After build,
# EDITIONS holds the edition programs CMake lists (BUILD/editions.txt).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${CORVANE_BUILD:-$ROOT/build}"

# Installs the Debian packages given that are not installed yet: with apt-get as root,
# through sudo otherwise.  When that cannot be done, says what to install and stops.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local as=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || cannot_install "${missing[@]}"
        as=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${as[@]}" apt-get update -qq || cannot_install "${missing[@]}"
    DEBIAN_FRONTEND=noninteractive "${as[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null || cannot_install "${missing[@]}"
}

cannot_install() {
    {
        echo "$(basename "$0"): these Debian packages are needed and could not be installed:"
        echo "    $*"
        if [ "$(id -u)" -eq 0 ]; then
            echo "apt-get failed; see its message above, then run: apt-get install $*"
        else
            echo "Install them as root, then run this again (or run it as root):"
            echo "    apt-get install $*"
        fi
    } >&2
    exit 1
}

# dpkg-dev: the hardening flags (dpkg-buildflags) and dpkg-shlibdeps; help2man: the
# simulator's manual page; file: cpack -G DEB.
BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-serialport-dev libgl-dev fonts-wqy-zenhei
    dpkg-dev help2man file)
# corvane plot: Qt Charts and Qt SVG; Qt Charts' CMake files need Qt OpenGL's, which Debian 12
# ships apart from qt6-base-dev, in libqt6opengl6-dev.
BUILD_PACKAGES+=(qt6-charts-dev qt6-svg-dev libqt6opengl6-dev)
# groff-base: groff and preconv render the guide's manual pages as the package's text
# guide (perl, which renders the README as text, comes with dpkg-dev).
BUILD_PACKAGES+=(groff-base)
# The package check: its run-time dependencies installed, lintian, hardening-check
# (devscripts), appstreamcli (appstream), file and dpkg-shlibdeps for CPack, and xdotool
# to click Connect and Start in the installed window; DejaVu Sans Mono, whose slanted
# glyphs reach past their advance, for the text box's redraw test.
TEST_PACKAGES=(xvfb xauth x11-utils desktop-file-utils qt6-translations-l10n qt6-qpa-plugins
    lintian devscripts appstream file xdotool fonts-dejavu-core)
# clang and libFuzzer (libclang-rt-14-dev): the test command fuzzes the reply path and the cycle.
TEST_PACKAGES+=(clang libclang-rt-14-dev)
# The benchmark's peer poller, and a desktop for the window: an X server, a window
# manager, a session bus and the accessibility bus.
BENCH_PACKAGES=(mbpoll xvfb openbox dbus-daemon at-spi2-core)
# What the windows load at run time besides the libraries they link, for run.sh: Qt's own
# Chinese texts (the message box's button in the Chinese edition).
RUN_PACKAGES=(qt6-translations-l10n)
# ser2net: the serial server the network line is tested, and measured, against.
TEST_PACKAGES+=(ser2net)
# Other Modbus masters reading the simulator with other counts and functions: mbpoll,
# libmodbus (a small client built in tests/), pymodbus, whose serial client needs
# python3-serial-asyncio.
TEST_PACKAGES+=(mbpoll libmodbus-dev pkg-config python3-pymodbus python3-serial-asyncio)
BENCH_PACKAGES+=(ser2net)
# python3-serial: pyserial's RFC 2217 server, a second serial server the tests talk to.
TEST_PACKAGES+=(python3-serial)
# The monitor's tests: its window read as a screen reader reads it (python3-pyatspi, on
# openbox, a session bus and the accessibility bus), its report read back (poppler-utils).
TEST_PACKAGES+=(python3-pyatspi openbox dbus-daemon at-spi2-core poppler-utils)
# tshark reads back corvane listen's capture, as Wireshark's Modbus RTU dissector decodes it.
TEST_PACKAGES+=(tshark)

build() {
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$BUILD" -j"${CORVANE_JOBS:-$(nproc)}"
    read -r -a EDITIONS <"$BUILD/editions.txt"
}

# The edition program named by $1: its name, or the letter after its last '_'.
edition_program() {
    local p
    for p in "${EDITIONS[@]}"; do
        if [ "$1" = "$p" ] || [ "$1" = "${p##*_}" ]; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

# Whether Qt can open a window here: a display server named, or a platform that needs none.
has_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
    local platform platforms
    IFS=';' read -r -a platforms <<<"${QT_QPA_PLATFORM:-}"
    for platform in "${platforms[@]}"; do
        case "${platform%%:*}" in
        '' | xcb | wayland*) ;;
        *) return 0 ;;
        esac
    done
    return 1
}
