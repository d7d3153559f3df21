#!/usr/bin/env bash
# Redraws the README's screenshots from the real window, under a virtual X display:
# docs/screenshot-merge.png, docs/screenshot-split.png, docs/screenshot-pages.png (the page
# dialog) and docs/screenshot-split-ways.png (the split way dialog) at 100 % scaling, and the
# first two with -150 and -200 in their names at 150 % and 200 % (QT_SCALE_FACTOR), as office
# laptops show it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}" xvfb xauth
export PDFTOOL_BUILD_DIR="${PDFTOOL_BUILD_DIR:-$root/build-screenshots}"
pdftool_build -DBUILD_TESTING=OFF
mkdir -p "$root/docs"
for scale in 1:"" 1.5:-150 2:-200; do
    QT_SCALE_FACTOR=${scale%%:*} xvfb-run -a -s "-screen 0 1600x1200x24" \
        "$PDFTOOL_BUILD_DIR/pdftool-screenshots" "$root/docs" "${scale#*:}"
    echo "written: docs/screenshot-merge${scale#*:}.png docs/screenshot-split${scale#*:}.png"
    [ -n "${scale#*:}" ] || echo "written: docs/screenshot-pages.png docs/screenshot-split-ways.png"
done
