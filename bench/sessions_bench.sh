#!/usr/bin/env bash
# Session listing against coreutils on the same logs: 2,000 logs in 40 project folders, 1 GiB in
# all (sizes 256 to 768 KiB, lines of 100 B to 12 KiB shaped like the tool's records).
#   cold listing (no cache: every log summarised and counted) against `wc -l` over the same files;
#   warm listing (cache loaded and current) against `find -printf` of their sizes and times.
# The files are read once first so both sides run from the page cache. Each side runs RUNS times;
# the best counts. Listing times are measured inside the bench program; the tools' whole processes.
# Targets: cold within 1.5 x wc -l; warm within 2 x find. The logs are deleted at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-index}
runs=${RUNS:-5}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovi_sessions_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-sessions-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
projects=$work/projects

python3 - "$projects" <<'EOF'
import json, os, random, sys, uuid
root = sys.argv[1]
rng = random.Random(7)

def record(kind, cwd, sid, n):
    base = {"parentUuid": str(uuid.UUID(int=rng.getrandbits(128))), "isSidechain": False, "userType": "external",
            "cwd": cwd, "sessionId": sid, "version": "1.0.51", "gitBranch": "main",
            "uuid": str(uuid.UUID(int=rng.getrandbits(128))), "timestamp": "2025-06-01T10:00:%02d.%03dZ" % (n % 60, n % 1000)}
    if kind == "user":
        base.update(type="user", message={"role": "user", "content": "Please change step %d " % n + "x" * rng.randint(20, 400)})
    elif kind == "tool":
        base.update(type="user", message={"role": "user", "content": [{"tool_use_id": "toolu_%d" % n, "type": "tool_result",
                    "content": "line of output\n" * rng.randint(5, 800)}]})
    else:
        base.update(type="assistant", message={"id": "msg_%d" % n, "type": "message", "role": "assistant", "model": "claude-sonnet-4",
                    "content": [{"type": "text", "text": "Working on it " + "y" * rng.randint(50, 2000)},
                                {"type": "tool_use", "id": "toolu_%d" % n, "name": "Bash", "input": {"command": "ls"}}],
                    "usage": {"input_tokens": 10, "output_tokens": 20}})
    return json.dumps(base, separators=(",", ":")) + "\n"

# One pool of body lines, cut per log at line ends.
cwd = "/home/user/code/app"
pool = []
size = 0
n = 0
while size < 4 << 20:
    line = record(("user", "assistant", "tool", "assistant")[n % 4], cwd, "pool", n)
    pool.append(line)
    size += len(line)
    n += 1
body = "".join(pool)

for f in range(40):
    folder = f"{root}/-home-user-code-app{f}"
    os.makedirs(folder)
    for s in range(50):
        sid = str(uuid.UUID(int=rng.getrandbits(128)))
        target = rng.randint(256 << 10, 768 << 10)
        head = ('{"type":"file-history-snapshot","messageId":"m","snapshot":{},"isSnapshotUpdate":false}\n'
                + record("user", f"/home/user/code/app{f}", sid, 0).replace("Please change step 0", "Caveat: local commands")
                + record("user", f"/home/user/code/app{f}", sid, 1))
        start = rng.randrange(0, len(body) - target - (64 << 10))
        start = body.index("\n", start) + 1
        end = body.index("\n", start + target - len(head)) + 1
        with open(f"{folder}/{sid}.jsonl", "w") as out:
            out.write(head)
            out.write(body[start:end])
EOF

files=("$projects"/*/*.jsonl)
bytes=$(cat "${files[@]}" | wc -c)

best_of() { # command... -> best wall time in ms over $runs runs
    local best="" start end ms
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        ms=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e6 }')
        if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
    done
    echo "$best"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

wc_ms=$(best_of wc -l "${files[@]}")
find_ms=$(best_of find "$projects" -mindepth 2 -maxdepth 2 -name '*.jsonl' -printf '%s %T@\n')
cache=$work/sessions-cache.json
cold=$("$build/bench/tovi_sessions_bench" "$projects" "$cache" cold "$runs")
warm=$("$build/bench/tovi_sessions_bench" "$projects" "$cache" warm "$runs")
warm_file=$("$build/bench/tovi_sessions_bench" "$projects" "$cache" warm-file "$runs")
cold_ms=$(field cold_ms <<<"$cold")
warm_ms=$(field warm_ms <<<"$warm")
warm_file_ms=$(field warm-file_ms <<<"$warm_file")

echo "logs: ${#files[@]} files, $bytes bytes; listed $(field sessions <<<"$cold") sessions"
echo "wc -l:                         ${wc_ms} ms"
echo "cold listing:                  ${cold_ms} ms"
awk -v a="$cold_ms" -v b="$wc_ms" 'BEGIN { printf "ratio cold / wc -l: %.2f (target 1.5)\n", a / b }'
echo "find -printf '%s %T@':         ${find_ms} ms"
echo "warm listing:                  ${warm_ms} ms"
echo "warm listing, cache file read: ${warm_file_ms} ms"
awk -v a="$warm_ms" -v b="$find_ms" 'BEGIN { printf "ratio warm / find: %.2f (target 2)\n", a / b }'
awk -v a="$warm_file_ms" -v b="$find_ms" 'BEGIN { printf "ratio warm with cache file read / find: %.2f\n", a / b }'
