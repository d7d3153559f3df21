#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}"
pdftool_build -DBUILD_TESTING=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "The program was built (${PDFTOOL_BUILD_DIR:-$here/../build}/pdftool), but there is no display" >&2
    echo "to show its window on: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
fi
exec "${PDFTOOL_BUILD_DIR:-$here/../build}/pdftool"
