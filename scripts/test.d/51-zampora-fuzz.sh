#!/usr/bin/env bash
# Bounded libFuzzer run over Zampora's configuration file reader.
# Builds the fuzz target with clang-14 in build-zampora-fuzz/, seeds it with the example
# configuration and a few small ones that name the fuzzer's own pictures, fuzzes for
# ZAMPORA_FUZZ_SECONDS (default 60) and fails on any crash, uncaught exception, leak or
# timeout.
set -euo pipefail
root=${ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
build="$root/build-zampora-fuzz"
seconds=${ZAMPORA_FUZZ_SECONDS:-60}

cmake -S "$root/zampora/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j 2

seeds="$build/seeds"
corpus="$build/corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
cp "$root/examples/example.json" "$seeds/example.json"
# Relative paths are taken from the fuzzer's scratch folder, which holds bg.png,
# mark.png, junk.png and fonts/junk.ttf.
cat >"$seeds/full.json" <<'JSON'
{"text": "Passage", "reference": "Ref 1:1", "link": "https://example.org", "rtl": false,
 "containerApp": true, "defaultFont": "DejaVu Sans", "fontBaseURL": "fonts",
 "images": [{"imageURL": "bg.png", "textArea": {"left": 0.1, "top": 0.2, "width": 0.5, "height": 0.5}},
            {"imageURL": "file:///tmp/none.png"}],
 "fonts": [{"title": "A", "fontFamily": "DejaVu Sans", "fileName": null},
           {"title": "B", "fontFamily": "X", "fileName": "junk.ttf"}],
 "watermarkImage": {"watermarkImage": "mark.png", "alignment": "bottom-centre",
                    "marginPercent": 5, "widthPercent": 20}}
JSON
printf '%s' '{"watermarkImage": {"watermarkImage": "junk.png", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1}}' >"$seeds/junk-mark.json"
printf '%s' '{"watermarkImage": null, "images": [], "fonts": []}' >"$seeds/empty-lists.json"
printf '%s' '{"images": [{"imageURL": "../../../../etc/passwd"}], "fontBaseURL": "/usr/share/fonts/truetype/dejavu/", "fonts": [{"title": "S", "fontFamily": "DejaVu Serif", "fileName": "DejaVuSerif.ttf"}]}' >"$seeds/fonts.json"
printf '%s' '[1, "two", {"three": 3}]' >"$seeds/list.json"

echo "zampora fuzz: ${seconds}s over $(ls "$seeds" | wc -l) seeds and $(ls "$corpus" | wc -l) corpus entries"
cd "$build"
# fontconfig, Pango and GLib keep process-wide caches on purpose; the same suppressions
# as the test suites.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$root/zampora/tests/lsan.supp" \
  ./zampora_config_fuzz -dict="$root/zampora/fuzz/config.dict" -max_total_time="$seconds" \
  -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "$seeds"
