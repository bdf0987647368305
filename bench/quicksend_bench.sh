#!/usr/bin/env bash
# Quick send's stream reading (10,000 frames, about 2 MB; target under 50 ms) beside `grep -c` over
# the same bytes, and the update package check (100 MB, Ed25519; target under 1 s, on a worker)
# beside `openssl pkeyutl -verify -rawin` on the same package and key. Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target tovi_quicksend_stream_bench tovi_update_verify_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/tovi_quicksend_stream_bench" "$work/stream.txt"
start=$(date +%s%N)
frames=$(grep -c '^data: ' "$work/stream.txt")
end=$(date +%s%N)
echo "reference grep -c over the same stream: $frames frames, $(( (end - start) / 1000000 )) ms"

"$build/bench/tovi_update_verify_bench" "$work" 100
start=$(date +%s%N)
openssl pkeyutl -verify -pubin -inkey "$work/public.pem" -rawin -in "$work/package.bin" -sigfile "$work/package.sig" >/dev/null
end=$(date +%s%N)
echo "reference openssl pkeyutl -verify: $(( (end - start) / 1000000 )) ms"
