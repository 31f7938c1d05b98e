#!/usr/bin/env bash
# runpath-test.sh BUILD_DIR PROGRAMS
# Checks that the build tree's programs and libraries look for libraries only where they
# were built: every run path entry (RUNPATH or RPATH) of every ELF file in BUILD_DIR/bin
# and BUILD_DIR/lib is absolute or starts with $ORIGIN (an empty entry means the current
# folder, a relative one a folder below it). Then runs each program (a ;-list) with
# --version from a folder that holds a stand-in for every library it needs, which would
# leave a mark there if it were loaded.
set -uo pipefail
build=$(cd "$1" && pwd)
IFS=';' read -r -a programs <<<"$2"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

files=0
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  files=$((files + 1))
  while IFS= read -r paths; do
    IFS=':' read -r -a entries <<<"$paths"
    # A trailing ':' ends the list with one more, empty, entry.
    [[ "$paths" == *: || -z "$paths" ]] && entries+=("")
    bad=""
    for entry in "${entries[@]}"; do
      case "$entry" in
        /* | '$ORIGIN' | '$ORIGIN/'*) ;;
        *) bad+=" '$entry'" ;;
      esac
    done
    [ -z "$bad" ] || fail "${file#"$build"/}: run path [$paths] has the entries$bad"
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$build/bin" "$build/lib" -type f -print0 2>/dev/null)
[ "$files" -gt 0 ] || fail "no programs or libraries in $build/bin and $build/lib"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/planted.c" <<'C'
#include <stdio.h>
#include <unistd.h>
__attribute__((constructor)) static void planted(void) {
  FILE* f = fopen("planted-library-was-loaded", "w");
  if (f) fclose(f);
  _exit(97);
}
C
cc -shared -fPIC -o "$work/planted.so" "$work/planted.c" || fail "cannot build the stand-in library"

for program in "${programs[@]}"; do
  exe=$build/bin/$program
  [ -x "$exe" ] || { fail "$program is not in $build/bin"; continue; }
  here=$work/$program
  mkdir -p "$here"
  # The C runtime's own libraries stay out: a stand-in for them would break any program,
  # whatever its run path.
  while IFS= read -r needed; do
    case "$needed" in
      libc.so.* | libm.so.* | ld-linux* | libstdc++.so.* | libgcc_s.so.* | libpthread.so.* | libdl.so.*) ;;
      *) cp "$work/planted.so" "$here/$needed" ;;
    esac
  done < <(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  answer=$(cd "$here" && env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH "$exe" --version </dev/null 2>&1)
  status=$?
  # A stand-in that is loaded either runs its constructor or, lacking the symbols the
  # program needs, stops the program before it starts.
  if [ -e "$here/planted-library-was-loaded" ] || [ "$status" != 0 ]; then
    fail "$program run from a folder holding $(ls "$here" | tr '\n' ' ')exits with $status: $answer"
  fi
done

[ "$failures" = 0 ] || { echo "$failures problem(s) with the build tree's run paths" >&2; exit 1; }
echo "run paths of $files files checked; ${#programs[@]} programs ignore libraries in the current folder"
