#!/usr/bin/env bash
# readme-example.sh README PREFIX WORK NAME
# Builds the README example NAME exactly as the README tells a host to: with the
# README's plain host project, which only calls find_package and links the documented
# target, and with the documented pkg-config line, against the installation in PREFIX;
# then runs both in a folder of their own.
#
# An example is the fenced block right after a line
#   <!-- example NAME PACKAGE TARGET PKGCONFIG [build-only] [with=FILE]... [makes=FILE] -->
# Its #include lines go above main, the rest becomes main's body. with= copies a file
# of the repository into the folder it runs in; makes= is a file the run must write.
set -euo pipefail
readme=$1 prefix=$2 work=$3 name=$4
libdir=$prefix/${BRENNIX_LIBDIR:-lib}  # the build's CMAKE_INSTALL_LIBDIR
source_dir=$(cd "$(dirname "$readme")" && pwd)

marker=$(grep -E "^<!-- example $name " "$readme" || true)
[ "$(printf '%s' "$marker" | grep -c .)" = 1 ] || {
  echo "README: expected one '<!-- example $name ...' line" >&2
  exit 1
}
read -r -a fields <<<"${marker#<!-- example }"
fields=("${fields[@]/%-->/}")
package=${fields[1]} target=${fields[2]} module=${fields[3]}
build_only=0 makes="" with=()
for field in "${fields[@]:4}"; do
  case $field in
    build-only) build_only=1 ;;
    with=*) with+=("${field#with=}") ;;
    makes=*) makes=${field#makes=} ;;
    "") ;;
    *) echo "README: unknown field '$field' for example $name" >&2; exit 1 ;;
  esac
done

# The block: from the fence after the marker to the closing fence.
fence=$(awk -v m="$marker" '$0 == m { getline; print; exit }' "$readme")
case $fence in
  '```cpp') source=main.cpp compiler=c++ std=-std=c++20 ;;
  '```c') source=main.c compiler=cc std=-std=c11 ;;
  *) echo "README: example $name is not followed by a \`\`\`cpp or \`\`\`c block" >&2; exit 1 ;;
esac
block=$(awk -v m="$marker" '
  $0 == m { inside = 1; getline; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme")

rm -rf "$work"
mkdir -p "$work/src" "$work/run"
{
  printf '%s\n' "$block" | grep -E '^#include' || true
  if [ "$source" = main.c ]; then echo 'int main(void) {'; else echo 'int main() {'; fi
  printf '%s\n' "$block" | grep -vE '^#include' || true
  if [ "$source" = main.c ]; then echo 'return 0;'; fi
  echo '}'
} >"$work/src/$source"
# The host project is the README's own (the block after "<!-- example-host -->", written
# for Zampora), with this example's package, target, source and language.
host=$(awk '$0 == "<!-- example-host -->" { inside = 1; getline; next }
            inside && /^```$/ { exit }
            inside { print }' "$readme")
case $host in
  *"find_package(Zampora "*"add_executable(host main.cpp)"*"Zampora::zampora"*) ;;
  *) echo "README: the block after <!-- example-host --> is not the Zampora host project" >&2; exit 1 ;;
esac
host=${host//Zampora::zampora/$target}
host=${host//find_package(Zampora /find_package($package }
host=${host//main.cpp/$source}
[ "$source" = main.cpp ] || host=${host//LANGUAGES CXX/LANGUAGES C}
printf '%s\n' "$host" >"$work/src/CMakeLists.txt"

step() {  # step WHAT LOG COMMAND...: runs the command, shows its log when it fails
  local what=$1 log=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    echo "example $name: $what failed:" >&2
    cat "$log" >&2
    echo "--- $work/src/$source:" >&2
    cat -n "$work/src/$source" >&2
    exit 1
  fi
}
step "CMake configure" "$work/configure.log" \
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
step "CMake build" "$work/build.log" cmake --build "$work/build"

# pkg-config's own answer, as a host's Makefile would use it.
pc_flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs "$module") || {
  echo "example $name: pkg-config does not know '$module' in $libdir/pkgconfig" >&2
  exit 1
}
# shellcheck disable=SC2086  # the flags are words
step "pkg-config build" "$work/pkg-config.log" \
  $compiler $std "$work/src/$source" -o "$work/example-pkg-config" $pc_flags

[ "$build_only" = 1 ] && exit 0
for file in "${with[@]}"; do cp "$source_dir/$file" "$work/run/"; done
for exe in "$work/build/host" "$work/example-pkg-config"; do
  [ -z "$makes" ] || rm -f "$work/run/$makes"
  status=0
  (cd "$work/run" && LD_LIBRARY_PATH="$libdir" "$exe") || status=$?
  if [ "$status" != 0 ]; then
    echo "example $name: $exe failed (status $status)" >&2
    exit 1
  fi
  if [ -n "$makes" ] && [ ! -s "$work/run/$makes" ]; then
    echo "example $name: $exe did not write $makes" >&2
    exit 1
  fi
done
