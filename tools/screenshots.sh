#!/usr/bin/env bash
# Redraws docs/screenshot-merge.png and docs/screenshot-split.png from the real window,
# under a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}" xvfb xauth
export PDFTOOL_BUILD_DIR="${PDFTOOL_BUILD_DIR:-$root/build-screenshots}"
pdftool_build -DBUILD_TESTING=OFF
mkdir -p "$root/docs"
xvfb-run -a -s "-screen 0 1024x768x24" "$PDFTOOL_BUILD_DIR/pdftool-screenshots" "$root/docs"
echo "written: $root/docs/screenshot-merge.png $root/docs/screenshot-split.png"
