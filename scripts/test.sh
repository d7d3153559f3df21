#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with the Linux preset and runs
# the tests. No display is needed: the window tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}" "${pdftool_test_packages[@]}"
pdftool_qpdf_linux
cd "$root"
# The Windows build files: CMake reads the presets, and the manifest is checked.
cmake --list-presets
cmake -P tools/check_manifest.cmake
cmake --preset linux -DBUILD_TESTING=ON
cmake --build --preset linux --parallel "${PDFTOOL_JOBS:-$(nproc)}"
ctest --preset linux --timeout 300 "$@"
