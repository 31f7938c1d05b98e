#!/usr/bin/env bash
# sharding_recipes_test.sh DOC BIN_DIR WORK_DIR
# Runs the two recipes of docs/zampora-render.md for a list too large for one machine,
# as they are written there (the blocks after "<!-- recipe parallel" and "<!-- recipe
# indexed-job"), on a small job of our own: GNU parallel with local workers standing in for
# the hosts, and the indexed Job's shell line once for each index. Only the two
# site-specific values change: the shared folder /data/job becomes the job's folder here,
# and the ssh host list becomes ":" (GNU parallel's name for this machine).
# Checks that every good line gives exactly one picture, that the bad line gives none and
# is reported by the shard that holds it, and that that shard alone fails.
set -uo pipefail
doc=$1 bin=$2 work=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
job=$work/job
mkdir -p "$job"
export PATH="$bin:$PATH"
# GNU parallel asks once per user to be cited; a private HOME keeps that out of the run.
export HOME=$work/home
mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"

# The job: 30 lines over three small pictures, blank lines between some of them, and one
# bad line (its picture does not exist) at line 17 of the list.
convert -size 160x160 xc:'#35506e' "$job/dusk.jpg" &&
  convert -size 160x120 xc:'#8a6d3b' "$job/sand.png" &&
  convert -size 120x160 xc:'#2f5d3a' "$job/moss.jpg" || {
  echo "FAIL: convert cannot make the job's pictures" >&2
  exit 1
}
pictures=(dusk.jpg sand.png moss.jpg)
good=()
: >"$job/list.jsonl"
for i in $(seq 1 30); do
  if [ "$i" = 17 ]; then
    printf '{"output": "p%02d.jpg", "text": "Line %d", "images": [{"imageURL": "missing.jpg"}]}\n' \
      "$i" "$i" >>"$job/list.jsonl"
  else
    printf '{"output": "p%02d.jpg", "text": "Line %d of the job", "reference": "Ref %d", "images": [{"imageURL": "%s"}]}\n' \
      "$i" "$i" "$i" "${pictures[$((i % 3))]}" >>"$job/list.jsonl"
    good+=("$(printf 'p%02d.jpg' "$i")")
  fi
  [ $((i % 7)) = 0 ] && echo >>"$job/list.jsonl"
done
bad=p17.jpg

# block NAME: the lines of the recipe block after its marker.
block() {
  awk -v marker="<!-- recipe $1:" '
    index($0, marker) == 1 { on = 1; next }
    on && /^```/ { if (fenced) exit; fenced = 1; next }
    on && fenced { print; next }
    on && /^    / { print substr($0, 5); started = 1; next }
    on && started { exit }
  ' "$doc"
}

# Every good picture exactly once under DIR, the bad one nowhere, no temporary left.
check_pictures() {
  local label=$1 dir=$2 name count
  for name in "${good[@]}"; do
    count=$(find "$dir" -type f -name "$name" | wc -l)
    [ "$count" = 1 ] || fail "$label: $name made $count times"
  done
  [ -z "$(find "$dir" -type f -name "$bad")" ] || fail "$label: the bad line left a picture"
  count=$(find "$dir" -type f | wc -l)
  [ "$count" = "${#good[@]}" ] || fail "$label: $count files, not ${#good[@]}"
}

# --- GNU parallel -------------------------------------------------------------------
recipe=$(block parallel)
case $recipe in
  *"parallel "*"--sshlogin "*"zampora-render --batch"*) ;;
  *) fail "no GNU parallel recipe found in $doc"; recipe="" ;;
esac
if [ -n "$recipe" ]; then
  recipe=${recipe//\/data\/job/$job}
  recipe=$(sed -E 's/--sshlogin [^ ]+/--sshlogin :/' <<<"$recipe")
  (cd "$work" && bash -c "$recipe") >"$work/parallel.out" 2>"$work/parallel.err"
  status=$?
  [ "$status" = 1 ] || fail "parallel: status $status, not 1 (one shard failed)"
  check_pictures parallel "$job/out"
  # Which shard holds the bad line, counted as the recipe's awk counts (blank lines out).
  K=$(sed -n 's/^K=\([0-9]*\)$/\1/p' <<<"$recipe")
  shard=$(awk -v bad="\"$bad\"" 'NF { if (index($0, bad)) { print n % '"${K:-4}"'; exit } n++ }' \
    "$job/list.jsonl")
  line=$(grep -n "\"$bad\"" "$job/shard-$shard.jsonl" | cut -d: -f1)
  grep -q "shard-$shard.jsonl:$line:" "$work/parallel.err" ||
    fail "parallel: the bad line is not reported as shard-$shard.jsonl:$line ($(cat "$work/parallel.err"))"
  [ "$(grep -c 'shard-[0-9]*.jsonl:[0-9]*:' "$work/parallel.err")" = 1 ] ||
    fail "parallel: more than the one bad line reported: $(cat "$work/parallel.err")"
fi

# --- Kubernetes indexed Job -----------------------------------------------------------
yaml=$(block indexed-job)
completions=$(sed -n 's/^ *completions: *\([0-9]*\).*/\1/p' <<<"$yaml")
# The container's argument: the "- " item under args:, its continuation lines folded with
# spaces as YAML folds a plain scalar.
line=$(awk '
  /^ *args:/ { indent = match($0, /[^ ]/); on = 1; next }
  on && match($0, /[^ ]/) <= indent { exit }
  on { sub(/^ *(- )?/, ""); printf "%s%s", sep, $0; sep = " " }
' <<<"$yaml")
if [ -z "$completions" ] || [ -z "$line" ]; then
  fail "no indexed Job with completions and args found in $doc"
else
  rm -rf "$job/out" "$job"/shard-*.jsonl
  line=${line//\/data\/job/$job}
  failed=()
  for index in $(seq 0 $((completions - 1))); do
    JOB_COMPLETION_INDEX=$index sh -c "$line" >"$work/pod-$index.out" 2>"$work/pod-$index.err"
    status=$?
    case $status in
      0) ;;
      1) failed+=("$index") ;;
      *) fail "indexed Job: pod $index ended with status $status: $(cat "$work/pod-$index.err")" ;;
    esac
  done
  check_pictures "indexed Job" "$job/out"
  shard=$(awk -v bad="\"$bad\"" 'NF { if (index($0, bad)) { print n % '"$completions"'; exit } n++ }' \
    "$job/list.jsonl")
  [ "${failed[*]:-}" = "$shard" ] ||
    fail "indexed Job: pods ${failed[*]:-none} failed, not pod $shard alone"
  grep -q "shard-$shard.jsonl:[0-9]*:" "$work/pod-$shard.err" 2>/dev/null ||
    fail "indexed Job: pod $shard's log does not name the bad line"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures; the job and its logs are in $work" >&2
  exit 1
fi
echo "sharding recipes: GNU parallel and the indexed Job made ${#good[@]} pictures once each and reported the bad line from its shard"
