#!/usr/bin/env bash
# without_rights_test.sh NETNS_TESTS BENCH
# Without the rights to make network namespaces, the namespace tests report
# themselves skipped with the reason, and the bench says why it cannot run.
# Run as root, this drops every capability first (the user id stays 0, so the
# build's files stay readable).
set -uo pipefail
if [ "${BRX_RIGHTS_DROPPED:-}" != 1 ] && grep -q '^CapEff:.*[1-9a-f]' /proc/self/status; then
  exec env BRX_RIGHTS_DROPPED=1 setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all \
    -- "$0" "$@"
fi
tests=$1 bench=$2
reason="making network namespaces needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN)"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

out=$("$tests" 2>&1)
status=$?
[ "$status" = 0 ] || fail "the namespace tests ended with status $status"
grep -q '^\[  FAILED  \]' <<<"$out" && fail "some namespace tests failed"
total=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' <<<"$out")
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:/\1/p' <<<"$out")
{ [ -n "$total" ] && [ "$total" -gt 0 ] && [ "$total" = "$skipped" ]; } ||
  fail "expected every test skipped; ran ${total:-?}, skipped ${skipped:-0}"
grep -qF "$reason" <<<"$out" || fail "the reason is not given"

err=$("$bench" 2 1 2>&1 >/dev/null)
status=$?
[ "$status" = 1 ] || fail "the bench ended with status $status, expected 1"
grep -qF "cannot make a network namespace: $reason" <<<"$err" || fail "the bench said: $err"

[ "$failures" = 0 ] || { printf '%s\n' "$out"; exit 1; }
echo "all $total namespace tests skipped: $reason"
