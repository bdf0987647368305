#!/usr/bin/env bash
# Daemon HTTP server benchmarks, in one run on this machine:
#  1. GET /health loaded with wrk (2 threads, 64 connections, 10 s) against tovi-daemon, then
#     against nginx answering "return 200" on another loopback port (as many workers as the daemon
#     has loop threads). Prints both rates and their ratio. Target: at least 0.67 of nginx's rate.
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
import os, sys, time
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
curl -s -o /dev/null -w '' "http://127.0.0.1:$port/health?t=$token"
daemon_rate=$(wrk -t2 -c64 -d"$duration" "http://127.0.0.1:$port/health?t=$token" | rate)
nginx_rate=$(wrk -t2 -c64 -d"$duration" "http://127.0.0.1:$nginx_port/health" | rate)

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

awk -v d="$daemon_rate" -v n="$nginx_rate" -v l="$latency" -v kb="$idle_kb" 'BEGIN {
    printf "GET /health, wrk 2 threads, 64 connections:\n"
    printf "  tovi-daemon  %12.0f requests/s\n", d
    printf "  nginx        %12.0f requests/s\n", n
    printf "  ratio        %12.2f (target >= 0.67)\n", (n > 0 ? d / n : 0)
    printf "Tool line to client frame: %s (target: median < 1 ms)\n", l
    printf "Idle resident memory of tovi-daemon: %.1f MB (target < 15 MB)\n", kb / 1024
}'
