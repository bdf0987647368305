#!/usr/bin/env bash
# Sets up, builds and starts Tovi on this machine: on a desktop (DISPLAY or WAYLAND_DISPLAY set) the
# tray application `tovi`, which runs the daemon inside itself; otherwise the headless daemon.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVI_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target tovi-daemon tovi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    # The application keeps its settings (port, token) in $XDG_CONFIG_HOME/Tovi/defaults.json and
    # its log in $XDG_STATE_HOME/Tovi/tovi.log.
    exec "$build/ToviApp/tovi"
fi

if [ -z "${TOVI_DAEMON_TOKEN:-}" ]; then
    TOVI_DAEMON_TOKEN=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
    export TOVI_DAEMON_TOKEN
    echo "No TOVI_DAEMON_TOKEN was set; this run uses the token: $TOVI_DAEMON_TOKEN"
fi
port=${PORT:-9876}
host=$(hostname -I 2>/dev/null | awk '{print $1}')
echo "A phone connects to http://${host:-127.0.0.1}:${port} with that token as bearer."
exec "$build/ToviDaemonCore/tovi-daemon"
