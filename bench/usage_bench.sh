#!/usr/bin/env bash
# The Usage section against jq, Release, one run each, side by side, over the notes bench's
# 5,000-run archive spread over 90 days (10 models, 50 projects): per window (7d, 30d, 90d) the
# time from the section shown to its figures painted (median of 10, every note file decoded, as on
# the first showing in a session) and from "Refresh" to the new figures painted (median of 10),
# beside jq summing the same runs' costs from the same note files (median of 10, jq reading the
# files itself); and the GUI thread's longest stall during the loads (worst lateness of a 5 ms
# timer). Targets: shown to painted under 500 ms and within 1.5 x jq; stall under 50 ms.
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

echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
export QT_QPA_PLATFORM=offscreen
"$build/bench/tovi_usage_bench" "$work" | tee "$work/figures"

# Every note file of the archive; jq opens them itself, in one process.
mapfile -t notes < <(find "$work/notes" -name '*.json' ! -name index.json | sort)
now_us() { echo "${EPOCHREALTIME/./}"; }
for days in 7 30 90; do
    # The window starts at local midnight days - 1 days ago, as the section's does.
    since=$(date -d "$(date +%F) -$((days - 1)) days" +%s)
    times=()
    for round in 1 2 3 4 5 6 7 8 9 10; do
        t0=$(now_us)
        result=$(jq -n -c --argjson since "$since" \
            '[inputs | .runs[] | select((.startedAt | sub("\\.[0-9]+"; "") | fromdateiso8601) >= $since) | (.costUsd // 0)]
             | [length, add]' "${notes[@]}")
        t1=$(now_us)
        times+=($(((t1 - t0) / 1000)))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 6p)
    echo "jq_${days}d_runs $(jq '.[0]' <<<"$result")"
    echo "jq_${days}d_sum_ms $median"
    shown=$(awk -v k="window_${days}d_shown_to_painted_ms" '$1 == k { print $2 }' "$work/figures")
    awk -v s="$shown" -v j="$median" -v d="$days" 'BEGIN { printf "ratio_%sd_shown_to_jq %.2f\n", d, s / j }'
done
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)"
