#!/usr/bin/env bash
# The composer draws its first frame before WebKit is loaded, which the dynamic loader
# takes longer over than the rest of the program together. Checks that neither the
# program nor libzampora needs WebKit or JavaScriptCore at load time, and that the
# module that brings them in lies in libzampora's folder (zampora/) with every library
# it needs found.
#   startup-libraries-test.sh PROGRAM LIBZAMPORA MODULE
set -uo pipefail
program=$1 library=$2 module=$3
status=0
fail() {
  echo "startup-libraries-test: $*" >&2
  status=1
}
for file in "$program" "$library"; do
  loaded=$(ldd "$file") || fail "ldd cannot read $file"
  if grep -E "libwebkitgtk|libjavascriptcoregtk" <<<"$loaded"; then
    fail "$file loads WebKit at start"
  fi
done
[ "$(readlink -f "$module")" = "$(dirname "$(readlink -f "$library")")/zampora/$(basename "$module")" ] ||
  fail "$module is not in $(dirname "$library")/zampora, where the library looks for it"
modules_libraries=$(ldd "$module") || fail "ldd cannot read $module"
grep "not found" <<<"$modules_libraries" && fail "$module misses libraries"
grep -q "libwebkitgtk-6.0" <<<"$modules_libraries" || fail "$module does not bring WebKit"
nm -D --defined-only "$module" | grep -qw zampora_create_web_engine_view ||
  fail "$module lacks its entry point"
exit $status
