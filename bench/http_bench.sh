#!/usr/bin/env bash
# Daemon HTTP server benchmarks, in one run on this machine:
#  1. GET /health loaded with wrk (2 threads, 64 connections, 10 s) against tovi-daemon, then
#     against nginx answering "return 200" on another loopback port (as many workers as the daemon
#     has loop threads). Prints both rates and their ratio. Target: at least 0.9 of nginx's rate.
#     The same load again while POST /reindex rebuilds an index of 20,000 folders over and over,
#     and while a run's 1 GiB deliverable is ingested and its artifact list is polled: the 99th
#     percentile latency of GET /health in all three. Target: under 5 ms.
#  2. The delay from a tool output line being written to its event-stream frame reaching a client:
#     a stand-in tool writes 10,000 time-stamped lines (one every 200 us), POST /run streams them,
#     and the client takes its clock as each frame arrives. Prints the median and the 99th
#     percentile. Target: median under 1 ms.
#  3. The idle resident memory of tovi-daemon after start-up. Target: under 15 MB.
# wrk and nginx are installed with apt-get when missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-http}
duration=${DURATION:-10s}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if ((${#need[@]})); then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovi-daemon >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-http-bench.XXXXXX")
daemon_pid=""
nginx_pid=""
cleanup() {
    if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# --- The stand-in tool: one JSON line per 200 us, each carrying the time it was written. ---
cat >"$work/tool.py" <<'EOF'
#!/usr/bin/env python3
import json, os, sys, time
if any("bigfile" in a for a in sys.argv[1:]):
    # One 1 GiB deliverable, then a result line: the ingest follows when the run ends.
    block = b"\x5a" * (1 << 20)
    with open(os.path.join(os.environ["TOVI_ARTIFACTS_DIR"], "big.bin"), "wb") as f:
        for _ in range(1024):
            f.write(block)
    print(json.dumps({"type": "result", "result": "big file written"}), flush=True)
    sys.exit(0)
lines = int(os.environ.get("BENCH_LINES", "10000"))
out = sys.stdout.buffer
next_at = time.perf_counter()
for i in range(lines):
    next_at += 0.0002
    while time.perf_counter() < next_at:
        pass
    out.write(b'{"type":"bench","seq":%d,"t":%d}\n' % (i, time.time_ns()))
    out.flush()
EOF
chmod +x "$work/tool.py"

# --- tovi-daemon on a port the system picks ---
token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
mkdir -p "$work/home" "$work/runs"
(
    export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        XDG_STATE_HOME="$work/home/state" TOVI_DAEMON_TOKEN="$token" PORT=0 \
        TOVI_SCAN_ROOTS="$work/home" TOVI_CLAUDE_BIN="$work/tool.py" BENCH_LINES=10000
    exec "$build/ToviDaemonCore/tovi-daemon" >"$work/daemon.out" 2>"$work/daemon.err"
) &
daemon_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/daemon.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on :\([0-9]*\).*/\1/p' "$work/daemon.out")
[ -n "$port" ] || { echo "tovi-daemon did not start"; cat "$work/daemon.err"; exit 1; }
sleep 2 # first index rebuild and the login-shell capture settle
idle_kb=$(awk '/VmRSS/ {print $2}' "/proc/$daemon_pid/status")

# --- nginx answering return 200 ---
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $(nproc);
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        location / { return 200; }
    }
}
EOF
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done

rate() { sed -n 's/^Requests\/sec:[[:space:]]*\([0-9.]*\).*/\1/p'; }
# The 99th percentile of wrk's latency distribution, in milliseconds.
p99() { awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
                             f = (u == "us" ? 0.001 : (u == "s" ? 1000 : 1)); printf "%.2f", v * f }'; }
health="http://127.0.0.1:$port/health?t=$token"
curl -s -o /dev/null -w '' "$health"
wrk -t2 -c64 -d"$duration" --latency "$health" >"$work/wrk-daemon.txt"
daemon_rate=$(rate <"$work/wrk-daemon.txt")
daemon_p99=$(p99 <"$work/wrk-daemon.txt")
wrk -t2 -c64 -d"$duration" --latency "http://127.0.0.1:$nginx_port/health" >"$work/wrk-nginx.txt"
nginx_rate=$(rate <"$work/wrk-nginx.txt")
nginx_p99=$(p99 <"$work/wrk-nginx.txt")

# --- The same load while the index of 20,000 folders is rebuilt again and again ---
# 20,000 folders under the scan root (200 x 100, two levels), made after the idle figure.
python3 - "$work/home/code" <<'EOF'
import os, sys
for i in range(200):
    for j in range(100):
        os.makedirs(os.path.join(sys.argv[1], "group%03d" % i, "p%03d" % j))
EOF
curl -s -o /dev/null -X POST "http://127.0.0.1:$port/reindex?t=$token"
wrk -t2 -c64 -d"$duration" --latency "$health" >"$work/wrk-rebuild.txt" &
wrk_pid=$!
rebuilds=0
while kill -0 "$wrk_pid" 2>/dev/null; do
    curl -s -o /dev/null -X POST "http://127.0.0.1:$port/reindex?t=$token" && rebuilds=$((rebuilds + 1))
done
wait "$wrk_pid"
rebuild_rate=$(rate <"$work/wrk-rebuild.txt")
rebuild_p99=$(p99 <"$work/wrk-rebuild.txt")

# --- The same load while a 1 GiB deliverable is ingested and its run's artifact list polled ---
wrk -t2 -c64 -d"$duration" --latency "$health" >"$work/wrk-ingest.txt" &
wrk_pid=$!
sleep 0.5
ingest=$(python3 - "$port" "$token" "$work/runs" <<'EOF'
import json, socket, sys, threading, time
port, token, cwd = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = json.dumps({"prompt": "bigfile", "cwd": cwd, "noteId": "bench-ingest"}).encode()
s = socket.create_connection(("127.0.0.1", port))
s.sendall(b"POST /run HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.encode() +
          b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
state = {"runId": None, "done": False, "doneAt": None}
started = time.monotonic()
def read_stream():
    buf = b""
    while not state["done"]:
        chunk = s.recv(1 << 16)
        if not chunk:
            break
        buf += chunk
        if state["runId"] is None and b'"runId":"' in buf:
            at = buf.index(b'"runId":"') + 9
            state["runId"] = buf[at:buf.index(b'"', at)].decode()
        if b"event: done" in buf:
            state["done"] = True
            state["doneAt"] = time.monotonic()
reader = threading.Thread(target=read_stream)
reader.start()
poll = socket.create_connection(("127.0.0.1", port))
delays = []
def one_answer(sock):
    answer = b""
    while True:
        answer += sock.recv(1 << 16)
        head_end = answer.find(b"\r\n\r\n")
        if head_end < 0:
            continue
        length = int(answer.lower().split(b"content-length: ")[1].split(b"\r\n")[0])
        if len(answer) >= head_end + 4 + length:
            return answer
while not state["done"] and time.monotonic() - started < 120:
    if state["runId"] is None:
        time.sleep(0.01)
        continue
    t0 = time.monotonic()
    poll.sendall(("GET /run/%s/artifacts HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n"
                  % (state["runId"], token)).encode())
    one_answer(poll)
    delays.append((time.monotonic() - t0) * 1000)
    time.sleep(0.02)
reader.join(timeout=120)
worst = max(delays) if delays else 0
print("%s after %.1f s, %d artifact-list polls, slowest %.1f ms" % (
    "done" if state["done"] else "no done", (state["doneAt"] or time.monotonic()) - started, len(delays), worst))
EOF
)
wait "$wrk_pid"
ingest_rate=$(rate <"$work/wrk-ingest.txt")
ingest_p99=$(p99 <"$work/wrk-ingest.txt")

# --- Output line to frame delay over POST /run ---
latency=$(python3 - "$port" "$token" "$work/runs" <<'EOF'
import json, socket, sys, time
port, token, cwd = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = json.dumps({"prompt": "bench", "cwd": cwd, "ephemeral": True}).encode()
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.sendall(b"POST /run HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.encode() +
          b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
buf = b""
delays = []
done = False
while not done:
    chunk = s.recv(1 << 16)
    now = time.time_ns()
    if not chunk:
        break
    buf += chunk
    while True:
        i = buf.find(b"\n")
        if i < 0:
            break
        line, buf = buf[:i], buf[i + 1:]
        if line.startswith(b"data: {\"type\":\"bench\""):
            delays.append(now - json.loads(line[6:])["t"])
        elif line.startswith(b"event: done"):
            done = True
delays.sort()
if not delays:
    print("no frames")
else:
    med = delays[len(delays) // 2] / 1e6
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))] / 1e6
    print(f"{len(delays)} frames, median {med:.3f} ms, p99 {p99:.3f} ms")
EOF
)

awk -v d="$daemon_rate" -v n="$nginx_rate" -v l="$latency" -v kb="$idle_kb" -v cores="$(nproc)" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
    -v p="$daemon_p99" -v np="$nginx_p99" -v rr="$rebuild_rate" -v rp="$rebuild_p99" -v rb="$rebuilds" \
    -v ir="$ingest_rate" -v ip="$ingest_p99" -v ig="$ingest" 'BEGIN {
    printf "Machine: %d cores (tovi-daemon: one loop per core; nginx: as many workers); load average %s\n", cores, load
    printf "GET /health, wrk 2 threads, 64 connections:\n"
    printf "  tovi-daemon  %12.0f requests/s   p99 %6.2f ms\n", d, p
    printf "  nginx        %12.0f requests/s   p99 %6.2f ms\n", n, np
    printf "  ratio        %12.2f (target >= 0.9)\n", (n > 0 ? d / n : 0)
    printf "  while 20,000-folder rebuilds run (%d done): %.0f requests/s, p99 %.2f ms (target < 5 ms)\n", rb, rr, rp
    printf "  while a 1 GiB deliverable is ingested (%s): %.0f requests/s, p99 %.2f ms (target < 5 ms)\n", ig, ir, ip
    printf "Tool line to client frame: %s (target: median < 1 ms)\n", l
    printf "Idle resident memory of tovi-daemon: %.1f MB (target < 15 MB)\n", kb / 1024
}'
