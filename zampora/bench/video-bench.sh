#!/usr/bin/env bash
# Times the composer's video maker on the picture the composer saves for the example
# composition (1080 x 1080): a 3 s, 25 fps H.264 MP4, from createVideo to the completion,
# medians of RUNS videos made one after the other. The goal: under 1 s.
# Usage: zampora/bench/video-bench.sh [RUNS] [BUILD_DIR]
# The build and the timing run under the shared build lock.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-9}
build=${2:-$root/build}
. "$root/zampora/bench/build-locked.sh"
bench_build_locked "$build" zampora-video-bench
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bin/zampora-video-bench" "$runs" "$root/examples/background.jpg" 3 25 "$out"
echo "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'))"
