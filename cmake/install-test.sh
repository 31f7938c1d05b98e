#!/usr/bin/env bash
# install-test.sh BUILD_DIR CONSUMER_SOURCE WORK_DIR
# Proves that an installed package is usable by an outside host program.
set -euo pipefail
build=$1 consumer=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
cmake -S "$consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log"
cmake --build "$work/build" >"$work/build.log"
for exe in "$work"/build/consumer*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  (cd "$work" && "$exe")
done
