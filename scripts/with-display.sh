#!/usr/bin/env bash
# Runs a command on a private virtual display of its own (Xvfb on a unix socket only,
# the display number chosen by the server), then stops the server. Tests that send
# real pointer and keyboard events use it, so that tests running side by side never
# move each other's pointer or cover each other's windows.
#   scripts/with-display.sh COMMAND [ARGS...]
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$dir/display" \
  2>"$dir/xvfb.log" &
server=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with-display: Xvfb gave no display number in 10 s" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
export GDK_BACKEND=x11
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
