#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
echo "Fuzzing the reply path and the poll cycle for 30 s"
bash "$ROOT/scripts/fuzz.sh" 30
build
cd "$BUILD"
# ser2net is in /usr/sbin, which a user's PATH on Debian leaves out: without it its tests
# would be skipped.
export PATH="$PATH:/usr/sbin:/sbin"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
