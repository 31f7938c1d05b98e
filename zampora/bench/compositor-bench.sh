#!/usr/bin/env bash
# Times the headless compositor on a 1080 x 1080 JPEG background with a watermark, a
# four-line passage and a reference, written as JPEG at quality 0.9, side by side with
#   (a) the codec floor: decoding that JPEG and encoding one of the same size with
#       libjpeg-turbo alone (djpeg | cjpeg), and
#   (b) ImageMagick's convert doing the same composition, and
#   (c) the libraries' floor: a program with zampora-render's libraries that only sets up
#       fontconfig and the text engine while it decodes, then encodes (no text, no
#       watermark): what any program built on these libraries pays before drawing.
# Usage: zampora/bench/compositor-bench.sh [RUNS]   (run from anywhere; default 30 runs)
#        BENCH_KEEP=DIR keeps the three output pictures in DIR.
#        BENCH_RENDER=PROGRAM times another zampora-render build beside this one (an older
#        one, say), in the same rounds.
# The runs are interleaved (one of each per round), and each figure is the median of its
# runs, so that a machine shared with other work weighs on every row alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
n=${1:-30}
cd "$root"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target zampora-render zampora-bench zampora-libraries-floor >/dev/null
for tool in djpeg cjpeg convert; do
  command -v "$tool" >/dev/null || { echo "compositor-bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bg="$root/examples/background.jpg"
mark="$root/examples/watermark.png"
text="The light leaves the hills slowly, as if it wanted to stay a while."
ref="Evening Notes 4:12"
cat >"$work/bench.json" <<JSON
{
  "text": "$text",
  "reference": "$ref",
  "defaultFont": "DejaVu Sans",
  "images": [{"imageURL": "$bg"}],
  "watermarkImage": {"watermarkImage": "$mark", "alignment": "bottom-right",
                     "marginPercent": 3, "widthPercent": 22}
}
JSON

# CPU time (user + system of every process a run starts) is the steadier figure on a
# shared, loaded machine. `times` must run in this shell (not a subshell) to see this
# shell's children.
children_cpu_s() {
  times >"$work/times"
  tail -1 "$work/times" |
    awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.6f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}
# One run of "$@" appended to $work/LABEL.runs as "wall-ms cpu-ms".
run_once() {
  local label=$1 start end
  shift
  children_cpu_s >"$work/cpu0"
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  children_cpu_s >"$work/cpu1"
  awk -v s="$start" -v e="$end" -v c0="$(cat "$work/cpu0")" -v c1="$(cat "$work/cpu1")" \
    'BEGIN { printf "%.3f %.3f\n", (e - s) / 1e6, (c1 - c0) * 1000 }' >>"$work/$label.runs"
}
# "wall-ms cpu-ms": the medians of LABEL's runs.
medians() {
  local column
  for column in 1 2; do
    cut -d' ' -f"$column" "$work/$1.runs" | sort -g |
      awk '{ v[NR] = $1 } END { printf "%.2f ", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

codec() { djpeg "$bg" | cjpeg -quality 90 >"$work/codec.jpg"; }
libraries() { build/bin/zampora-libraries-floor "$bg" "$work/libraries.jpg"; }
render() {
  build/bin/zampora-render "$work/bench.json" "$work/zampora.jpg" --format jpeg --quality 0.9
}
# The same composition in ImageMagick: watermark 22 % wide at 3 % from the bottom-right
# corner, 90 pt text and 58.5 pt reference in a 810 px box, white with a soft black shadow.
magick() {
  convert "$bg" \
    \( "$mark" -resize 237x \) -gravity southeast -geometry +32+32 -composite \
    \( -size 810x -background none -fill white -font DejaVu-Sans -pointsize 90 \
       -gravity center caption:"$text" \
       \( -size 810x -background none -fill white -font DejaVu-Sans -pointsize 58.5 \
          -gravity center caption:"$ref" -gravity north -splice 0x36 \) -append \
       \( +clone -background black -shadow 60x2+1+1 \) +swap -background none \
       -layers merge +repage \) \
    -gravity center -composite -quality 90 "$work/magick.jpg"
}

other() {
  "$BENCH_RENDER" "$work/bench.json" "$work/other.jpg" --format jpeg --quality 0.9
}
labels=(codec libraries render magick)
[ -n "${BENCH_RENDER:-}" ] && labels+=(other)
for label in "${labels[@]}"; do "$label" >/dev/null 2>&1; done  # warm-up
for ((i = 0; i < n; i++)); do
  for label in "${labels[@]}"; do run_once "$label" "$label"; done
done
read -r codec_wall codec_cpu <<<"$(medians codec)"
read -r libraries_wall libraries_cpu <<<"$(medians libraries)"
read -r render_wall render_cpu <<<"$(medians render)"
read -r magick_wall magick_cpu <<<"$(medians magick)"
read -r cold_ms cold_cpu inproc_ms inproc_cpu <<<"$(build/bin/zampora-bench "$bg" "$mark" "$work/inproc.jpg" "$n")"

row() { printf '%-42s %8.2f %8.2f %8s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$codec_wall")" "$(ratio "$3" "$codec_cpu")"; }
printf '%-42s %8s %8s %8s %8s\n' "1080x1080 JPEG, watermark, 4 lines + ref" "wall ms" "cpu ms" "x floor" "x floor"
printf '%-42s %8s %8s %8s %8s\n' "" "" "" "(wall)" "(cpu)"
row "codec floor (djpeg | cjpeg -quality 90)" "$codec_wall" "$codec_cpu"
row "libraries' floor (same libraries, no text)" "$libraries_wall" "$libraries_cpu"
row "zampora-render (whole process)" "$render_wall" "$render_cpu"
row "generateImage, first call in a process" "$cold_ms" "$cold_cpu"
row "generateImage, later calls (mean)" "$inproc_ms" "$inproc_cpu"
row "ImageMagick convert" "$magick_wall" "$magick_cpu"
if [ -n "${BENCH_RENDER:-}" ]; then
  read -r other_wall other_cpu <<<"$(medians other)"
  row "$(basename "$BENCH_RENDER") (whole process)" "$other_wall" "$other_cpu"
fi
if [ -n "${BENCH_KEEP:-}" ]; then  # keep the pictures to compare them by eye
  mkdir -p "$BENCH_KEEP" && cp "$work"/zampora.jpg "$work"/magick.jpg "$work"/codec.jpg "$BENCH_KEEP"/
fi
echo "(medians of $n interleaved runs each after a warm-up; the in-process rows are means;" \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'))"
