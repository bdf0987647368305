#!/usr/bin/env bash
# Attacks on tovi-daemon over loopback, in one run, each with a second client probing GET /health
# (the machine's core count and load average are printed first: run it on an idle machine):
#  1. Flood: one connection pipelines 100 MB of requests without a token and never reads.
#  2. Slow bodies: 300 connections each send a request head announcing 1,000 body bytes (half of
#     them with the token, half chunked), two body bytes, then nothing.
# For each: the daemon's resident memory at idle, at its peak during the attack and 2 s after the
# attacker has gone, and the 99th percentile of the probe's /health latency meanwhile.
# Targets: peak under 64 MB, back within 10 MB of idle, p99 under 5 ms.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-http}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovi-daemon >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-attack-bench.XXXXXX")
daemon_pid=""
cleanup() {
    if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
mkdir -p "$work/home/code"
(
    export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        XDG_STATE_HOME="$work/home/state" TOVI_DAEMON_TOKEN="$token" PORT=0 \
        TOVI_SCAN_ROOTS="$work/home/code" TOVI_CLAUDE_BIN=/bin/false
    exec "$build/ToviDaemonCore/tovi-daemon" >"$work/daemon.out" 2>"$work/daemon.err"
) &
daemon_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/daemon.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on :\([0-9]*\).*/\1/p' "$work/daemon.out")
[ -n "$port" ] || { echo "tovi-daemon did not start"; cat "$work/daemon.err"; exit 1; }
sleep 2
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"

python3 - "$port" "$token" "$daemon_pid" <<'EOF'
import socket, sys, threading, time
port, token, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])

def rss_mb():
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0

class Watch:
    """Samples the daemon's memory and probes /health on a keep-alive connection until stopped."""
    def __init__(self):
        self.stop = False
        self.peak = rss_mb()
        self.latencies = []
        self.threads = [threading.Thread(target=self.sample), threading.Thread(target=self.probe)]
        for t in self.threads:
            t.start()
    def sample(self):
        while not self.stop:
            self.peak = max(self.peak, rss_mb())
            time.sleep(0.02)
    def probe(self):
        s = socket.create_connection(("127.0.0.1", port))
        request = ("GET /health HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n" % token).encode()
        while not self.stop:
            t0 = time.perf_counter()
            s.sendall(request)
            answer = b""
            while b"\r\n\r\n" not in answer or not answer.endswith(b"}"):
                answer += s.recv(4096)
            self.latencies.append((time.perf_counter() - t0) * 1000)
            time.sleep(0.005)
    def finish(self):
        self.stop = True
        for t in self.threads:
            t.join()
        lat = sorted(self.latencies)
        return lat[min(len(lat) - 1, int(len(lat) * 0.99))] if lat else float("nan")

def report(name, idle, watch, p99, final, note):
    print("%s: %s" % (name, note))
    print("  memory idle %.1f MB, peak %.1f MB (target < 64), 2 s after %.1f MB (target within 10 of idle)"
          % (idle, watch.peak, final))
    print("  /health p99 for another client meanwhile: %.2f ms over %d probes (target < 5 ms)"
          % (p99, len(watch.latencies)))

# --- 1. Flood ---
idle = rss_mb()
watch = Watch()
flood = socket.socket()
flood.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
flood.connect(("127.0.0.1", port))
flood.setblocking(False)
block = b"GET /x HTTP/1.1\r\nHost: x\r\n\r\n" * 2048
total, sent, last = 100 * 1024 * 1024, 0, time.monotonic()
while sent < total and time.monotonic() - last < 3:
    try:
        n = flood.send(block)
        sent += n
        last = time.monotonic()
    except BlockingIOError:
        time.sleep(0.01)
time.sleep(1)
p99 = watch.finish()
flood.close()
time.sleep(2)
report("Flood (100 MB pipelined, never read)", idle, watch, p99, rss_mb(),
       "the daemon took %.1f MB, then stopped reading" % (sent / 1048576))

# --- 2. Slow bodies ---
idle = rss_mb()
watch = Watch()
conns = []
for i in range(300):
    s = socket.create_connection(("127.0.0.1", port))
    auth = ("Authorization: Bearer %s\r\n" % token) if i % 2 else ""
    if i % 4 < 2:
        head = "POST /resolve HTTP/1.1\r\nHost: x\r\n%sContent-Length: 1000\r\n\r\nab" % auth
    else:
        head = "POST /resolve HTTP/1.1\r\nHost: x\r\n%sTransfer-Encoding: chunked\r\n\r\n3e8\r\nab" % auth
    s.sendall(head.encode())
    conns.append(s)
time.sleep(3)
p99 = watch.finish()
for s in conns:
    s.close()
time.sleep(2)
report("Slow bodies (300 connections, 2 of 1,000 body bytes, then nothing)", idle, watch, p99, rss_mb(),
       "held for 3 s; the body time-outs (30 s per byte, 300 s whole) close them")
EOF
