#!/usr/bin/env bash
# The whole application (`tovi-test`: `tovi` plus its test control socket, Release) over the notes
# benchmark's 5,000-run archive plus 1,000 stored artifacts, beside a bare Qt Widgets window, under xvfb-run
# and dbus-run-session:
#  - start: launch to the main window's first paint and to Home painting the archive's figures
#    (median of STARTS, 5); the bare window's first paint beside it. Targets: first paint under
#    1 s and within 0.5 s of the bare window; figures under 1.5 s.
#  - memory: resident (RSS) and proportional (PSS) set after HOME_SECONDS (30) on Home, and again
#    5 s after visiting every section (1 s each, Usage to its figures), the reading back on Home at
#    once beside it. Targets: under 150 MB; the visit adds under 20 MB.
#  - "switch" to each section, ROUNDS (20) times: median and worst time to the new view's first
#    paint, and for Usage to its figures painted. Targets: under 100 ms; Usage's figures under 500 ms.
# Stand-ins: a Claude Code path that exits at once, the rendezvous service and push relay at a
# closed loopback port, no tunnel program (the tunnel fails at once, as without cloudflared), the
# session bus as the system bus (no real login1). Prints a table with each figure, its target and
# pass or fail; exits 1 when one fails. TOVI_BENCH_BUILD names the build folder (configured here,
# Release). The archive is deleted at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-app}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target tovi-test tovi_bare_window tovi_app_bench_archive >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-app-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/config/Tovi" "$home/data/Tovi" "$home/projects"
mkdir -m 0700 "$home/runtime"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$home/config/Tovi/defaults.json" <<JSON
{"tovi.daemon.port": $port, "tovi.daemon.token": "bench-token", "tovi.daemon.claudeBin": "/bin/true",
 "tovi.daemon.scanRoots": ["$home/projects"], "tovi.daemon.onboarded": true}
JSON
read -r _ runs _ artifacts < <("$build/bench/tovi_app_bench_archive" "$home/data/Tovi")
[ "${runs:-0}" -gt 0 ] || { echo "app bench: the archive could not be written" >&2; exit 1; }

echo "tovi app bench: $runs runs, $artifacts artifacts; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
cat >"$work/drive.py" <<'PY'
import atexit, json, os, socket, statistics, subprocess, sys, time

tovi, bare, home, work, runs = sys.argv[1:6]
starts, home_seconds, rounds = int(os.environ.get("STARTS", 5)), int(os.environ.get("HOME_SECONDS", 30)), int(os.environ.get("ROUNDS", 20))
sections = ["home", "notes", "deliverables", "activity", "usage", "phones"]
socket_path = os.path.join(home, "runtime", "tovi-test.socket")
env = dict(os.environ)
for name in ("QT_QPA_PLATFORM", "TOVI_DAEMON_TOKEN"):
    env.pop(name, None)
env.update(HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
           XDG_STATE_HOME=home + "/state", XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=home + "/runtime",
           TOVI_RENDEZVOUS_BASE="http://127.0.0.1:9", TOVI_PUSH_BASE="http://127.0.0.1:9",
           DBUS_SYSTEM_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"])

def now_ms():  # CLOCK_MONOTONIC, the clock of the application's test channel
    return time.monotonic() * 1000

def ask(command, process=None, timeout=60):
    """One command on the test socket; retries the connection while the application starts."""
    deadline = time.monotonic() + timeout
    while True:
        sock = socket.socket(socket.AF_UNIX)
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            sock.connect(socket_path)
            break
        except (FileNotFoundError, ConnectionRefusedError):
            sock.close()
            if process is not None and process.poll() is not None:
                sys.exit("tovi exited early; see " + work + "/tovi.log")
            if time.monotonic() > deadline:
                sys.exit("tovi's test socket never answered")
            time.sleep(0.002)
    sock.sendall(command.encode() + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        try:
            chunk = sock.recv(65536)
        except TimeoutError:
            sys.exit("%s: no answer within %d s" % (command, timeout))
        if not chunk:
            sys.exit(command + ": the application closed the connection")
        answer += chunk
    sock.close()
    return answer.decode().strip()

running = []
atexit.register(lambda: [p.kill() for p in running if p.poll() is None])

def launch():
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    log = open(os.path.join(work, "tovi.log"), "a")
    started = now_ms()
    process = subprocess.Popen([tovi], env=env, stdout=log, stderr=subprocess.STDOUT)
    running.append(process)
    figures = float(ask("painted statValue " + runs, process))  # Home's runs figure, from the archive
    first_paint = json.loads(ask("state"))["firstPaintAt"]
    return process, first_paint - started, figures - started

def quit(process):
    ask("quit")
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        sys.exit("tovi did not quit within 30 s")

def memory_mb(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1]) / 1024
    return values["Rss"], values["Pss"]

def switch(section):
    answer = ask("switch " + section)
    if not answer.isdigit():
        sys.exit("switch %s: %s" % (section, answer))
    return int(answer)

figures = []
def report(name, value, target, ok, unit="ms"):
    figures.append((name, "%.1f %s" % (value, unit), target, "pass" if ok else "FAIL"))

# Start: the bare window, then tovi, alternating so both see the same machine.
bare_paints, paints, shown = [], [], []
for _ in range(starts):
    started = now_ms()
    window = subprocess.Popen([bare], env=env, stdout=subprocess.PIPE, text=True)
    running.append(window)
    line = window.stdout.readline().split()
    bare_paints.append(float(line[1]) - started)
    time.sleep(0.3)
    bare_rss, bare_pss = memory_mb(window.pid)
    window.terminate()
    window.wait()
    process, paint, home_figures = launch()
    paints.append(paint)
    shown.append(home_figures)
    quit(process)
bare_paint = statistics.median(bare_paints)
paint = statistics.median(paints)
report("start: bare window, first paint", bare_paint, "(reference)", True)
report("start: main window, first paint", paint, "< 1000 ms", paint < 1000)
report("start: first paint beside the bare window", paint - bare_paint, "< 500 ms", paint - bare_paint < 500)
report("start: Home shows the archive's figures", statistics.median(shown), "< 1500 ms", statistics.median(shown) < 1500)

# Memory on Home, then after every section was shown once (waiting for Usage's figures).
process, _, _ = launch()
time.sleep(home_seconds)
rss_home, pss_home = memory_mb(process.pid)
for section in sections[1:] + ["home"]:
    switch(section)
    if section == "usage":
        ask("painted usageFigures")
    time.sleep(1)  # within the application's 2 s quiet period before it trims its heap
rss_at_once, pss_at_once = memory_mb(process.pid)
time.sleep(5)
rss_all, pss_all = memory_mb(process.pid)
report("memory: bare window RSS", bare_rss, "(reference)", True, "MB")
report("memory: bare window PSS", bare_pss, "(reference)", True, "MB")
report("memory: RSS after %d s on Home" % home_seconds, rss_home, "< 150 MB", rss_home < 150, "MB")
report("memory: PSS after %d s on Home" % home_seconds, pss_home, "< 150 MB", pss_home < 150, "MB")
report("memory: RSS back on Home at once", rss_at_once, "(reference)", True, "MB")
report("memory: PSS back on Home at once", pss_at_once, "(reference)", True, "MB")
report("memory: RSS after every section", rss_all, "< 150 MB", rss_all < 150, "MB")
report("memory: PSS after every section", pss_all, "< 150 MB", pss_all < 150, "MB")
report("memory: RSS added by the visit", rss_all - rss_home, "< 20 MB", rss_all - rss_home < 20, "MB")
report("memory: PSS added by the visit", pss_all - pss_home, "< 20 MB", pss_all - pss_home < 20, "MB")

# Switching: each section in turn, ROUNDS times.
times = {section: [] for section in sections}
usage_figures = []
for _ in range(rounds):
    for section in sections:
        times[section].append(switch(section))
        if section == "usage":
            painted = float(ask("painted usageFigures"))
            usage_figures.append(painted - json.loads(ask("state"))["switchedAt"])
        time.sleep(0.25)  # past the 0.16 s fade
quit(process)
for section in sections:
    median, worst = statistics.median(times[section]), max(times[section])
    report("switch %s: first paint, median" % section, median, "< 100 ms", median < 100)
    report("switch %s: first paint, worst" % section, worst, "< 100 ms", worst < 100)
median, worst = statistics.median(usage_figures), max(usage_figures)
report("switch usage: figures, median", median, "< 500 ms", median < 500)
report("switch usage: figures, worst", worst, "< 500 ms", worst < 500)

print("%-48s %12s  %-12s %s" % ("figure", "value", "target", "result"))
for name, value, target, result in figures:
    print("%-48s %12s  %-12s %s" % (name, value, target, result))
print("start samples (ms): bare %s; first paint %s; figures %s" % (
    [round(v) for v in bare_paints], [round(v) for v in paints], [round(v) for v in shown]))
sys.exit(0 if all(f[3] == "pass" for f in figures) else 1)
PY
status=0
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    python3 "$work/drive.py" "$build/ToviApp/tovi-test" "$build/bench/tovi_bare_window" "$home" "$work" "$runs" || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
