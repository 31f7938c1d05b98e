#!/usr/bin/env bash
# install-layout-test.sh PREFIX VERSION PROGRAMS LIBRARIES [FILE...]
# (BRENNIX_LIBDIR: the build's CMAKE_INSTALL_LIBDIR, lib unless set)
# Checks an installation: every program (a ;-list) is in PREFIX/bin and answers
# --version with "NAME VERSION"; every library (a ;-list of pkg-config names) has a
# pkg-config file that pkg-config accepts, with the right version, beside its CMake
# package; every further FILE (relative to PREFIX) exists.
set -uo pipefail
prefix=$1 version=$2
IFS=';' read -r -a programs <<<"$3"
IFS=';' read -r -a libraries <<<"$4"
shift 4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in "${programs[@]}"; do
  exe=$prefix/bin/$program
  if [ ! -x "$exe" ]; then
    fail "$program is not installed in $prefix/bin"
    continue
  fi
  # No display and no library path: --version must need neither.
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH "$exe" --version </dev/null 2>&1)
  status=$?
  [ "$status" = 0 ] || fail "$program --version exits with $status: $answer"
  [ "$answer" = "$program $version" ] || fail "$program --version prints '$answer', not '$program $version'"
done

export PKG_CONFIG_PATH=$prefix/${BRENNIX_LIBDIR:-lib}/pkgconfig
for library in "${libraries[@]}"; do
  if ! pkg-config --validate "$library" >/dev/null 2>&1 || ! pkg-config --exists "$library"; then
    fail "no usable pkg-config file $library.pc in $PKG_CONFIG_PATH"
    continue
  fi
  got=$(pkg-config --modversion "$library")
  [ "$got" = "$version" ] || fail "$library.pc says version $got, not $version"
  libdir=$(pkg-config --variable=libdir "$library")
  [ -e "$libdir/lib$library.so" ] || fail "$library.pc points at $libdir, which has no lib$library.so"
  includedir=$(pkg-config --variable=includedir "$library")
  [ "$(cd "$includedir" 2>/dev/null && pwd -P)" = "$(cd "$prefix/include" && pwd -P)" ] ||
    fail "$library.pc points at headers in $includedir, not $prefix/include"
done

for file in "$@"; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done

[ "$failures" = 0 ] || { echo "$failures problem(s) with the installation in $prefix" >&2; exit 1; }
echo "installation in $prefix: ${#programs[@]} programs, ${#libraries[@]} libraries, $# files checked"
