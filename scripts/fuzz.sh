#!/usr/bin/env bash
# Builds the engine's fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), writes the seed corpus and runs a campaign.
#
#   scripts/fuzz.sh [SECONDS]        # default 600
#
# The campaign goes on past a finding and collects them all: crashes, sanitizer reports,
# hangs (more than 10 s) and runaway memory (more than 2 GiB) land in build-fuzz/findings/<time>/
# (crash-*, timeout-*, oom-*, leak-*). Replay one with
#   build-fuzz/fuzz/pdftool-fuzz build-fuzz/findings/<file>
# and minimise it with -minimize_crash=1 -runs=10000 before it becomes a regression row in
# tests/fuzz_regressions/.
#
# Environment: PDFTOOL_FUZZ_JOBS (fork workers; default half the cores, at most 4),
# PDFTOOL_FUZZ_CORPUS (more folders of PDF files to start from, separated by ':'; read only),
# PDFTOOL_FUZZ_BUILD (the build folder; default build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
source "$root/scripts/setup.sh"
# clang 19: clang 14 (Debian's default) cannot build the engine in C++20 (structured bindings
# captured by lambdas). qpdf 12.2's headers compile with either as they are.
pdftool_install_missing "${pdftool_packages[@]}" "${pdftool_test_packages[@]}" \
    clang-19 libclang-rt-19-dev llvm
pdftool_qpdf_linux
build=${PDFTOOL_FUZZ_BUILD:-$root/build-fuzz}
cores=$(nproc)
jobs=${PDFTOOL_FUZZ_JOBS:-$(( cores / 2 > 4 ? 4 : (cores / 2 < 1 ? 1 : cores / 2) ))}

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -Dqpdf_DIR="$PDFTOOL_QPDF/lib/cmake/qpdf" \
    -DPDFTOOL_ALLOCATOR=system -DPDFTOOL_FUZZ=ON -DBUILD_TESTING=ON -DPDFTOOL_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$cores" --target pdftool-fuzz pdftool-fuzz-seeds

seeds="$build/seeds"
corpus="$build/corpus"
findings="$build/findings/$(date +%Y%m%d_%H%M%S)"  # this run's
mkdir -p "$seeds" "$corpus" "$findings"
"$build/fuzz/pdftool-fuzz-seeds" "$seeds"
extra=()
IFS=':' read -r -a more <<<"${PDFTOOL_FUZZ_CORPUS:-}"
for folder in "${more[@]}"; do
    [ -n "$folder" ] && extra+=("$folder")
done
echo "== fuzz: $seconds s, $jobs workers, corpus $corpus, seeds $seeds ${extra[*]}, findings $findings"
# Each run writes its own files below TMPDIR; qpdf's warnings go to standard error, which
# the workers' logs (fuzz-N.log) keep.
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/fuzz/pdftool-fuzz" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=10 -rss_limit_mb=2048 -max_len=524288 -max_total_time="$seconds" \
    -dict="$root/fuzz/pdf.dict" -artifact_prefix="$findings/" \
    "$corpus" "$seeds" "${extra[@]}"
found=$(find "$findings" -type f | wc -l)
echo "== fuzz: done; $found finding(s) in $findings"
# A finding is a fault: the campaign fails, and the files are there to replay.
[ "$found" -eq 0 ] || { find "$findings" -type f; exit 1; }
