#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tovi needs; only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git mold
    clang libclang-rt-14-dev
    libasio-dev node-llhttp nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libicu-dev uuid-dev libexpected-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 curl procps
    qt6-base-dev qt6-charts-dev qt6-svg-dev libxkbcommon-dev libxkbcommon-x11-dev libqt6opengl6-dev libx11-dev
    libqrencode-dev libavahi-client-dev libzbar-dev avahi-daemon avahi-utils iproute2
    xvfb xauth xdotool dbus-daemon dbus-x11 fonts-dejavu-core locales
    dpkg-dev desktop-file-utils lintian librsvg2-bin systemd
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    # Another package run holding the lock is waited for (up to 10 minutes), not a failure.
    lock_wait=(-o DPkg::Lock::Timeout=600)
    # The package lists have a lock of their own that the option does not cover: try again.
    for attempt in $(seq 1 120); do
        "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq && break
        if [ "$attempt" -eq 120 ]; then echo "setup: apt-get update kept failing" >&2; exit 1; fi
        sleep 5
    done
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locales the tests switch to; generated only when missing.
locales=(de_DE.UTF-8 en_US.UTF-8 tr_TR.UTF-8)
have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')
absent=()
for l in "${locales[@]}"; do
    short=$(echo "$l" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
    grep -qx "$short" <<<"$have" || absent+=("$l")
done
if ((${#absent[@]})); then
    echo "setup: generating locales ${absent[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    for l in "${absent[@]}"; do
        "${sudo_cmd[@]}" sed -i "s/^# *\\($l UTF-8\\)\$/\\1/" /etc/locale.gen
        grep -qx "$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo_cmd[@]}" locale-gen
fi
