#!/usr/bin/env bash
# Finding a run by id at 20,000 notes (bench/RunLookupBench.cpp), Release: the start-up pass, an
# unknown and a known run id looked up through the note store, and recording another note's run
# alone and while 16 threads look up unknown ids in a loop. Targets: an unknown id under 20 ms;
# the 16 loops delay a recording (a run's "done") by under 0.1 s.
#   bench/run_lookup_bench.sh [notes, default 20000]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-notes}

mkdir -p "$build"
log="$build/run_lookup_build.log"
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF \
       && cmake --build "$build" -j "${JOBS:-3}" --target tovi_run_lookup_bench; } >"$log" 2>&1; then
    echo "run_lookup_bench.sh: the Release build failed; see $log" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-run-lookup.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/tovi_run_lookup_bench" "$work" "${1:-20000}"
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)"
