#!/usr/bin/env bash
# Compares tallyfer's project size walk with `du -sb` on a generated tree of
# 100 000 regular files (warm cache, both alternated in one run, best and median).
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

seconds() {  # "wall cpu" seconds of one run of "$@" (cpu = user + system)
  local out
  out=$(/usr/bin/time -f '%e %U %S' "$@" 2>&1 > /dev/null | tail -1)
  echo "$out" | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}
stats() {  # "best median" of the numbers on standard input
  sort -g | awk '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.4f %.4f\n", v[1], m}'
}

# Warm the cache, then alternate the two so that both see the same machine load.
du -sb "$tree" > /dev/null; "$bench" "$tree" 1 > /dev/null
du_times=(); walk_times=(); du_cpu=(); walk_cpu=()
for _ in $(seq "$runs"); do
  read -r w c < <(seconds du -sb "$tree"); du_times+=("$w"); du_cpu+=("$c")
  read -r w c < <(seconds "$bench" "$tree" 1); walk_times+=("$w"); walk_cpu+=("$c")
done
read -r du_best du_median < <(printf '%s\n' "${du_times[@]}" | stats)
read -r walk_best walk_median < <(printf '%s\n' "${walk_times[@]}" | stats)
read -r _ du_cpu_median < <(printf '%s\n' "${du_cpu[@]}" | stats)
read -r _ walk_cpu_median < <(printf '%s\n' "${walk_cpu[@]}" | stats)
ratio=$(echo "$walk_median / $du_median" | bc -l)
load=$(cut -d' ' -f1 /proc/loadavg)

echo "files: $files regular files, $file_bytes bytes; folders' own sizes: $dir_bytes bytes"
echo "du -sb total: $du_total (= files + folders: $((file_bytes + dir_bytes)))"
echo "walk total:   $walk_total"
if [ "$walk_total" != "$file_bytes" ] || [ "$du_total" != "$((file_bytes + dir_bytes))" ]; then
  echo "MISMATCH: the walk's total differs from the files' total" >&2
  exit 1
fi
printf 'du -sb: best %s s, median %s s, cpu %s s; walk: best %s s, median %s s, cpu %s s; median ratio %.2f (load %s)\n' \
  "$du_best" "$du_median" "$du_cpu_median" "$walk_best" "$walk_median" "$walk_cpu_median" "$ratio" "$load"
printf '| %s | %s | %s | %d | %s / %s / %s s | %s / %s / %s s | %.2f× | %s |\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
  "$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1), $(nproc) cores, $(df -T "$tree" | awk 'NR==2 {print $2}')" \
  "$load" "$files" "$du_best" "$du_median" "$du_cpu_median" "$walk_best" "$walk_median" \
  "$walk_cpu_median" "$ratio" "$walk_total"
