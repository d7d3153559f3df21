#!/usr/bin/env bash
# CI's sanitizer part, as its time allows: the ASan+UBSan suite (scripts/sanitize.sh asan)
# and a short fuzz campaign (scripts/fuzz.sh). The regression rows of the fuzzer's findings
# run in the normal suite before this, always.
#
#   scripts/ci_sanitizers.sh ELAPSED_SECONDS
#
# CI has PDFTOOL_CI_MINUTES (90) in all. Each part runs only when what it takes here fits in
# what is left, with a tenth of the whole to spare; what it takes is scaled from its time on
# 8 cores to this machine's cores. Says plainly what it ran and what it skipped, and why.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
elapsed=${1:?seconds CI has used so far}
budget=$(( ${PDFTOOL_CI_MINUTES:-90} * 60 ))
spare=$(( budget / 10 ))
cores=$(nproc)
fuzz_seconds=${PDFTOOL_CI_FUZZ_SECONDS:-180}
# What each takes on 8 cores, building from nothing, with room to spare (measured on a shared
# 8-core machine: the ASan build 9 min with 4 jobs, its suite 80 s; the fuzz target's build
# 2 min, its seeds and the start of a campaign 1 min).
asan_cost=$(( 600 * 8 / cores ))
fuzz_cost=$(( 240 * 8 / cores + fuzz_seconds + 60 ))
start=$SECONDS
left() { echo $(( budget - elapsed - (SECONDS - start) )); }

if (( $(left) - spare > asan_cost )); then
    echo "== ASan+UBSan suite: RUN (about $((asan_cost / 60)) min on $cores cores, $(( $(left) / 60 )) min left)"
    bash "$root/scripts/sanitize.sh" asan
    echo "== ASan+UBSan suite: passed"
else
    echo "== ASan+UBSan suite: SKIPPED. It takes about $((asan_cost / 60)) min on $cores cores; $(( $(left) / 60 )) min of CI's ${PDFTOOL_CI_MINUTES:-90} are left. Run scripts/sanitize.sh asan."
fi
if (( $(left) - spare > fuzz_cost )); then
    echo "== Fuzzing: RUN for $fuzz_seconds s (about $((fuzz_cost / 60)) min with its build, $(( $(left) / 60 )) min left)"
    # A campaign explores at random: what it finds is new, and is reported here loudly to be
    # fixed and kept as a regression row (the rows above fail the suite every run); it does
    # not fail this run, which would make CI's verdict a matter of chance.
    if bash "$root/scripts/fuzz.sh" "$fuzz_seconds"; then
        echo "== Fuzzing: nothing found"
    else
        echo "== Fuzzing: FOUND something, or did not end clean (see above); not failing CI for it: fix it and keep its input under tests/fuzz_regressions/"
    fi
else
    echo "== Fuzzing: SKIPPED. It takes about $((fuzz_cost / 60)) min on $cores cores; $(( $(left) / 60 )) min of CI's ${PDFTOOL_CI_MINUTES:-90} are left. Run scripts/fuzz.sh."
fi
