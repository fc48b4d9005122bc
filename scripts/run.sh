#!/usr/bin/env bash
# Installs what is missing, builds both editions and opens one window.
# Usage: scripts/run.sh [e|c]   (English by default)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
edition=${1:-e}
ensure_packages "${BUILD_PACKAGES[@]}"
build
cd "$BUILD"
exec "./ormel_$edition"
