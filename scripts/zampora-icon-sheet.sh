#!/usr/bin/env bash
# Lays the composer's icons out on one labelled contact sheet, each on white at its
# drawn size (96 pixels) and at 24 points, the size the tool bar shows them at, so a
# change to zampora/resources/draw_icons.cpp can be looked at before it ships.
#   scripts/zampora-icon-sheet.sh [build folder] [output PNG]
# Defaults: build, docs/images/zampora-icons.png. Needs a built `zampora` target (the
# icons are drawn while the bundle is made) and ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/images/zampora-icons.png}
icons="$build/zampora/bundle"

# The order of gui.cmake's list: the tool bar, the navigation bar, then the panels.
mapfile -t names < <(sed -n '/^set(zmp_icon_names/,/)/p' "$root/zampora/gui.cmake" |
  sed -e 's/set(zmp_icon_names//' -e 's/)//' | tr -s ' \t' '\n' | grep '^ic_')
if [ ${#names[@]} -eq 0 ]; then
  echo "zampora-icon-sheet: no icon names found in zampora/gui.cmake (zmp_icon_names)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tiles=()
for name in "${names[@]}"; do
  if [ ! -f "$icons/$name.png" ]; then
    echo "zampora-icon-sheet: $icons/$name.png is missing; build the zampora target first" >&2
    exit 1
  fi
  convert -background white "$icons/$name.png" -flatten "$work/big.png"
  convert -background white "$icons/$name.png" -flatten -resize 24x24 "$work/small.png"
  convert -size 132x100 xc:white "$work/big.png" -geometry +2+2 -composite \
    "$work/small.png" -geometry +104+74 -composite "$work/$name.png"
  tiles+=("$work/$name.png")
done
mkdir -p "$(dirname "$out")"
montage -label '%t' "${tiles[@]}" -tile 7x -geometry +6+6 -background white \
  -font DejaVu-Sans -pointsize 13 "$out"
echo "$out"
