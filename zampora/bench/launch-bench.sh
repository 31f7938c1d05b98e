#!/usr/bin/env bash
# Times the composer program's start, from launch to the picture and to the fitted text
# on the screen (medians), on a private virtual display: warm runs (a home folder with
# its caches) and first runs (a new home folder each).
# Usage: zampora/bench/launch-bench.sh [RUNS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-7}
build=${2:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target zampora-composer zampora-launch-bench >/dev/null
"$root/scripts/with-display.sh" "$build/bin/zampora-launch-bench" "$build/bin/zampora-composer" \
  "$runs" first
"$root/scripts/with-display.sh" "$build/bin/zampora-launch-bench" "$build/bin/zampora-composer" \
  "$runs"
