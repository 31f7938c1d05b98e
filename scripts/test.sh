#!/usr/bin/env bash
# Builds every deliverable and runs every test, from a fresh machine:
#   1. installs the Debian packages (scripts/install-deps.sh),
#   2. builds build/ with warnings as errors and runs its tests under a private
#      virtual display (Xvfb, unix socket only),
#   3. builds build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer and
#      runs the tests labelled "sanitize",
#   4. builds build-tsan/ with ThreadSanitizer and runs the tests labelled "tsan",
#   5. runs the extra checks in scripts/test.d/ (fuzzing and the like), in name order.
# Services a test needs (emulators, local servers, namespaces) are started and
# stopped by that test's own CTest fixtures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export ROOT="$root"

scripts/install-deps.sh

jobs=$(nproc)
ctest_jobs=${BRENNIX_CTEST_JOBS:-2}
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")

step() { printf '\n=== %s ===\n' "$*"; }

# Runs one ctest command, showing its output, and adds its count to the total.
total=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run_ctest() {
  "$@" 2>&1 | tee "$log"
  local n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  total=$((total + ${n:-0}))
}

step "build (warnings as errors)"
cmake -S . -B build -G Ninja -DBRENNIX_WERROR=ON 
cmake --build build -j "$jobs"

step "tests"
run_ctest "${xvfb[@]}" ctest --test-dir build --output-on-failure -j "$ctest_jobs" --timeout 600

step "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRENNIX_WERROR=ON \
  -DBRENNIX_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest ctest --test-dir build-asan --output-on-failure -j "$ctest_jobs" -L sanitize --timeout 600

step "ThreadSanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRENNIX_WERROR=ON \
  -DBRENNIX_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs"
step "tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest ctest --test-dir build-tsan --output-on-failure -L tsan --timeout 600

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  step "extra check: $extra"
  bash "$extra"
done

step "all tests passed"
echo "tests: ${total} passed, 0 failed"
