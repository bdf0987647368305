#!/usr/bin/env bash
# The Usage section against jq, Release, one run each, side by side: per window (7d, 30d, 90d)
# the time from the section shown to its figures painted (median of 10) over 5,000 runs spread
# over 90 days (10 models, 50 projects), beside jq summing the same runs' costs from the same
# note files; and the GUI thread's longest stall during the loads (worst lateness of a 5 ms
# timer). Targets: figures under 500 ms and within 1.5 x jq; stall under 50 ms.
# Installs jq when missing. TOVI_BENCH_BUILD names a configured build folder to reuse (its
# build type is kept). The archive is deleted at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-usage}

if ! command -v jq >/dev/null; then
    apt-get install -y jq >/dev/null 2>&1 || sudo apt-get install -y jq >/dev/null
fi

if [ -n "${TOVI_BENCH_BUILD:-}" ]; then
    cmake -S "$repo" -B "$build" -DTOVI_BUILD_BENCH=ON >/dev/null
else
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "${JOBS:-6}" --target tovi_usage_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-usage-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

export QT_QPA_PLATFORM=offscreen
"$build/bench/tovi_usage_bench" "$work" | tee "$work/figures"

now_ms() { date +%s%N | cut -c1-13; }
find "$work/notes" -name '*.json' ! -name index.json > "$work/note-files"
for days in 7 30 90; do
    since=$(date -u -d "$(date +%F) -$((days - 1)) days" +%s)
    times=()
    for round in 1 2 3 4 5 6 7 8 9 10; do
        t0=$(now_ms)
        xargs cat < "$work/note-files" | jq -n --argjson since "$since" \
            '[inputs | .runs[] | select((.startedAt | sub("\\.[0-9]+"; "") | fromdateiso8601) >= $since) | (.costUsd // 0)] | add' >/dev/null
        t1=$(now_ms)
        times+=($((t1 - t0)))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 5p)
    echo "jq_${days}d_sum_ms $median"
done
