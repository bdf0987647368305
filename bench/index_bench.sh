#!/usr/bin/env bash
# Project index rebuild against find(1) with the same depth (3) and the same pruning (the 30 noise
# names and hidden folders), on one synthetic tree: 20 x 20 x 50 folders below the root (20,420
# recorded), noise folders beside them, and a package.json and README.md in every tenth folder.
# Each side runs once to warm the cache, then RUNS times; the best time counts. The index's time
# is its rebuild() measured inside the bench program; find's is its whole process.
# Target: rebuild within 1.5 x find.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$repo/build/bench-index}
runs=${RUNS:-5}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_BENCH=ON -DTOVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovi_index_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-index-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

python3 - "$tree" <<'EOF'
import os, sys
root = sys.argv[1]
for g in range(20):
    for p in range(20):
        base = f'{root}/group{g}/proj{p}'
        for m in range(50):
            d = f'{base}/mod{m}'
            os.makedirs(d)
            open(f'{d}/index.js', 'w').close()
            if (g * 1000 + p * 50 + m) % 10 == 0:
                with open(f'{d}/package.json', 'w') as f:
                    f.write('{"name":"mod-%d-%d-%d","version":"1.0.0"}\n' % (g, p, m))
                with open(f'{d}/README.md', 'w') as f:
                    f.write('\n# Module %d\n\nWhat it does.\n' % m)
        for n in ['node_modules/a/x', 'node_modules/b', '.cache/c', 'build/out', 'dist']:
            os.makedirs(f'{base}/{n}')
EOF

noise=(node_modules .git .hg .svn Pods Carthage build dist out target vendor DerivedData .next .nuxt .turbo
       .cache .gradle .venv venv env __pycache__ .pytest_cache .mypy_cache coverage .idea .vscode Library .Trash
       .expo .terraform)
prune=()
for name in "${noise[@]}"; do prune+=(-name "$name" -o); done
prune+=(-name '.*')
run_find() { find "$tree" -mindepth 1 -maxdepth 3 \( "${prune[@]}" \) -prune -o -type d -print; }

folders=$(run_find | wc -l)
best_find=""
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    run_find >/dev/null
    end=$(date +%s%N)
    ms=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e6 }')
    if [ -z "$best_find" ] || awk -v a="$ms" -v b="$best_find" 'BEGIN { exit !(a < b) }'; then best_find=$ms; fi
done

result=$("$build/bench/tovi_index_bench" "$tree" 3 "$((runs + 1))")
index_ms=$(sed -n 's/.*rebuild_ms=\([0-9.]*\).*/\1/p' <<<"$result")
projects=$(sed -n 's/.*projects=\([0-9]*\).*/\1/p' <<<"$result")

echo "tree: $folders folders found by find, $projects projects indexed"
echo "find -maxdepth 3 with pruning: ${best_find} ms"
echo "ProjectIndex.rebuild():        ${index_ms} ms"
awk -v a="$index_ms" -v b="$best_find" 'BEGIN { printf "ratio rebuild / find: %.2f (target 1.5)\n", a / b }'
