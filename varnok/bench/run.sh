#!/usr/bin/env bash
# Builds and runs the varnok benchmark. Extra arguments go to the benchmark
# (for example --benchmark_repetitions=3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja -DBRENNIX_WERROR=ON >/dev/null
cmake --build build -j2 --target varnok_bench
lscpu | grep -m1 'Model name' || true
exec build/bin/varnok_bench --benchmark_min_time=2 "$@"
