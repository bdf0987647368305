#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tovi needs; only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git mold
    clang libclang-rt-14-dev
    clang-format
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

# The formatter and upper-casing tests switch to these locales (printf-style numbers must not follow a
# German decimal comma; a Turkish locale must not change how "i" upper-cases). Only missing ones are made.
# They are enabled in /etc/locale.gen, so a later locale-gen (a package upgrade runs one) keeps them.
wanted_locales=(de_DE.UTF-8 en_US.UTF-8 tr_TR.UTF-8)
normalise_locale() { tr 'A-Z' 'a-z' <<<"$1" | sed 's/utf-8/utf8/'; }
have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
missing_locales=()
for l in "${wanted_locales[@]}"; do
    if ! grep -qx "$(normalise_locale "$l")" <<<"$have_locales"; then missing_locales+=("$l"); fi
done
if ((${#missing_locales[@]})); then
    echo "setup: generating locales ${missing_locales[*]}"
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
    for l in "${missing_locales[@]}"; do
        pattern="${l//./\\.} UTF-8"
        if grep -qE "^# *${pattern}\$" /etc/locale.gen 2>/dev/null; then
            "${as_root[@]}" sed -i -E "s/^# *(${pattern})\$/\\1/" /etc/locale.gen
        elif ! grep -qE "^${pattern}\$" /etc/locale.gen 2>/dev/null; then
            echo "$l UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    done
    "${as_root[@]}" locale-gen
    have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
    for l in "${missing_locales[@]}"; do
        if ! grep -qx "$(normalise_locale "$l")" <<<"$have_locales"; then
            echo "setup: locale $l could not be generated" >&2
            exit 1
        fi
    done
fi
