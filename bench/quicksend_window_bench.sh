#!/usr/bin/env bash
# The quick-send window under a streaming answer: 10,000 frames making about 2 MB, offscreen;
# targets under 2 s in total and under 16 ms per frame at the 99th percentile; beside a view that
# resets its whole text per frame. Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target tovi_quicksend_window_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/tovi_quicksend_window_bench"
