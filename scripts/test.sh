#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's wall time is printed as one line ("test.sh: step <name> took N s").
step_name=
step_start=
begin() { step_name=$1; step_start=$SECONDS; }
end() { echo "test.sh: step $step_name took $((SECONDS - step_start)) s"; step_name=; }
trap '[ -z "$step_name" ] || echo "test.sh: step $step_name failed after $((SECONDS - step_start)) s"' EXIT

begin packages
bash scripts/setup.sh
end

# Before building: which folder may include which (scripts/check-layers.py names each broken rule).
begin layers
python3 scripts/check-layers.py
end

# Every tracked C++ file is laid out as .clang-format says (clang-format names each file that is not).
begin format
git ls-files -z -- ToviDaemonCore ToviApp tests bench fuzz | grep -zE '\.(cpp|hpp|h|cc|inl)$' \
    | xargs -0 clang-format --dry-run --Werror
end

build=build/test
jobs=$(nproc)
begin sanitizer-build
# Line tables are all the sanitizers' stack traces need; sources are compiled in batches (unity
# build); the libraries are shared and mold links, so each of the many test programs links quickly.
linker=()
if command -v mold >/dev/null; then
    linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVI_SANITIZE=ON -DTOVI_SHARED_LIBS=ON \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 "${linker[@]}"
cmake --build "$build" -j "$jobs"
end

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export CCACHE_BASEDIR="$PWD"
# Every test runs on a private session bus; tests labelled "display" also get an X server.
begin tests
# One test per processor: the daemon's shutdown tests measure wall time that a doubled load stretches.
dbus-run-session -- ctest --test-dir "$build" -j "$jobs" --output-on-failure -LE display
end
begin display-tests
if ctest --test-dir "$build" -N -L display | grep -q "Total Tests: [1-9]"; then
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
        ctest --test-dir "$build" -j "$jobs" --output-on-failure -L display
fi
end

begin fuzz
if [ -x scripts/fuzz.sh ]; then
    bash scripts/fuzz.sh
fi
end

# The Debian package, built in Release and checked without installing it.
begin package
bash scripts/check-package.sh
end
echo "test.sh: all steps took $SECONDS s"
