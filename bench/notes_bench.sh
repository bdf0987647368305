#!/usr/bin/env bash
# The Notes section against reference tools, Release, one run each, side by side:
#   a notes-library refresh over 5,000 runs (500 notes of 10 runs, 2 KB answers, written through
#   the note store) against jq reading the same note files; targets: published within 300 ms warm,
#   no event-loop slice over 16 ms, under 50 MB added memory;
#   a 1 MB answer parsed and built into text documents with the answer view's document builder
#   against cmark on the same file (target: under 50 ms and within 5 x cmark), built as widgets,
#   laid out and painted (under 250 ms), scrolled (no frame over 16 ms), and a line of 100,000 "*"
#   or "[" built into a document (under 20 ms each);
#   the note list at 2,000 and 20,000 generated notes against stock Qt (a QListView over a
#   QStringListModel behind a QSortFilterProxyModel filtering the same titles), each list in a
#   process of its own: time to open, keystroke to laid out and painted in the search, resident
#   memory, and an archive change while Notes is shown; goals: under 16 ms per keystroke at 20,000
#   notes and within 2 x stock Qt, under 30 MB more memory at 20,000 than at 2,000, an archive
#   change under 16 ms. Only "list" is run with a first argument "list".
# Installs jq and cmark when missing. The archive is deleted at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-notes}

for tool in jq cmark; do
    if ! command -v "$tool" >/dev/null; then
        apt-get install -y "$tool" >/dev/null 2>&1 || sudo apt-get install -y "$tool" >/dev/null
    fi
done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target tovi_notes_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-notes-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/answer.md" <<'PY'
import random, sys
rng = random.Random(3)
parts, size = [], 0
while size < 1 << 20:
    k = rng.randrange(8)
    if k == 0: s = "## Step %d\n" % size
    elif k == 1: s = "- item with *emphasis* and `code` %d\n" % size
    elif k == 2: s = "```\n" + "".join("    let x%d = %d;\n" % (i, i) for i in range(rng.randint(2, 12))) + "```\n"
    elif k == 3: s = "> a quoted line with a [link](https://example.com/%d)\n" % size
    elif k == 4: s = "%d. numbered **strong** item\n" % rng.randint(1, 99)
    else: s = "A paragraph line with **bold**, _emphasis_, ~~strike~~ and an &amp; entity %d.\n" % size
    parts.append(s + ("\n" if rng.random() < 0.3 else ""))
    size += len(parts[-1])
open(sys.argv[1], "w").write("".join(parts))
PY

export QT_QPA_PLATFORM=offscreen
for count in 2000 20000; do
    for who in tovi stock; do
        "$build/bench/tovi_notes_bench" list "$count" "$who"
    done
done | tee "$work/list-figures"
awk '/_resident_mb/ { split($1, p, "_"); rss[p[1] "_" p[2]] = $2 }
     END { printf "tovi_growth_2000_to_20000_mb %.1f\nstock_growth_2000_to_20000_mb %.1f\n",
           rss["tovi_20000"] - rss["tovi_2000"], rss["stock_20000"] - rss["stock_2000"] }' "$work/list-figures"
[ "${1:-}" = list ] && exit 0

"$build/bench/tovi_notes_bench" "$work" "$work/answer.md" | tee "$work/figures"

now_ms() { date +%s%N | cut -c1-13; }
find "$work/notes" -name '*.json' ! -name index.json > "$work/note-files"
t0=$(now_ms)
jq -c '.[] | .id' "$work/notes/index.json" >/dev/null
xargs jq -c '.runs[] | [.id, .startedAt, .durationMs, .costUsd]' < "$work/note-files" >/dev/null
t1=$(now_ms)
echo "jq_read_ms $((t1 - t0))"
t0=$(now_ms); cmark "$work/answer.md" >/dev/null; t1=$(now_ms)
echo "cmark_ms $((t1 - t0))"
