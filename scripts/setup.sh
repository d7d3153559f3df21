#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the program need,
# but only those that are missing, and builds the qpdf library once (scripts/qpdf.sh).
# Sourced by run.sh, test.sh and the tools' scripts.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/qpdf.sh"

pdftool_packages=(
    g++ cmake make
    qt6-base-dev qt6-translations-l10n
    libmimalloc-dev
    libpoppler-qt6-dev poppler-data pkg-config
    fonts-noto-cjk
    "${pdftool_qpdf_build_packages[@]}"
)
# Debian's qpdf command line (11.3) is the tests' outside judge, not the library built here.
pdftool_test_packages=(qpdf poppler-utils openssl fonts-dejavu-core)

pdftool_install_missing() {
    local missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
}

pdftool_build() {
    local root build
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    build="${PDFTOOL_BUILD_DIR:-$root/build}"
    [ -n "${PDFTOOL_QPDF:-}" ] || pdftool_qpdf_linux
    cmake -S "$root" -B "$build" -Dqpdf_DIR="$PDFTOOL_QPDF/lib/cmake/qpdf" "$@"
    cmake --build "$build" --parallel "$(nproc)"
}
