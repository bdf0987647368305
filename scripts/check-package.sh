#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it without installing it: control
# fields, no maintainer scripts, the file list with modes and owners, the manual's sections, the
# desktop entry, the icons, lintian (no error), the systemd user unit, and the unpacked daemon
# answering "/health" with a token and refusing to start without one.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check-package: $*" >&2; exit 1; }

bash scripts/package.sh

version=$(sed -n 's/^project(Tovi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/package/tovi_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package at $deb"

work=$(mktemp -d)
daemon_pid=
cleanup() {
    if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Control fields: the project's version, libraries found from the binaries, nothing started.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovi ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), project $version"
[ "$(field Recommends)" = avahi-daemon ] || fail "recommends: $(field Recommends)"
for library in libc6 libqt6core6 libqt6widgets6 libqt6svg6 libcurl4 libssl3; do
    field Depends | tr ',' '\n' | grep -q "^ *$library\b" || fail "Depends lacks $library: $(field Depends)"
done
dpkg-deb -e "$deb" "$work/control"
scripts=$(cd "$work/control" && ls | grep -vx -e control -e md5sums || true)
[ -z "$scripts" ] || fail "unexpected control files: $scripts"

# Every file and folder with its mode and owner, against the list kept with the packaging rules.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3 > "$work/files.txt"
diff -u packaging/package-files.txt "$work/files.txt" || fail "file list differs (fix it or packaging/package-files.txt)"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# The manual the windows send users to for the steps they name.
for section in "PUBLIC TUNNEL" "RENDEZVOUS SERVICE" "QUICK SEND" "UPDATES"; do
    zcat "$root/usr/share/man/man1/tovi.1.gz" | grep -qx "\.SH $section" || fail "man tovi has no $section section"
done

desktop-file-validate "$root/usr/share/applications/tovi.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tovi' "$root/usr/share/applications/tovi.desktop" || fail "desktop entry Exec"
grep -qx 'Icon=tovi' "$root/usr/share/applications/tovi.desktop" || fail "desktop entry Icon"

# Each PNG is the square size its folder names.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/tovi.png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
    [ "$size" = "$folder" ] || fail "$png is $size"
done

# lintian: errors fail the check; warnings are listed.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || fail "lintian reports errors"
echo "check-package: lintian: $(grep -c '^E:' "$work/lintian.txt" || true) errors, $(grep -c '^W:' "$work/lintian.txt" || true) warnings"

# The user unit: the daemon it starts is in the package, the env file is required (no "-"), and
# systemd's own check passes with ExecStart pointing into the unpacked tree.
unit="$root/usr/lib/systemd/user/tovi-daemon.service"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = /usr/bin/tovi-daemon ] && [ -x "$root$exec_start" ] || fail "ExecStart=$exec_start"
grep -qx 'EnvironmentFile=%h/.config/Tovi/daemon.env' "$unit" || fail "EnvironmentFile"
if systemd-analyze --version >/dev/null 2>&1; then
    mkdir -m 700 "$work/runtime" "$work/unit"
    sed "s|^ExecStart=.*|ExecStart=$root$exec_start|" "$unit" > "$work/unit/tovi-daemon.service"
    XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify --man=no "$work/unit/tovi-daemon.service" \
        || fail "systemd-analyze verify"
fi

# The unpacked daemon: without a token (no env file) it exits 1 with the configuration error...
mkdir -p "$work/home" "$work/projects"
daemon_env=(env -i "HOME=$work/home" "PATH=/usr/bin:/bin" "TOVI_SCAN_ROOTS=$work/projects")
status=0
"${daemon_env[@]}" "$root$exec_start" > "$work/no-token.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "without a token the daemon exited $status"
grep -q 'TOVI_DAEMON_TOKEN is required (set it to a long random string)' "$work/no-token.out" \
    || fail "without a token: $(cat "$work/no-token.out")"

# ...and with one it answers "/health" (401 without the token, 200 with it).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${daemon_env[@]}" TOVI_DAEMON_TOKEN=package-check PORT="$port" "$root$exec_start" > "$work/daemon.out" 2>&1 &
daemon_pid=$!
health() { curl -s -o /dev/null -w '%{http_code}' "$@" "http://127.0.0.1:$port/health" || true; }
for _ in $(seq 1 300); do
    [ "$(health -H 'Authorization: Bearer package-check')" = 200 ] && break
    kill -0 "$daemon_pid" 2>/dev/null || fail "the daemon ended: $(cat "$work/daemon.out")"
    sleep 0.1
done
[ "$(health -H 'Authorization: Bearer package-check')" = 200 ] || fail "no answer from /health: $(cat "$work/daemon.out")"
[ "$(health)" = 401 ] || fail "/health without the token: $(health)"
kill -TERM "$daemon_pid"
status=0
wait "$daemon_pid" || status=$?
daemon_pid=
[ "$status" -eq 0 ] || fail "the daemon exited $status on SIGTERM"

echo "check-package: $deb passes"
