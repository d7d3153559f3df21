#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests and runs the tests.
# No display is needed: the window tests use Qt's offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}" "${pdftool_test_packages[@]}"
pdftool_build -DBUILD_TESTING=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${PDFTOOL_BUILD_DIR:-$here/../build}" --output-on-failure --timeout 300 "$@"
