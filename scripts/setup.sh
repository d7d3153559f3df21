#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the program need,
# but only those that are missing. Sourced by run.sh, test.sh and the tools' scripts.
set -euo pipefail

pdftool_packages=(
    g++ cmake make
    qt6-base-dev qt6-translations-l10n
    libqpdf-dev libmimalloc-dev
    libpoppler-qt6-dev poppler-data pkg-config
    fonts-noto-cjk
)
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
    cmake -S "$root" -B "$build" "$@"
    cmake --build "$build" --parallel "$(nproc)"
}
