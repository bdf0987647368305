#!/usr/bin/env bash
# The tray application `tovi` at start-up and idle, side by side with the headless tovi-daemon in
# the same run (same machine, same settings; the daemon is the reference: what the application
# adds around the same server). Under xvfb-run, with an executable Claude Code path (no login-shell
# lookup) and the stand-in registration, which ends at once:
#  1. time from launch to "/health" answering (any status). Target for tovi: under 1 s.
#  2. resident memory after IDLE_SECONDS (10) of idling. Target for tovi: under 80 MB.
#  3. processor time over CPU_SECONDS (60) of idling, as a share of one core. Target: under 1 %.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-shell}
idle=${IDLE_SECONDS:-10}
cpu=${CPU_SECONDS:-60}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovi tovi-daemon >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-shell-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
# Runs inside xvfb-run: measure.sh <label> <port> <idle> <cpu> <command...>
set -euo pipefail
label=$1 port=$2 idle=$3 cpu=$4
shift 4
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
start=$(now_ms)
"$@" >"$WORK/$label.log" 2>&1 &
pid=$!
until curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/health"; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "$label exited early:"; cat "$WORK/$label.log"; exit 1; fi
    sleep 0.005
done
ready=$(( $(now_ms) - start ))
sleep "$idle"
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
t0=$(ticks "$pid")
sleep "$cpu"
t1=$(ticks "$pid")
hz=$(getconf CLK_TCK)
kill -TERM "$pid"
wait "$pid" || true
awk -v l="$label" -v r="$ready" -v m="$rss_kb" -v d="$((t1 - t0))" -v hz="$hz" -v s="$cpu" 'BEGIN {
    printf "%-12s /health after %5d ms   resident %6.1f MB   idle CPU %.3f %%\n", l, r, m / 1024, 100 * d / hz / s }'
INNER
chmod +x "$work/measure.sh"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# One sandboxed home per program, with the same settings.
setup_home() {
    local home=$1 port=$2
    mkdir -p "$home/config/Tovi" "$home/projects"
    cat >"$home/config/Tovi/defaults.json" <<JSON
{"tovi.daemon.port": $port, "tovi.daemon.token": "bench-token", "tovi.daemon.claudeBin": "/bin/true",
 "tovi.daemon.scanRoots": ["$home/projects"], "tovi.daemon.onboarded": true}
JSON
}

app_port=$(free_port)
daemon_port=$(free_port)
setup_home "$work/app" "$app_port"
mkdir -m 0700 "$work/app/runtime" # its own single-instance lock
setup_home "$work/daemon" "$daemon_port"

echo "tovi shell bench: idle $idle s, CPU window $cpu s, $(nproc) cores"
export WORK=$work
env HOME="$work/daemon" XDG_CONFIG_HOME="$work/daemon/config" XDG_DATA_HOME="$work/daemon/data" \
    XDG_STATE_HOME="$work/daemon/state" PORT="$daemon_port" TOVI_DAEMON_TOKEN=bench-token \
    TOVI_CLAUDE_BIN=/bin/true TOVI_SCAN_ROOTS="$work/daemon/projects" \
    "$work/measure.sh" tovi-daemon "$daemon_port" "$idle" "$cpu" "$build/ToviDaemonCore/tovi-daemon"
env -u TOVI_DAEMON_TOKEN -u QT_QPA_PLATFORM HOME="$work/app" XDG_CONFIG_HOME="$work/app/config" \
    XDG_DATA_HOME="$work/app/data" XDG_STATE_HOME="$work/app/state" XDG_RUNTIME_DIR="$work/app/runtime" \
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    "$work/measure.sh" tovi "$app_port" "$idle" "$cpu" "$build/ToviApp/tovi"
