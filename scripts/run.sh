#!/usr/bin/env bash
# Sets up, builds and starts the Tovi daemon on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVI_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target tovi-daemon

if [ -z "${TOVI_DAEMON_TOKEN:-}" ]; then
    TOVI_DAEMON_TOKEN=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
    export TOVI_DAEMON_TOKEN
    echo "No TOVI_DAEMON_TOKEN was set; this run uses the token: $TOVI_DAEMON_TOKEN"
fi
port=${PORT:-9876}
host=$(hostname -I 2>/dev/null | awk '{print $1}')
echo "A phone connects to http://${host:-127.0.0.1}:${port} with that token as bearer."
exec "$build/ToviDaemonCore/tovi-daemon"
