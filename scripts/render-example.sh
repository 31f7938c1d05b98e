#!/usr/bin/env bash
# Renders the example composition in examples/ with zampora-render and prints
# where the picture went. Installs what it needs and builds only what it uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target zampora-render >/dev/null
out="$root/build/example.jpg"
build/bin/zampora-render examples/example.json "$out" --format jpeg --quality 0.9
echo "$out"
