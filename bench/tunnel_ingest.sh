#!/usr/bin/env bash
# Times the tunnel manager's search of 100 MB of tool output without a URL (4 KiB chunks, the
# buffer capped as in the app) against grep -o of the same pattern over 100 MB of the same kind of
# text, in one run. Prints both figures in MB/s and the largest buffer the manager kept.
# Usage: bench/tunnel_ingest.sh [megabytes, default 100]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-release}
mb=${1:-100}

mkdir -p "$build"
log="$build/tunnel_ingest_build.log"
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF \
       && cmake --build "$build" --target tovi_tunnel_ingest_bench; } >"$log" 2>&1; then
    echo "tunnel_ingest.sh: the Release build failed; see $log" >&2
    exit 1
fi

taskset -c 0 "$build/bench/tovi_tunnel_ingest_bench" "$mb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line='2026-12-12T17:00:00Z INF Registered tunnel connection connIndex=0 connection=abc location=ams07 protocol=quic ip=198.51.100.7 https://example.com/x'
{ yes "$line" || true; } | head -c "$((mb * 1000000))" > "$work/out.txt"
start=$(date +%s.%N)
taskset -c 0 grep -oE 'https://[A-Za-z0-9._-]+\.trycloudflare\.com' "$work/out.txt" > /dev/null || true
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v mb="$mb" 'BEGIN { printf "grep -oE: %d MB in %.3f s = %.1f MB/s\n", mb, e - s, mb / (e - s) }'
