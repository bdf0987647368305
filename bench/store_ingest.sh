#!/usr/bin/env bash
# Times the artifact store's ingest of one 1 GiB file and of 10,000 files of 4 KiB against a
# reference doing the same work with standard tools on the same files: sha256sum + cp + sync
# (ingest flushes the file system once before it writes the manifest, so the reference syncs too).
# A second pair of figures leaves the flush out on both sides. Prints the median of three rounds,
# the ratio ingest / reference and the peak resident memory of the ingesting process.
# Usage: bench/store_ingest.sh [parent folder for the data, default: the build folder]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-release}
rounds=${ROUNDS:-3}

mkdir -p "$build"
log="$build/store_ingest_build.log"
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF \
       && cmake --build "$build" --target tovi_store_ingest_bench; } >"$log" 2>&1; then
    echo "store_ingest.sh: the Release build failed; see $log" >&2
    exit 1
fi
bench="$build/bench/tovi_store_ingest_bench"

parent=${1:-$build}
mkdir -p "$parent"
work=$(mktemp -d "$parent/store-ingest.XXXXXX")
cleanup() { chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

echo "Preparing data in $work ..."
mkdir -p "$work/src/large" "$work/src/small"
head -c 1073741824 /dev/urandom > "$work/src/large/big.bin"
head -c $((10000 * 4096)) /dev/urandom | split -b 4096 -a 5 -d - "$work/src/small/f"
cat "$work"/src/large/* "$work"/src/small/* > /dev/null # both sides start from the page cache
sync

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# reference <set> <sync|nosync>: hash every file, copy the set, optionally flush.
reference() {
    local set=$1 mode=$2
    rm -rf "$work/ref"; sync
    local t0; t0=$(now)
    (cd "$work/src/$set" && sha256sum -- * > /dev/null)
    cp -r "$work/src/$set" "$work/ref"
    if [ "$mode" = sync ]; then sync; fi
    elapsed "$t0" "$(now)"
}

# ingest <set> <sync|nosync>: a fresh store, a staging folder of hard links to the same files.
# Prints "<seconds> <peak RSS in KiB>".
ingest() {
    local set=$1 mode=$2 flag=""
    [ "$mode" = nosync ] && flag=--no-sync
    chmod -R u+w "$work/store" 2>/dev/null || true
    rm -rf "$work/store" "$work/stage"
    cp -al "$work/src/$set" "$work/stage"
    sync
    local t0 out; t0=$(now)
    out=$("$bench" "$work/store" "$work/stage" $flag)
    local t1; t1=$(now)
    echo "$(elapsed "$t0" "$t1") $(sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p' <<<"$out")"
}

report() {
    local set=$1 label=$2
    for mode in sync nosync; do
        local refs=() ings=() rss=()
        for _ in $(seq "$rounds"); do
            refs+=("$(reference "$set" "$mode")")
            read -r seconds kib < <(ingest "$set" "$mode")
            ings+=("$seconds")
            rss+=("$kib")
        done
        local ref ing peak
        ref=$(median "${refs[@]}"); ing=$(median "${ings[@]}")
        peak=$(printf '%s\n' "${rss[@]}" | sort -g | tail -1)
        printf '%-26s %-7s reference %7.3f s   ingest %7.3f s   ratio %5.2f   peak RSS %6.1f MiB\n' \
            "$label" "$mode" "$ref" "$ing" "$(echo "$ing / $ref" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
    done
}

echo "Median of $rounds rounds; reference = sha256sum + cp -r (+ sync)"
report large "1 file of 1 GiB"
report small "10,000 files of 4 KiB"
