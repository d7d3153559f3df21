#!/usr/bin/env bash
# Installs what the benchmark needs, builds it optimised and runs it:
#   bench/run.sh [--runs N] [--only 1,4,...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}" qpdf poppler-utils mupdf-tools time python3 fonts-dejavu-core
pdftool_qpdf_linux
PDFTOOL_BUILD_DIR="$root/build-bench" pdftool_build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
exec python3 "$root/bench/run.py" "$root/build-bench" "$@"
