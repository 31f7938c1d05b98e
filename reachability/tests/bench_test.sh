#!/usr/bin/env bash
# bench_test.sh BENCH
# reachability_bench checks its arguments before it makes anything, and removes
# its network namespace however it ends: normally, or on SIGINT or SIGTERM.
set -uo pipefail
bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the bench in the background so that its process id (and so the names of
# its namespaces, brx-reach-<pid>-<n>) is known; sets $pid and $status.
run_bench() {
  "$bench" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  wait "$pid"
  status=$?
}

leftovers() {
  compgen -G "/var/run/netns/brx-reach-$1-*" || true
}

# arguments | exit status | stream holding the message | text it must hold
while IFS='|' read -r args expected stream text; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  run_bench $args
  [ "$status" = "$expected" ] || fail "'$args': exit status $status, expected $expected; $(cat "$work/err")"
  grep -qF -- "$text" "$work/$stream" || fail "'$args': '$text' missing from std$stream: $(cat "$work/$stream")"
  grep -qF "Usage: reachability_bench" "$work/$stream" || fail "'$args': no usage on std$stream"
  [ -z "$(leftovers "$pid")" ] || fail "'$args': left $(leftovers "$pid") behind"
done <<'CASES'
--help|0|out|rounds        link changes of each kind to time
-h|0|out|idle-seconds
abc|2|err|rounds must be a whole number from 2 to 100000, not "abc"
1|2|err|rounds must be a whole number from 2 to 100000, not "1"
0|2|err|not "0"
-3|2|err|not "-3"
2x|2|err|not "2x"
99999999999|2|err|not "99999999999"
100001|2|err|not "100001"
2 abc|2|err|idle-seconds must be a whole number from 1 to 3600, not "abc"
2 0|2|err|idle-seconds must be a whole number from 1 to 3600, not "0"
2 1 3|2|err|too many arguments
CASES

# The rest makes namespaces.
run_bench 2 1
if grep -q "cannot make a network namespace" "$work/err"; then
  echo "the runs that make a namespace are skipped: $(cat "$work/err")"
  [ "$failures" = 0 ] || exit 1
  exit 77
fi
[ "$status" = 0 ] || fail "'2 1': exit status $status; $(cat "$work/err")"
grep -qF "link down -> whenUnreachable (2 rounds)" "$work/out" || fail "'2 1': no figures: $(cat "$work/out")"
grep -qF "idle running monitor, 1 s" "$work/out" || fail "'2 1': no idle figure: $(cat "$work/out")"
[ -z "$(leftovers "$pid")" ] || fail "'2 1': left $(leftovers "$pid") behind"

# signal | exit status
for interrupt in INT:130 TERM:143 HUP:129; do
  signal=${interrupt%%:*} expected=${interrupt##*:}
  # A shell without job control starts background programs with SIGINT
  # ignored; a user's Ctrl-C reaches a bench that does not ignore it.
  env --default-signal=INT,TERM,HUP "$bench" 2 60 >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 100); do
    [ -n "$(leftovers "$pid")" ] && break
    sleep 0.1
  done
  made=$(leftovers "$pid")
  [ -n "$made" ] || fail "SIG$signal: the bench made no namespace within 10 s"
  sleep 0.5
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  [ "$status" = "$expected" ] || fail "SIG$signal: exit status $status, expected $expected"
  [ -z "$(leftovers "$pid")" ] || fail "SIG$signal: left $(leftovers "$pid") behind"
  grep -qF "removed namespace brx-reach-$pid-" "$work/err" || fail "SIG$signal: no word of the removal: $(cat "$work/err")"
done

[ "$failures" = 0 ]
