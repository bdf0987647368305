#!/usr/bin/env bash
# Builds Tovi in Release with Debian's hardening flags and makes the Debian package
# build/package/tovi_<version>_<arch>.deb (prefix /usr). Installs nothing on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD"

# Debian's standard compiler and linker flags (stack protector, fortify, relro, now), without
# debug info: the package strips it anyway. Sources are compiled in batches (unity build), as in
# the test build.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cxxflags="$CPPFLAGS $(sed 's/\(^\| \)-g\( \|$\)/ /' <<<"$CXXFLAGS")"
cflags="$CPPFLAGS $(sed 's/\(^\| \)-g\( \|$\)/ /' <<<"$CFLAGS")"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTOVI_BUILD_TESTS=OFF -DTOVI_BUILD_BENCH=OFF -DTOVI_SANITIZE=OFF -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"
cmake --build "$build" -j "$jobs"

rm -f "$build"/tovi_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/tovi_*.deb
