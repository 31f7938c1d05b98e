#!/usr/bin/env bash
# Compares tallyfer's project size walk with `du -sb` on a generated tree of
# 100 000 regular files (warm cache, best of several runs, both in one run).
#   tallyfer/bench/walk_vs_du.sh [BUILD_DIR] [TREE_DIR]
# Prints the figures as a Markdown table row for docs/performance.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
tree=${2:-${TMPDIR:-/tmp}/tallyfer-bench-tree}
bench=$build/bin/tallyfer_walk_bench
runs=${RUNS:-15}
[ -x "$bench" ] || { echo "build tallyfer_walk_bench first: cmake --build $build --target tallyfer_walk_bench" >&2; exit 1; }

# 10 x 10 x 10 folders, 100 files each, sizes 0..8191 bytes; made once, reused.
if [ ! -f "$tree.complete" ]; then
  rm -rf "$tree"
  /usr/bin/python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
for a in range(10):
    for b in range(10):
        for c in range(10):
            d = os.path.join(root, f"a{a}", f"b{b}", f"c{c}")
            os.makedirs(d)
            for i in range(100):
                with open(os.path.join(d, f"file{i:03d}.dat"), "wb") as f:
                    f.write(b"x" * ((n * 2654435761) % 8192))
                n += 1
open(os.path.join(root, "Bench.appDef"), "wb").close()
open(root + ".complete", "wb").close()
PY
fi

files=$(find "$tree" -type f | wc -l)
file_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s+=$1} END {printf "%d", s}')
dir_bytes=$(find "$tree" -type d -printf '%s\n' | awk '{s+=$1} END {printf "%d", s}')
du_total=$(du -sb "$tree" | cut -f1)
walk_total=$("$bench" "$tree" 1 | cut -d' ' -f1)

best_of() {  # best wall time in seconds of $runs runs of "$@"
  local best=999 t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  printf '%.4f' "$best"
}

# Warm the cache, then measure both in turn.
du -sb "$tree" > /dev/null; "$bench" "$tree" 1 > /dev/null
du_time=$(best_of du -sb "$tree")
walk_time=$(best_of "$bench" "$tree" 1)
ratio=$(echo "$walk_time / $du_time" | bc -l)

echo "files: $files regular files, $file_bytes bytes; folders' own sizes: $dir_bytes bytes"
echo "du -sb total: $du_total (= files + folders: $((file_bytes + dir_bytes)))"
echo "walk total:   $walk_total"
if [ "$walk_total" != "$file_bytes" ] || [ "$du_total" != "$((file_bytes + dir_bytes))" ]; then
  echo "MISMATCH: the walk's total differs from the files' total" >&2
  exit 1
fi
printf 'du -sb: %s s, walk: %s s, ratio %.2f\n' "$du_time" "$walk_time" "$ratio"
printf '| %s | %s | %d | %s s | %s s | %.2f× | %s |\n' "$(date -u +%Y-%m-%d)" \
  "$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1), $(nproc) cores, $(df -T "$tree" | awk 'NR==2 {print $2}')" \
  "$files" "$du_time" "$walk_time" "$ratio" "$walk_total"
