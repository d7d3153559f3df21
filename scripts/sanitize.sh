#!/usr/bin/env bash
# Builds and runs the suite under a sanitizer preset (CMakePresets.json):
#   scripts/sanitize.sh asan   # AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   scripts/sanitize.sh tsan   # ThreadSanitizer, the tests whose runs use the read-ahead,
#                              # the large-stack worker, or the preview helper's drawing threads
# Any report fails its test. Further arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:?asan or tsan}
shift
source "$root/scripts/setup.sh"
pdftool_install_missing "${pdftool_packages[@]}" "${pdftool_test_packages[@]}"
pdftool_qpdf_linux
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --timeout 900 -j "$(nproc)" "$@"
