#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them side by side: request parsing and routing for
# 60 s, the answer renderer's Markdown (parsers and document builder, offscreen) for 30 s. Each
# fuzzer is one process: the Markdown target is built and run while the HTTP one runs, so the step
# lasts the daemon library's build and the HTTP run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
seconds=${FUZZ_SECONDS:-60}
markdown_seconds=${FUZZ_MARKDOWN_SECONDS:-30}
# Sources compiled in batches (unity build), line tables only (enough for the sanitizers' traces). The
# application's libraries are left out: the Markdown target compiles the few sources it needs.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DTOVI_FUZZ=ON -DTOVI_BUILD_TESTS=OFF -DTOVI_BUILD_APP=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only
cmake --build "$build" -j "$(nproc)" --target tovi_http_fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

http_corpus="$build/corpus/http"
mkdir -p "$http_corpus"
printf 'GET /health?t=tok HTTP/1.1\r\nHost: x\r\n\r\n' > "$http_corpus/health"
printf '\x07POST /keep-awake HTTP/1.1\r\nAuthorization: Bearer tok\r\nContent-Length: 17\r\n\r\n{"enabled":false}' > "$http_corpus/keep-awake"
printf '\x03GET /run/R/stream?from=3&t=alt HTTP/1.1\r\n\r\nGET /run/D/stream?t=tok HTTP/1.1\r\n\r\n' > "$http_corpus/resume"
printf '\x11POST /upload?noteId=a&name=b HTTP/1.1\r\nAuthorization: tok\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n' > "$http_corpus/chunked"
printf '\x85GET /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\n' > "$http_corpus/never-reads"
printf '\x01GET /health HTTP/1.1\r\n\r\nPOST /run HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /v1/lan-pair/x HTTP/1.0\r\n\r\n' > "$http_corpus/pipelined"

markdown_corpus="$build/corpus/markdown"
mkdir -p "$markdown_corpus"
printf '# Title\nA *line* with **strong**, ~~strike~~, `code` and [a link](https://e.com "t").\n' > "$markdown_corpus/inline"
printf -- '- item <a@b.c>\n12. numbered [x](javascript:alert(1))\n> quote &amp; &#65;\n\n```\ncode\n```\n---\n' > "$markdown_corpus/blocks"

# The HTTP fuzzer's output is kept in a file and printed once it ends.
http_log="$build/http-fuzz.log"
"$build/fuzz/tovi_http_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$http_corpus" > "$http_log" 2>&1 &
http=$!
trap 'kill "$http" 2>/dev/null || true' EXIT
markdown_status=0
cmake --build "$build" -j "$(nproc)" --target tovi_markdown_fuzz
"$build/fuzz/tovi_markdown_fuzz" -max_total_time="$markdown_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$markdown_corpus" || markdown_status=$?
http_status=0
wait "$http" || http_status=$?
trap - EXIT
echo "fuzz.sh: the HTTP fuzzer's output ($http_log):"
cat "$http_log"
if [ "$http_status" -ne 0 ] || [ "$markdown_status" -ne 0 ]; then
    echo "fuzz.sh: HTTP fuzzer exited with $http_status, Markdown fuzzer with $markdown_status" >&2
    exit 1
fi
