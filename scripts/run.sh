#!/usr/bin/env bash
# Installs what is missing, builds the program with the Linux preset and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}"
pdftool_qpdf_linux
cd "$root"
cmake --preset linux -DBUILD_TESTING=OFF
cmake --build --preset linux --target pdftool --parallel "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "The program was built ($root/build/pdftool), but there is no display to show its" >&2
    echo "window on: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
fi
exec "$root/build/pdftool"
