#!/usr/bin/env bash
# Times 1,000 run rows built, laid out and painted offscreen and 10,000 relative texts from the
# shared formatter, each beside its plain reference, in a Release build (median of five rounds).
# Usage: bench/design_bench.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-release}

mkdir -p "$build"
log="$build/design_bench_build.log"
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF \
       && cmake --build "$build" --target tovi_design_bench; } >"$log" 2>&1; then
    echo "design_bench.sh: the Release build failed; see $log" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen LANG=en_US.UTF-8 TZ=UTC "$build/bench/tovi_design_bench"
