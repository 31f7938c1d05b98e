#!/usr/bin/env bash
# Times zampora-render --batch per picture over a list of pictures (default 200), side by
# side with the codec floor per picture: decoding the same 1080 x 1080 JPEG background and
# encoding one of the same size with libjpeg-turbo alone (djpeg | cjpeg), as
# compositor-bench.sh does. Each line has its own passage (four lines at 90 pt), a
# reference and the watermark, and is written as JPEG at quality 0.9.
#   shared:   the lines take turns over 4 background files (decoded once each, then kept)
#   distinct: every line has a background file of its own (nothing to keep)
#   template: the shared backgrounds, as one design (--template) filled from a CSV table
#             (--data) whose rows give the passage's number and the background
# Usage: zampora/bench/batch-bench.sh [PICTURES] [JOBS]   (default 200, one per core)
#        BENCH_KEEP=DIR keeps the first pictures of the shared run in DIR.
# Do not run it under flock yourself: it takes the build lock on its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
n=${1:-200}
jobs=${2:-$(nproc)}
cd "$root"
# The build and the timing hold the shared build lock, so other builds do not share the
# cores with the run (and this run does not slow theirs).
. "$root/zampora/bench/build-locked.sh"
bench_build_locked "$root/build" zampora-render
for tool in djpeg cjpeg; do
  command -v "$tool" >/dev/null || { echo "batch-bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bg="$root/examples/background.jpg"
mark="$root/examples/watermark.png"
mkdir -p "$work/shared" "$work/distinct"
for i in 0 1 2 3; do cp "$bg" "$work/shared/bg$i.jpg"; done
for ((i = 0; i < n; i++)); do cp "$bg" "$work/distinct/bg$i.jpg"; done
# One list per run; line i says which picture it is, so no two passages are alike.
make_list() {  # folder, how many background files
  for ((i = 0; i < n; i++)); do
    printf '{"output": "p%03d.jpg", "text": "Picture %d: the light leaves the hills slowly, as if it wanted to stay a while.", "reference": "Evening Notes 4:%d", "defaultFont": "DejaVu Sans", "images": [{"imageURL": "bg%d.jpg"}], "watermarkImage": {"watermarkImage": "%s", "alignment": "bottom-right", "marginPercent": 3, "widthPercent": 22}}\n' \
      "$i" "$i" "$i" $((i % $2)) "$mark"
  done >"$1/list.jsonl"
}
make_list "$work/shared" 4
make_list "$work/distinct" "$n"
# The same pictures as the shared list, from a design and a table.
mkdir -p "$work/template"
for i in 0 1 2 3; do ln -s "$work/shared/bg$i.jpg" "$work/template/bg$i.jpg"; done
printf '{"text": "Picture {n}: the light leaves the hills slowly, as if it wanted to stay a while.", "reference": "Evening Notes 4:{n}", "defaultFont": "DejaVu Sans", "images": [{"imageURL": "bg0.jpg"}], "watermarkImage": {"watermarkImage": "%s", "alignment": "bottom-right", "marginPercent": 3, "widthPercent": 22}}\n' \
  "$mark" >"$work/template/design.json"
{
  echo "n,image,output"
  for ((i = 0; i < n; i++)); do printf '%d,bg%d.jpg,p%03d.jpg\n' "$i" $((i % 4)) "$i"; done
} >"$work/template/rows.csv"

# CPU seconds (user + system) of this shell's finished children so far; `times` must run
# in this shell to see them.
children_cpu_s() {
  times >"$work/times"
  tail -1 "$work/times" |
    awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.6f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}
# "wall-ms cpu-ms" per picture: `runs` runs of "$@" making `per` pictures each.
per_picture() {
  local runs=$1 per=$2
  shift 2
  local start end cpu0 cpu1
  children_cpu_s >"$work/cpu0"
  start=$(date +%s%N)
  for ((r = 0; r < runs; r++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  children_cpu_s >"$work/cpu1"
  cpu0=$(cat "$work/cpu0")
  cpu1=$(cat "$work/cpu1")
  awk -v s="$start" -v e="$end" -v c0="$cpu0" -v c1="$cpu1" -v k=$((runs * per)) \
    'BEGIN { printf "%.2f %.2f", (e - s) / 1e6 / k, (c1 - c0) * 1000 / k }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

codec() { djpeg "$bg" | cjpeg -quality 90 >"$work/codec.jpg"; }
batch() { rm -rf "$work/$1/out" && build/bin/zampora-render --batch "$work/$1/list.jsonl" "$work/$1/out" -j "$jobs"; }
filled() {
  rm -rf "$work/template/out" && build/bin/zampora-render --template "$work/template/design.json" \
    --data "$work/template/rows.csv" "$work/template/out" -j "$jobs"
}

codec >/dev/null  # warm-up
batch shared
read -r codec_wall codec_cpu <<<"$(per_picture "$n" 1 codec)"
read -r shared_wall shared_cpu <<<"$(per_picture 1 "$n" batch shared)"
read -r distinct_wall distinct_cpu <<<"$(per_picture 1 "$n" batch distinct)"
read -r filled_wall filled_cpu <<<"$(per_picture 1 "$n" filled)"
for run in shared template; do
  count=$(find "$work/$run/out" -name '*.jpg' | wc -l)
  [ "$count" -eq "$n" ] || { echo "batch-bench: $run: $count of $n pictures written" >&2; exit 1; }
done

row() { printf '%-46s %8.2f %8.2f %8s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$codec_wall")" "$(ratio "$3" "$codec_cpu")"; }
printf '%-46s %8s %8s %8s %8s\n' "$n pictures 1080x1080, per picture" "wall ms" "cpu ms" "x floor" "x floor"
printf '%-46s %8s %8s %8s %8s\n' "" "" "" "(wall)" "(cpu)"
row "codec floor (djpeg | cjpeg -quality 90)" "$codec_wall" "$codec_cpu"
row "--batch -j $jobs, 4 shared backgrounds" "$shared_wall" "$shared_cpu"
row "--batch -j $jobs, a background per line" "$distinct_wall" "$distinct_cpu"
row "--template --data rows.csv -j $jobs, 4 backgrounds" "$filled_wall" "$filled_cpu"
if [ -n "${BENCH_KEEP:-}" ]; then
  mkdir -p "$BENCH_KEEP" && cp "$work"/shared/out/p00[0-3].jpg "$BENCH_KEEP"/
fi
echo "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'))"
