#!/usr/bin/env bash
# Packs and sends a generated 1 GB project to the loopback test server, several runs
# each: packing alone, over HTTPS and over plain HTTP; prints every run and the
# median rate (project megabytes per second, 1 MB = 10^6 bytes), with the machine's
# load before and after.
#   tallyfer/bench/upload_bench.sh [BUILD_DIR] [PROJECT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
project=${2:-${TMPDIR:-/tmp}/tallyfer-bench-project}
bench=$build/bin/tallyfer_upload_bench
runs=${RUNS:-5}
[ -x "$bench" ] || { echo "build tallyfer_upload_bench first: cmake --build $build --target tallyfer_upload_bench" >&2; exit 1; }

# About 1 GB in 1 300 files: 45 % pictures (random bytes, which do not compress),
# 40 % sources (text), 15 % build outputs (binary with runs of zeros). Made once.
if [ ! -f "$project.complete" ]; then
  rm -rf "$project"
  /usr/bin/python3 - "$project" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 12)))
         for _ in range(4000)]
punct = [" ", " ", " ", "(", ")", ";\n", ", ", " = ", ".", "\n    ", " {\n", "}\n"]
text = "".join(rng.choice(words) + rng.choice(punct) for _ in range(1_600_000)).encode()
os.makedirs(root)
open(os.path.join(root, "Bench.appDef"), "wb").write(b"{}\n")
total = 0
def write(relative, data):
    global total
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    total += len(data)
n = 0
while total < 450_000_000:
    write(f"Assets/pictures/p{n // 50}/picture{n}.jpg", os.urandom(rng.randint(100_000, 1_400_000)))
    n += 1
n = 0
while total < 850_000_000:
    size = rng.randint(50_000, 600_000)
    start = rng.randrange(len(text) - size)
    write(f"Sources/module{n // 40}/file{n}.swift", text[start:start + size])
    n += 1
n = 0
while total < 1_000_000_000:
    blocks = []
    for _ in range(rng.randint(40, 160)):
        blocks.append(os.urandom(4096) if rng.random() < 0.5 else bytes(4096))
    write(f"Build/obj{n // 30}/unit{n}.o", b"".join(blocks))
    n += 1
open(root + ".complete", "wb").close()
PY
fi

store=$(mktemp -d)
fifo=$store/in
mkfifo "$fifo"
/usr/bin/python3 "$root/tallyfer/tests/upload/server.py" "$store" <"$fifo" >"$store/ports" &
server=$!
exec 3>"$fifo"
cleanup() { exec 3>&-; kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$store"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$store/ports" ] && break; sleep 0.1; done
read -r https http cert <"$store/ports"

bytes=$(find "$project" -type f -printf '%s\n' | awk '{s+=$1} END {printf "%d", s}')
echo "project: $bytes bytes in $(find "$project" -type f | wc -l) files; $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$project"/Assets/pictures/p0/* >/dev/null  # warm the cache a little; the first run warms the rest
for target in - "https://127.0.0.1:$https/discard" "http://127.0.0.1:$http/discard"; do
  echo "== ${target/#-/pack only}"
  TALLYFER_CA_FILE=$cert "$bench" "$project" "$target" "$runs"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
