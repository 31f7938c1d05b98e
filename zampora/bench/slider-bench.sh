#!/usr/bin/env bash
# Times a filter slider step on the composer's screen (the slider's call -> the next
# frame painted) with a 4096 x 4096 picture and a 1080 x 1080 one, on a private virtual
# display, medians of many steps. The goal: a step shows within 16 ms whatever the
# picture's size.
# Usage: zampora/bench/slider-bench.sh [STEPS] [BUILD_DIR]
# The build and the timing run under the shared build lock, so that other builds on the
# machine neither collide with this one nor disturb the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
steps=${1:-60}
build=${2:-$root/build}
. "$root/zampora/bench/build-locked.sh"
bench_build_locked "$build" zampora-slider-bench
for side in 4096 1080; do
  "$root/scripts/with-display.sh" "$build/bin/zampora-slider-bench" "$side" "$steps" 2>/dev/null
done
echo "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'))"
