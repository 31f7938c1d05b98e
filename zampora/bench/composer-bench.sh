#!/usr/bin/env bash
# Times the composer: present -> text fitted for examples/example.json, a synchronous
# page query, the capture as the monitor shows it and the composition at the picture's
# resolution, each with the PNG save (medians), on a private virtual display.
# Usage: zampora/bench/composer-bench.sh [RUNS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-10}
build=${2:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target zampora-composer-bench >/dev/null
"$root/scripts/with-display.sh" "$build/bin/zampora-composer-bench" "$runs" 2>/dev/null
