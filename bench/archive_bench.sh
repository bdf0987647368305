#!/usr/bin/env bash
# The Deliverables section against a store of 20,000 artifacts from 5,000 runs of 1,000 notes
# (Release build, one run): the artifacts library's refresh until published (target 300 ms), the
# section shown at 1080x700 with every row (200 ms), a keystroke in its search until the list is
# laid out and painted (targets: under 16 ms mean and 50 ms worst, within 2 x stock Qt: a
# QListView with uniform item sizes over a QSortFilterProxyModel with the same rows, in a process
# of its own; the process's CPU time per keystroke is printed beside) and the memory both add
# (40 MB), set beside jq reading the same manifest.json and index.json.
# Usage: bench/archive_bench.sh [data folder, kept between runs]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-release}
data=${1:-$build/archive-bench-data}

if ! command -v jq >/dev/null; then
    sudo apt-get install -y jq >/dev/null
fi

mkdir -p "$build"
log="$build/archive_bench_build.log"
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF \
       && cmake --build "$build" -j "${JOBS:-6}" --target tovi_archive_bench; } >"$log" 2>&1; then
    echo "archive_bench.sh: the Release build failed; see $log" >&2
    exit 1
fi

QT_QPA_PLATFORM=offscreen LANG=en_US.UTF-8 TZ=UTC "$build/bench/tovi_archive_bench" "$data"
QT_QPA_PLATFORM=offscreen LANG=en_US.UTF-8 TZ=UTC "$build/bench/tovi_archive_bench" "$data" stock | grep '^stock_'

manifest="$data/artifacts/.store/manifest.json"
index="$data/notes/index.json"
start=$(date +%s%N)
rows=$(jq 'length' "$manifest")
notes=$(jq 'length' "$index")
jq -r '.[] | [.runId, .id, .name] | join("/")' "$manifest" >/dev/null
end=$(date +%s%N)
echo "jq_reads_ms $(( (end - start) / 1000000 )) (manifest rows $rows, index rows $notes)"
