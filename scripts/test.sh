#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVI_SANITIZE=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export CCACHE_BASEDIR="$PWD"
# Every test runs on a private session bus; tests labelled "display" also get an X server.
dbus-run-session -- ctest --test-dir "$build" -j "$jobs" --output-on-failure -LE display
if ctest --test-dir "$build" -N -L display | grep -q "Total Tests: [1-9]"; then
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
        ctest --test-dir "$build" -j "$jobs" --output-on-failure -L display
fi

if [ -x scripts/fuzz.sh ]; then
    bash scripts/fuzz.sh
fi

# The Debian package, built in Release and checked without installing it.
bash scripts/check-package.sh
