#!/usr/bin/env bash
# Times the composer's picture filter on a 1080 x 1080 picture (colour controls, Gaussian
# blur of sigma 10 pixels, crop back to the extent: platform::filterPicture, in one
# process, median of many runs) against djpeg decoding the same picture as a JPEG of
# quality 90 (median of many runs of the whole program, by hyperfine). Ends with the line
#   filter chain / djpeg decode = R
# Usage: zampora/bench/filter-bench.sh [BUILD_DIR]   (default: build/ in the repository)
# The build and the timing run under the shared build lock, so that other builds on the
# machine neither collide with this one nor disturb the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
filter_runs=201
decode_runs=201

for tool in cmake cjpeg djpeg hyperfine; do
  command -v "$tool" >/dev/null || {
    echo "filter-bench: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
. "$root/zampora/bench/build-locked.sh"
bench_build_locked "$build" zampora-filter-bench
bench=$build/bin/zampora-filter-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" picture "$work/picture.ppm"
cjpeg -quality 90 -outfile "$work/picture.jpg" "$work/picture.ppm"

read -r filter_median filter_fastest filter_cpu <<<"$("$bench" time "$work/picture.jpg" "$filter_runs")"

# From inside the folder: hyperfine -N splits the command at spaces.
(cd "$work" && hyperfine -N --style none --warmup 10 --runs "$decode_runs" \
  --export-csv djpeg.csv "djpeg -outfile /dev/null picture.jpg" >/dev/null)
# command,mean,stddev,median,user,system,min,max (seconds)
IFS=, read -r _ _ _ decode_median decode_user decode_system decode_fastest _ < <(tail -1 "$work/djpeg.csv")
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }

avx2=no
grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && avx2=yes
printf '1080 x 1080 picture, JPEG quality 90 (%s KB); filter: brightness 0.1, contrast 1.2,\n' \
  "$(($(stat -c %s "$work/picture.jpg") / 1024))"
printf 'saturation 0.8, Gaussian blur sigma 10, crop to the extent\n'
printf '%-44s median %7.2f ms  fastest %7.2f ms  CPU %7.2f ms\n' \
  "filter chain, in-process ($filter_runs runs)" "$filter_median" "$filter_fastest" "$filter_cpu"
printf '%-44s median %7.2f ms  fastest %7.2f ms  CPU %7.2f ms\n' \
  "djpeg decode, whole program ($decode_runs runs)" "$(ms "$decode_median")" \
  "$(ms "$decode_fastest")" "$(awk -v u="$decode_user" -v s="$decode_system" 'BEGIN { printf "%.2f", (u + s) * 1000 }')"
echo "($(nproc) cores, AVX2+FMA: $avx2, load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'))"
awk -v f="$filter_median" -v d="$decode_median" \
  'BEGIN { printf "filter chain / djpeg decode = %.2f\n", f / (d * 1000) }'
