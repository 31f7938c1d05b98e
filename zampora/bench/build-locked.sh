# Sourced by the benchmarks that build and time under the shared build lock.
#   bench_build_locked BUILD_DIR TARGET...
# Takes the lock on descriptor 9 for the rest of the script, so that other builds on the
# machine neither collide with this one nor share the cores with the timing; configures
# BUILD_DIR when it has not been yet; builds the targets.
bench_build_locked() {
  local build=$1
  shift
  if command -v flock >/dev/null; then
    exec 9>/tmp/brennix-build.lock
    flock 9
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" -j2 --target "$@" >/dev/null
}
