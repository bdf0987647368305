#!/usr/bin/env bash
# Daemon HTTP server benchmarks, printed as one table in one run on this machine.
#
# Setup. The processors this script may use are split in two halves: tovi-daemon and nginx run on
# the first half (the daemon makes one event loop per processor it may use; nginx gets as many
# workers), wrk and every client of the benchmark run on the second. So the load generator never
# takes a processor from the server it measures, and both servers get the same processors.
# With fewer than 4 processors nothing is pinned (the table says so).
#
#  1. GET /health rate: wrk (2 threads, 64 connections, 10 s) against tovi-daemon, then against
#     nginx answering "return 200" on another loopback port, twice each in turn; the better run of
#     each counts. Target: at least 0.9 of nginx's rate.
#  2. The 99th percentile latency of GET /health (wrk --latency, the same load) for both servers;
#     nginx's is the reference for this setup. Then the daemon's under the same load while
#     the index's watcher rebuilds an index of 20,000 folders over and over (a folder made or
#     removed under the scan root after each rebuild; a phone's POST /reindex is shown apart, for
#     reference: it runs at normal priority), and while a run's 1 GiB
#     deliverable is ingested and its artifact list is polled every 20 ms (wrk runs from the
#     moment the tool has written and flushed the file until the run's "done" has arrived, so the
#     figure covers the ingest and nothing else). Target: under 5 ms, as without them. Each is
#     measured twice and the lower counts (other work on a shared machine lands on one run or the
#     other); the table shows both.
#  3. The delay from a tool output line being written to its event-stream frame reaching a client:
#     a stand-in tool writes 10,000 time-stamped lines (one every 200 us), POST /run streams them,
#     and the client takes its clock as each frame arrives. Target: median under 1 ms.
#  4. The idle resident memory of tovi-daemon after start-up. Target: under 15 MB.
# Take figures on an idle machine: the table shows the load average before and after.
# wrk and nginx are installed with apt-get when missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-http}
duration=${DURATION:-10s}
wrk_load=(-t2 -c64)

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

# --- Processors: the first half serves, the second half loads ---
mapfile -t cpus < <(python3 -c 'import os; print("\n".join(str(c) for c in sorted(os.sched_getaffinity(0))))')
if ((${#cpus[@]} >= 4)); then
    half=$((${#cpus[@]} / 2))
    server_cpus=$(IFS=,; echo "${cpus[*]:0:half}")
    client_cpus=$(IFS=,; echo "${cpus[*]:half}")
    server_count=$half
    on_server=(taskset -c "$server_cpus")
    on_client=(taskset -c "$client_cpus")
    pinning="server on processors $server_cpus, wrk and clients on $client_cpus"
else
    server_count=${#cpus[@]}
    on_server=()
    on_client=()
    pinning="not pinned (fewer than 4 processors)"
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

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

# --- The stand-in tool ---
# "bigfile <round>": writes one 1 GiB deliverable and flushes it, says so, and ends (its run's ingest
# follows) once the benchmark has started its load. Otherwise one JSON line per 200 us, each
# carrying the time it was written.
cat >"$work/tool.py" <<'EOF'
#!/usr/bin/env python3
import json, os, sys, time
big = [a for a in sys.argv[1:] if a.startswith("bigfile ")]
if big:
    round_ = big[0].split()[1]  # each round's content differs, so no ingest finds it stored
    block = bytes([0x40 + int(round_)]) * (1 << 20)
    with open(os.path.join(os.environ["TOVI_ARTIFACTS_DIR"], "big.bin"), "wb") as f:
        for _ in range(1024):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    marks = os.path.join(os.environ["BENCH_MARKS"], round_)
    open(os.path.join(marks, "written"), "w").close()
    while not os.path.exists(os.path.join(marks, "go")):
        time.sleep(0.01)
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
mkdir -p "$work/home" "$work/runs" "$work/marks"
(
    export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        XDG_STATE_HOME="$work/home/state" TOVI_DAEMON_TOKEN="$token" PORT=0 \
        TOVI_SCAN_ROOTS="$work/home" TOVI_CLAUDE_BIN="$work/tool.py" BENCH_LINES=10000 BENCH_MARKS="$work/marks"
    exec "${on_server[@]}" "$build/ToviDaemonCore/tovi-daemon" >"$work/daemon.out" 2>"$work/daemon.err"
) &
daemon_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/daemon.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on :\([0-9]*\).*/\1/p' "$work/daemon.out")
[ -n "$port" ] || { echo "tovi-daemon did not start"; cat "$work/daemon.err"; exit 1; }
sleep 2 # first index rebuild and the login-shell capture settle
idle_kb=$(awk '/VmRSS/ {print $2}' "/proc/$daemon_pid/status")
# Loop threads are named after nothing: count the process's threads named like the process.
loops=$(grep -l '^tovi-daemon$' /proc/"$daemon_pid"/task/*/comm 2>/dev/null | wc -l)
loops=$((loops - 1)) # the main thread

# --- nginx answering return 200, as many workers as the daemon has loops ---
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $server_count;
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
"${on_server[@]}" "$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done

rate() { sed -n 's/^Requests\/sec:[[:space:]]*\([0-9.]*\).*/\1/p' "$1"; }
# The 99th percentile of wrk's latency distribution, in milliseconds.
p99() { awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
                             f = (u == "us" ? 0.001 : (u == "s" ? 1000 : 1)); printf "%.2f", v * f }' "$1"; }
load() { "${on_client[@]}" wrk "${wrk_load[@]}" -d"$duration" --latency "$1" >"$2"; }
better() { awk -v a="$(rate "$1")" -v b="$(rate "$2")" -v fa="$1" -v fb="$2" 'BEGIN { print (a + 0 >= b + 0 ? fa : fb) }'; }

health="http://127.0.0.1:$port/health?t=$token"
nginx_url="http://127.0.0.1:$nginx_port/health"
curl -s -o /dev/null "$health"
for round in 1 2; do
    load "$health" "$work/wrk-daemon-$round.txt"
    load "$nginx_url" "$work/wrk-nginx-$round.txt"
done
daemon_run=$(better "$work/wrk-daemon-1.txt" "$work/wrk-daemon-2.txt")
nginx_run=$(better "$work/wrk-nginx-1.txt" "$work/wrk-nginx-2.txt")

# --- The same load while the index of 20,000 folders is rebuilt again and again ---
# 20,000 folders under the scan root (200 x 100, two levels), made after the idle figure.
python3 - "$work/home/code" <<'EOF'
import os, sys
for i in range(200):
    for j in range(100):
        os.makedirs(os.path.join(sys.argv[1], "group%03d" % i, "p%03d" % j))
EOF
"${on_client[@]}" curl -s -o /dev/null -X POST "http://127.0.0.1:$port/reindex?t=$token"
# A change under the scan root wakes the index's watcher, which rebuilds 500 ms after the last
# event in the background class: a folder is made or removed as soon as the previous rebuild has
# logged its line, so the index is rebuilt again and again while wrk runs.
indexed_lines() { grep -c "^  Indexed 20[0-9][0-9][0-9] repos" "$work/daemon.out" || true; }
rebuilds=0
for round in 1 2; do
    load "$health" "$work/wrk-rebuild-$round.txt" &
    wrk_pid=$!
    while kill -0 "$wrk_pid" 2>/dev/null; do
        before=$(indexed_lines)
        if [[ -d "$work/home/touched" ]]; then rmdir "$work/home/touched"; else mkdir "$work/home/touched"; fi
        for _ in $(seq 200); do [[ $(indexed_lines) -gt $before ]] && break; sleep 0.02; done
        rebuilds=$((rebuilds + 1))
    done
    wait "$wrk_pid"
done
# For reference: a rescan a phone asks for (POST /reindex) runs at normal priority, since the
# phone waits for its count.
reindexes=0
load "$health" "$work/wrk-reindex.txt" &
wrk_pid=$!
while kill -0 "$wrk_pid" 2>/dev/null; do
    "${on_client[@]}" curl -s -o /dev/null -X POST "http://127.0.0.1:$port/reindex?t=$token" && reindexes=$((reindexes + 1))
done
wait "$wrk_pid"
indexed=$(grep -c "^  Indexed 20[0-9][0-9][0-9] repos" "$work/daemon.out" || true)

# --- The same load while a 1 GiB deliverable is ingested and its run's artifact list polled ---
cat >"$work/ingest.py" <<'EOF'
# Starts a run whose tool writes a 1 GiB deliverable; once it is written, loads GET /health with
# wrk and polls the run's artifact list until "done" arrives, then stops wrk.
import json, os, signal, socket, subprocess, sys, threading, time
port, token, cwd, marks, round_, wrk_out, health = (int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4],
                                                     sys.argv[5], sys.argv[6], sys.argv[7])
wrk_load = sys.argv[8:]
marks = os.path.join(marks, round_)
os.makedirs(marks)
body = json.dumps({"prompt": "bigfile " + round_, "cwd": cwd, "noteId": "bench-ingest-" + round_}).encode()
s = socket.create_connection(("127.0.0.1", port))
s.sendall(b"POST /run HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.encode() +
          b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
state = {"runId": None, "done": False, "doneAt": None}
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
            state["doneAt"] = time.monotonic()
            state["done"] = True
reader = threading.Thread(target=read_stream)
reader.start()
deadline = time.monotonic() + 120
while not os.path.exists(os.path.join(marks, "written")) and time.monotonic() < deadline:
    time.sleep(0.01)
# The file is written and flushed: load from now until "done".
wrk = subprocess.Popen(["wrk", *wrk_load, "-d120s", "--latency", health], stdout=open(wrk_out, "w"))
time.sleep(0.5)
started = time.monotonic()
open(os.path.join(marks, "go"), "w").close()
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
            return answer[head_end + 4:]
while not state["done"] and time.monotonic() < deadline:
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
wrk.send_signal(signal.SIGINT)
wrk.wait()
print("%s in %.1f s, %d artifact-list polls (slowest %.0f ms)" % (
    "ingested" if state["done"] else "no done", (state["doneAt"] or time.monotonic()) - started, len(delays),
    max(delays) if delays else 0))
EOF
ingests=()
for round in 1 2; do
    ingests+=("$("${on_client[@]}" python3 "$work/ingest.py" "$port" "$token" "$work/runs" "$work/marks" "$round" \
        "$work/wrk-ingest-$round.txt" "$health" "${wrk_load[@]}")")
done

# --- Output line to frame delay over POST /run ---
latency=$("${on_client[@]}" python3 - "$port" "$token" "$work/runs" <<'EOF'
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
    print("none 0 0")
else:
    print(len(delays), delays[len(delays) // 2] / 1e6, delays[min(len(delays) - 1, int(len(delays) * 0.99))] / 1e6)
EOF
)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The lower of two p99 figures, and both as "a, b" for the table.
lower() { awk -v a="$(p99 "$1")" -v b="$(p99 "$2")" 'BEGIN { printf "%.2f", (a + 0 <= b + 0 ? a : b) }'; }
both() { echo "$(p99 "$1"), $(p99 "$2")"; }

awk -v cores="${#cpus[@]}" -v pinning="$pinning" -v loops="$loops" -v workers="$server_count" \
    -v before="$load_before" -v after="$load_after" -v load="wrk ${wrk_load[*]}" -v dur="$duration" \
    -v d="$(rate "$daemon_run")" -v n="$(rate "$nginx_run")" \
    -v dr="$(rate "$work/wrk-daemon-1.txt" | cut -d. -f1), $(rate "$work/wrk-daemon-2.txt" | cut -d. -f1)" \
    -v nr="$(rate "$work/wrk-nginx-1.txt" | cut -d. -f1), $(rate "$work/wrk-nginx-2.txt" | cut -d. -f1)" \
    -v dp="$(lower "$work/wrk-daemon-1.txt" "$work/wrk-daemon-2.txt")" -v dps="$(both "$work/wrk-daemon-1.txt" "$work/wrk-daemon-2.txt")" \
    -v np="$(lower "$work/wrk-nginx-1.txt" "$work/wrk-nginx-2.txt")" -v nps="$(both "$work/wrk-nginx-1.txt" "$work/wrk-nginx-2.txt")" \
    -v rp="$(lower "$work/wrk-rebuild-1.txt" "$work/wrk-rebuild-2.txt")" -v rps="$(both "$work/wrk-rebuild-1.txt" "$work/wrk-rebuild-2.txt")" \
    -v ip="$(lower "$work/wrk-ingest-1.txt" "$work/wrk-ingest-2.txt")" -v ips="$(both "$work/wrk-ingest-1.txt" "$work/wrk-ingest-2.txt")" \
    -v xp="$(p99 "$work/wrk-reindex.txt")" -v xn="$reindexes" \
    -v rb="$rebuilds" -v ix="$indexed" -v ig1="${ingests[0]}" -v ig2="${ingests[1]}" \
    -v lat="$latency" -v kb="$idle_kb" 'BEGIN {
    split(lat, l, " ")
    printf "Machine: %d processors; %s; tovi-daemon %d event loops, nginx %d workers\n", cores, pinning, loops, workers
    printf "Load average (1, 5, 15 min): %s before, %s after\n", before, after
    printf "GET /health under %s (%s runs):\n", load, dur
    printf "  %-34s %11s %11s %9s  %-22s %s\n", "", "tovi-daemon", "nginx", "target", "result", "both runs: daemon / nginx"
    ratio = (n > 0 ? d / n : 0)
    r = (ratio >= 0.9 ? "pass" : "FAIL")
    printf "  %-34s %11.0f %11.0f %9s  %-22s %s / %s\n", "requests/s (the better run)", d, n, ">= 0.9x", sprintf("%.2f of nginx: %s", ratio, r), dr, nr
    r = (dp < 5 ? "pass" : "FAIL")
    printf "  %-34s %11.2f %11.2f %9s  %-22s %s / %s\n", "p99 ms, nothing else running", dp, np, "< 5", r, dps, nps
    r = (rp < 5 ? "pass" : "FAIL")
    printf "  %-34s %11.2f %11s %9s  %-22s %s\n", "p99 ms during index rebuilds", rp, "-", "< 5", r, rps
    printf "  %-34s %11.2f %11s %9s  %-22s %d answered\n", "p99 ms during POST /reindex", xp, "-", "-", "reference", xn
    r = (ip < 5 ? "pass" : "FAIL")
    printf "  %-34s %11.2f %11s %9s  %-22s %s\n", "p99 ms during a 1 GiB ingest", ip, "-", "< 5", r, ips
    printf "  (p99 rows: the lower of two runs. Rebuilds: %d folder changes, %d lists of 20,000 folders\n", rb, ix
    printf "  published. Ingests: %s; %s.)\n", ig1, ig2
    printf "Tool line to client frame (%s frames): median %.3f ms, p99 %.3f ms; target median < 1 ms: %s\n", l[1], l[2], l[3], (l[1] != "none" && l[2] < 1 ? "pass" : "FAIL")
    printf "Idle resident memory of tovi-daemon: %.1f MB; target < 15 MB: %s\n", kb / 1024, (kb / 1024 < 15 ? "pass" : "FAIL")
}'
