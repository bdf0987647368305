#!/usr/bin/env bash
# Finding a run by id at 20,000 notes, Release, one run:
#  1. Through the note store (bench/RunLookupBench.cpp): the start-up pass, an unknown and a known
#     run id looked up, and recording another note's run alone and while 16 threads look up
#     unknown ids in a loop.
#  2. Through tovi-daemon on the same kind of archive (written straight to disk): GET
#     /run/<id>/artifacts for an unknown and a known id from one client, then the time from POST
#     /run to its "done" (a stand-in tool that answers at once) while 16 clients loop on GET
#     /run/<unknown id>/artifacts, against the same alone (five runs before the loops, five after).
# Targets: an unknown id answers in under 20 ms; the 16 loops delay another run's "done" by under
# 0.1 s. Take figures on an idle machine: the load average is printed before and after.
#   bench/run_lookup_bench.sh [notes, default 20000]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-notes}
notes=${1:-20000}

mkdir -p "$build"
log="$build/run_lookup_build.log"
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF \
       && cmake --build "$build" -j "${JOBS:-3}" --target tovi_run_lookup_bench tovi-daemon; } >"$log" 2>&1; then
    echo "run_lookup_bench.sh: the Release build failed; see $log" >&2
    exit 1
fi
bench="$build/bench/tovi_run_lookup_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-run-lookup.XXXXXX")
daemon_pid=""
cleanup() {
    if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"

echo "# through the note store"
"$bench" "$work/store" "$notes"

echo "# through tovi-daemon"
mkdir -p "$work/home/data/Tovi" "$work/runs"
known=$("$bench" --write-archive "$work/home/data/Tovi/notes" "$notes")
cat >"$work/tool.py" <<'TOOL'
#!/usr/bin/env python3
import json
print(json.dumps({"type": "result", "result": "done at once"}), flush=True)
TOOL
chmod +x "$work/tool.py"
token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
(
    export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        XDG_STATE_HOME="$work/home/state" TOVI_DAEMON_TOKEN="$token" PORT=0 \
        TOVI_SCAN_ROOTS="$work/runs" TOVI_CLAUDE_BIN="$work/tool.py"
    exec "$build/ToviDaemonCore/tovi-daemon" >"$work/daemon.out" 2>"$work/daemon.err"
) &
daemon_pid=$!
for _ in $(seq 200); do grep -q "listening on" "$work/daemon.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on :\([0-9]*\).*/\1/p' "$work/daemon.out")
[ -n "$port" ] || { echo "tovi-daemon did not start"; cat "$work/daemon.err"; exit 1; }

python3 - "$port" "$token" "$work/runs" "$known" <<'PY'
import json, socket, statistics, sys, threading, time
port, token, cwd, known = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

def connect():
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s

def get(sock, path):
    sock.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n" % (path, token)).encode())
    answer = b""
    while True:
        chunk = sock.recv(1 << 16)
        if not chunk:
            raise SystemExit("connection closed")
        answer += chunk
        head_end = answer.find(b"\r\n\r\n")
        if head_end < 0:
            continue
        length = int(answer.lower().split(b"content-length: ")[1].split(b"\r\n")[0])
        if len(answer) >= head_end + 4 + length:
            return answer[head_end + 4:]

def timed_get(sock, path):
    t0 = time.monotonic()
    body = get(sock, path)
    return (time.monotonic() - t0) * 1000, body

def run_to_done(n):
    body = json.dumps({"prompt": "bench %d" % n, "cwd": cwd, "noteId": "bench-live"}).encode()
    s = connect()
    t0 = time.monotonic()
    s.sendall(b"POST /run HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.encode() +
              b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    buf = b""
    while b"event: done" not in buf:
        chunk = s.recv(1 << 16)
        if not chunk:
            raise SystemExit("no done: " + buf.decode(errors="replace")[-500:])
        buf += chunk
    s.close()
    return (time.monotonic() - t0) * 1000

client = connect()
# The first look-up waits for the start-up pass over the archive.
first_ms, _ = timed_get(client, "/run/warm-up/artifacts")
print("http_first_lookup_ms %.1f" % first_ms)
for name, path in (("unknown", "/run/no-such-run-%d/artifacts"), ("known", "/run/" + known + "/artifacts")):
    times = []
    for i in range(20):
        ms, body = timed_get(client, path % i if "%d" in path else path)
        times.append(ms)
    print("http_%s_lookup_median_ms %.3f\nhttp_%s_lookup_slowest_ms %.3f" % (name, statistics.median(times), name, max(times)))

# One run first: the daemon's start-up work (the login-shell PATH, the project index) settles.
run_to_done(-1)
alone = [run_to_done(i) for i in range(5)]
stop = threading.Event()
counts = [0] * 16
def loop(k):
    s = connect()
    n = 0
    while not stop.is_set():
        get(s, "/run/unknown-%d-%d/artifacts" % (k, n))
        n += 1
        counts[k] = n
threads = [threading.Thread(target=loop, args=(k,)) for k in range(16)]
for t in threads:
    t.start()
time.sleep(0.5)
started = time.monotonic()
loaded = [run_to_done(100 + i) for i in range(5)]
seconds = time.monotonic() - started
answered = sum(counts)
stop.set()
for t in threads:
    t.join()
# Alone again afterwards, so that start-up work still going on weighs on neither side alone.
alone += [run_to_done(200 + i) for i in range(5)]
print("http_done_alone_median_ms %.1f\nhttp_done_with_16_lookup_loops_median_ms %.1f" % (statistics.median(alone), statistics.median(loaded)))
print("http_done_delay_median_ms %.1f\nhttp_done_delay_slowest_ms %.1f" % (statistics.median(loaded) - statistics.median(alone), max(loaded) - statistics.median(alone)))
print("http_lookups_answered_per_second %.0f" % (answered / (seconds + 0.5)))
PY
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)"
